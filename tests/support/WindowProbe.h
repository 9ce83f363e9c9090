#pragma once

// The common start of the window probes (programs that run a window of
// ours with the real engine, started by namespace tests through
// NetnsFixture::runInside): their output lines and their refusal to run
// anywhere but inside the named test namespace.

#include <QString>
#include <QStringList>
#include <cstdio>

#include "NetnsFixture.h"

namespace window_probe {

// One line of output, flushed at once so a killed probe still reports.
inline void out(const QString& line) {
  std::fputs(line.toUtf8().constData(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// args: the program's arguments without its name, "--netns NAME" first.
// True, with args cut to what follows, when the probe runs inside that
// namespace and it has no default route; otherwise prints "refused" and
// why, and returns false.
inline bool insideTestNamespace(QStringList& args) {
  QString why = QStringLiteral("no --netns given");
  if (args.value(0) != QLatin1String("--netns") || !NetnsFixture::isolatedIn(args.value(1), &why)) {
    out(QStringLiteral("refused\t%1").arg(why));
    return false;
  }
  args = args.mid(2);
  return true;
}

}  // namespace window_probe
