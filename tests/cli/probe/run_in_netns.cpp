// Runs a program inside a test namespace, for the black-box tests of the
// program's report mode (which, being the product, has no --netns option
// of its own to check where it runs).
//
//   run_in_netns --netns NAME [--config DIR] [--as-nobody] [--display]
//                [--signal INT|TERM] [--signal-when TEXT] [--signal-after MS]
//                -- PROGRAM ARGS...
//
// It refuses (status 3) unless it is inside the namespace called NAME and
// that namespace has no default route. PROGRAM then runs with
// XDG_CONFIG_HOME=DIR (its settings folder; DIR/data its history), without DISPLAY, WAYLAND_DISPLAY
// and QT_QPA_PLATFORM (a report must need no display) unless --display
// keeps them (the window's tests), as nobody with no capabilities when
// asked (from a copy that nobody may run). The signal goes to it once, when its
// standard output first contains TEXT or MS milliseconds after the start.
// Its standard output and error are passed on, and its exit status is this
// program's; 99 when it was killed by a signal (it should have handled it).

#include <signal.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

#include "NetnsFixture.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QStringList args = app.arguments().mid(1);
  QString why = QStringLiteral("no --netns given");
  if (args.value(0) != QLatin1String("--netns") || !NetnsFixture::isolatedIn(args.value(1), &why)) {
    std::fprintf(stderr, "refused: %s\n", qPrintable(why));
    return 3;
  }
  args = args.mid(2);

  QString config, signalWhen;
  bool asNobody = false;
  bool display = false;
  int signalAfter = -1;
  int signalNumber = SIGINT;
  while (!args.isEmpty() && args.front() != QLatin1String("--")) {
    const QString a = args.takeFirst();
    if (a == QLatin1String("--config")) {
      config = args.takeFirst();
    } else if (a == QLatin1String("--as-nobody")) {
      asNobody = true;
    } else if (a == QLatin1String("--display")) {
      display = true;
    } else if (a == QLatin1String("--signal")) {
      signalNumber = args.takeFirst() == QLatin1String("TERM") ? SIGTERM : SIGINT;
    } else if (a == QLatin1String("--signal-when")) {
      signalWhen = args.takeFirst();
    } else if (a == QLatin1String("--signal-after")) {
      signalAfter = args.takeFirst().toInt();
    } else {
      std::fprintf(stderr, "unknown option %s\n", qPrintable(a));
      return 3;
    }
  }
  if (args.size() < 2) {
    std::fprintf(stderr, "no program given\n");
    return 3;
  }
  args.removeFirst();
  QString program = args.takeFirst();

  QTemporaryDir copyDir(QDir::tempPath() + QStringLiteral("/snr-run-XXXXXX"));
  if (asNobody) {
    // The build tree may sit where nobody cannot enter.
    const QString copy = copyDir.filePath(QStringLiteral("program"));
    QFile::setPermissions(copyDir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                              QFileDevice::ExeOther);
    if (!QFile::copy(program, copy)) {
      std::fprintf(stderr, "cannot copy %s\n", qPrintable(program));
      return 3;
    }
    QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                    QFileDevice::ReadOther | QFileDevice::ExeOther);
    args = QStringList{QStringLiteral("--reuid=nobody"),
                       QStringLiteral("--regid=nogroup"),
                       QStringLiteral("--clear-groups"),
                       QStringLiteral("--inh-caps=-all"),
                       QStringLiteral("--"),
                       copy} +
           args;
    program = QStringLiteral("setpriv");
  }

  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  if (!display) {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
      env.remove(QString::fromLatin1(name));
  }
  if (!config.isEmpty()) {
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    // A watch window records its history there too, never in the user's.
    env.insert(QStringLiteral("XDG_DATA_HOME"), config + QStringLiteral("/data"));
  }

  QProcess p;
  p.setProcessEnvironment(env);
  QByteArray out;
  bool signalled = false;
  const auto sendSignal = [&] {
    if (signalled || p.state() != QProcess::Running) return;
    signalled = true;
    ::kill(static_cast<pid_t>(p.processId()), signalNumber);
  };
  QObject::connect(&p, &QProcess::readyReadStandardOutput, [&] {
    out += p.readAllStandardOutput();
    if (!signalWhen.isEmpty() && out.contains(signalWhen.toUtf8())) sendSignal();
  });
  QObject::connect(&p, &QProcess::finished, &app, [&app] { app.quit(); });
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [&p] { p.kill(); });
  watchdog.start(100000);
  p.start(program, args);
  if (!p.waitForStarted(10000)) {
    std::fprintf(stderr, "cannot start %s\n", qPrintable(program));
    return 3;
  }
  if (signalAfter >= 0) QTimer::singleShot(signalAfter, sendSignal);
  if (p.state() == QProcess::Running) app.exec();
  p.waitForFinished(5000);
  out += p.readAllStandardOutput();
  std::fwrite(out.constData(), 1, out.size(), stdout);
  const QByteArray err = p.readAllStandardError();
  std::fwrite(err.constData(), 1, err.size(), stderr);
  std::fflush(stdout);
  return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : 99;
}
