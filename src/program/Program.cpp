#include "program/Program.h"

#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QGuiApplication>
#include <QStringList>

#include "app/WindowMode.h"
#include "cli/CommandLine.h"
#include "cli/HistoryMode.h"
#include "cli/ReportMode.h"
#include "common/Version.h"
#include "history/HistoryDatabase.h"
#include "settings/SettingsStore.h"

namespace sonarello {

using cli::CommandLine;
using cli::helpText;
using cli::parseCommandLine;
using cli::runReport;

namespace {

void setNames() {
  QCoreApplication::setApplicationName(QStringLiteral("Sonarello"));
  QCoreApplication::setApplicationVersion(
      QStringLiteral("%1.%2").arg(kVersionMajor).arg(kVersionMinor));
}

// TCP probes hold a descriptor each while in flight, and a watch of a long
// path sends many at once: the soft limit (often 1024) is raised to the
// hard one, which is the system's to set.
void raiseDescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

void writeTo(int fd, const QString& text) {
  QFile file;
  if (file.open(fd, QIODevice::WriteOnly, QFileDevice::DontCloseHandle))
    file.write(text.toLocal8Bit());
}

// Everything but the window: help, version, a mistake, a report.
int runWithoutWindow(const CommandLine& cl, const EchoEngineFactory& engines) {
  switch (cl.mode) {
    case CommandLine::Mode::Help: writeTo(STDOUT_FILENO, helpText(cl.toolkitHelp)); return 0;
    case CommandLine::Mode::Version:
      writeTo(STDOUT_FILENO, QCoreApplication::applicationName() + QLatin1Char(' ') +
                                 QCoreApplication::applicationVersion() + QLatin1Char('\n'));
      return 0;
    case CommandLine::Mode::Report: {
      QFile out, err;
      out.open(STDOUT_FILENO, QIODevice::WriteOnly, QFileDevice::DontCloseHandle);
      err.open(STDERR_FILENO, QIODevice::WriteOnly | QIODevice::Unbuffered,
               QFileDevice::DontCloseHandle);
      return runReport(cl, engines, SettingsStore::defaultPath(), out, err);
    }
    case CommandLine::Mode::History: {
      QFile out, err;
      out.open(STDOUT_FILENO, QIODevice::WriteOnly, QFileDevice::DontCloseHandle);
      err.open(STDERR_FILENO, QIODevice::WriteOnly | QIODevice::Unbuffered,
               QFileDevice::DontCloseHandle);
      return cli::runHistory(cl, history::HistoryDatabase::defaultPath(),
                             QDateTime::currentMSecsSinceEpoch(), out, err);
    }
    case CommandLine::Mode::Window:  // runProgram's own
    case CommandLine::Mode::Error: break;
  }
  writeTo(STDERR_FILENO,
          QStringLiteral("sonarello: %1\nTry 'sonarello --help'.\n")
              .arg(cl.error.isEmpty() ? QStringLiteral("bad command line") : cl.error));
  return 2;
}

}  // namespace

int runProgram(int argc, char** argv, const EchoEngineFactory& engines) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  const CommandLine cl = parseCommandLine(arguments);
  raiseDescriptorLimit();
  if (cl.mode == CommandLine::Mode::Window) {
    QApplication app(argc, argv);
    setNames();
    // Docks and task switchers find the launcher entry (and its icon) by it.
    QGuiApplication::setDesktopFileName(QString::fromLatin1("example.quorvane.sonarello"));
    return runWindow(cl.host, engines, cl.watch, cl.numericNodes);
  }
  QCoreApplication app(argc, argv);
  setNames();
  return runWithoutWindow(cl, engines);
}

}  // namespace sonarello
