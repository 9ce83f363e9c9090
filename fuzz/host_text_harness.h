#pragma once

// One fuzz input through what turns the host box text and the command line
// into a host for the engine: the cleaning, the name handed to the engine,
// numeric addresses and the command-line parser. Shared by the libFuzzer
// target and the test that replays the seed corpus under the normal build.
//
// Input: a mode byte (bit 0: the text is raw UTF-16 units, lone surrogates
// and NULs included, else UTF-8; bit 1: the text's lines are also parsed as
// command-line arguments), then the text.
//
// Properties: the cleaned name is a piece of the text, without "/" and
// without user info; the engine's name has no blanks around it; a numeric
// address is printable ASCII, and the text shown for it reads back as the
// same address and zone; a host and port split from the name are pieces of
// it, the port within 1..65535 and written back in the name, an error
// leaves neither; the parser's verdict is consistent.

#include "cli/CommandLine.h"
#include "fuzz_input.h"
#include "names/NameLookup.h"
#include "target/CleanName.h"
#include "target/HostPort.h"

namespace fuzzing {

inline void checkNumeric(const QString& text) {
  const auto r = names::NameLookup::parseNumeric(text);
  if (!r) return;
  for (QChar c : text) FUZZ_CHECK(c.unicode() > 0x20 && c.unicode() < 0x7f);
  FUZZ_CHECK(r->scopeId == 0 || names::NameLookup::takesZone(r->ip));
  FUZZ_CHECK(names::NameLookup::formatAddress(r->ip, r->scopeId) == r->text);
  const auto again = names::NameLookup::parseNumeric(r->text);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(again->ip == r->ip);
  FUZZ_CHECK(again->scopeId == r->scopeId);
  FUZZ_CHECK(again->text == r->text);
}

inline void fuzzHostText(const uint8_t* data, size_t size) {
  Input in(data, size);
  const uint8_t mode = in.byte();
  QString text;
  if (mode & 1) {
    while (!in.empty()) text += QChar(char16_t(in.number(2)));
  } else {
    text = QString::fromUtf8(in.rest());
  }

  QString cleaned = text;
  const QString returned = sonarello::CleanName(cleaned);
  FUZZ_CHECK(returned == cleaned);
  FUZZ_CHECK(text.contains(cleaned));
  FUZZ_CHECK(!cleaned.contains(QLatin1Char('/')));
  qsizetype authorityEnd = cleaned.size();
  for (QChar c : {QLatin1Char('?'), QLatin1Char('#')}) {
    const qsizetype at = cleaned.indexOf(c);
    if (at >= 0 && at < authorityEnd) authorityEnd = at;
  }
  FUZZ_CHECK(!cleaned.left(authorityEnd).contains(QLatin1Char('@')));
  const QString name = sonarello::EngineHostName(cleaned);
  FUZZ_CHECK(name == name.trimmed());
  FUZZ_CHECK(cleaned.contains(name));
  for (const QString& t : {text, cleaned, name}) checkNumeric(t);

  const sonarello::HostPort split = sonarello::SplitHostPort(name);
  if (split.ok()) {
    FUZZ_CHECK(name.contains(split.host));
    if (split.port) {
      FUZZ_CHECK(sonarello::ParsePort(QString::number(split.port)) == split.port);
      FUZZ_CHECK(name.endsWith(QLatin1Char(':') + name.section(QLatin1Char(':'), -1)));
      FUZZ_CHECK(sonarello::ParsePort(name.section(QLatin1Char(':'), -1)) == split.port);
    } else {
      FUZZ_CHECK(split.host == name || (name.startsWith(QLatin1Char('[')) &&
                                        name == QLatin1Char('[') + split.host + QLatin1Char(']')));
    }
  } else {
    FUZZ_CHECK(split.host.isEmpty() && split.port == 0);
  }

  if (mode & 2) {
    const QStringList arguments =
        QStringList{QStringLiteral("sonarello")} + text.split(QLatin1Char('\n'));
    const auto cl = sonarello::cli::parseCommandLine(arguments);
    using Mode = sonarello::cli::CommandLine::Mode;
    FUZZ_CHECK(cl.mode != Mode::Report || cl.host.has_value());
    FUZZ_CHECK((cl.mode == Mode::Error) == !cl.error.isEmpty());
    FUZZ_CHECK(!cl.count || *cl.count >= 0);
    for (const auto& v : {cl.intervalMs, cl.timeoutMs, cl.packetSize}) FUZZ_CHECK(!v || *v >= 1);
    FUZZ_CHECK(cl.mode != Mode::Report || cl.port == 0 || !cl.packetSize);
    FUZZ_CHECK(sonarello::cli::withoutToolkitOptions(arguments).size() <= arguments.size());
  }
}

}  // namespace fuzzing
