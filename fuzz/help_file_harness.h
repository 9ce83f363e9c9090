#pragma once

// One fuzz input through the help file parser. Shared by the libFuzzer
// target and the test that replays the seed corpus under the normal build
// (the parser needs a QGuiApplication for its HTML-to-text step).
//
// Input: the help file's bytes.
//
// Properties: every topic has a number above 0 used once and a title, and
// is found by its number; the index has an entry for every topic; no more
// topics, nor problems, than sections; and the whole file inside a comment
// holds no topic at all.

#include "fuzz_input.h"
#include "help/HelpFile.h"

namespace fuzzing {

inline void fuzzHelpFile(const uint8_t* data, size_t size) {
  const QString text =
      QString::fromUtf8(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
  sonarello::HelpFile file;
  file.parse(text);
  QList<int> seen;
  for (const sonarello::HelpTopic& t : file.topics()) {
    FUZZ_CHECK(t.context > 0);
    FUZZ_CHECK(!seen.contains(t.context));
    seen << t.context;
    FUZZ_CHECK(!t.title.isEmpty());
    FUZZ_CHECK(file.topic(t.context) == &t);
  }
  FUZZ_CHECK(file.index().size() >= file.topics().size());
  // Sections are counted as the parser sees the text: without comments,
  // which may join the pieces of a tag.
  QString plain = text;
  for (qsizetype open = 0; (open = plain.indexOf(QLatin1String("<!--"), open)) >= 0;) {
    const qsizetype close = plain.indexOf(QLatin1String("-->"), open + 4);
    if (close < 0) break;
    plain.remove(open, close + 3 - open);
  }
  const qsizetype sections = plain.count(QLatin1String("<section"), Qt::CaseInsensitive);
  FUZZ_CHECK(file.topics().size() <= sections);
  FUZZ_CHECK(file.problems().size() <= sections);

  if (!text.contains(QLatin1String("-->"))) {
    sonarello::HelpFile commented;
    commented.parse(QStringLiteral("<!--") + text + QStringLiteral("-->"));
    FUZZ_CHECK(commented.topics().isEmpty());
    FUZZ_CHECK(commented.problems().isEmpty());
  }
}

}  // namespace fuzzing
