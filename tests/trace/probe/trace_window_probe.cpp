// Runs the main window's trace with the real echo engine, for the namespace
// tests and the trace benchmark, which start it inside a test namespace.
//
//   trace_window_probe --netns NAME KEY=VALUE...
//
//   host=TEXT       the host box text (required)
//   timeout=MS      the latency probes' timeout (the PingTimeout setting)
//   size=BYTES      their packet size (the PingSize setting)
//   stop-when=TEXT  click Stop at the first point after the pane shows TEXT
//   stop-after=MS   click Stop MS milliseconds after the trace starts
//   repeat=N        run N traces, one after the other
//   close-after=MS  run the program's event loop, click Trace from it and
//                   close the window MS milliseconds later; prints
//                   "closed  rc= trace-returned= after-close-ms= unloaded=
//                   pane-changed="
//
// Each trace prints one line of tab-separated fields:
//   trace  ms= us= hop= stop= caption= enabled= status= busy= pane=
// with the pane's text percent-encoded. The program refuses to run unless it
// is inside the named test namespace and that namespace has no default
// route.

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>

#include "WindowProbe.h"
#include "app/PingForm.h"
#include "common/OutputPane.h"
#include "common/Pointer.h"
#include "echo/SystemEchoEngine.h"
#include "trace/TraceController.h"

using window_probe::out;

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QStringList args = app.arguments().mid(1);
  // The trace looks up node names too, so even a loopback target would
  // reach the machine's own resolver: run only inside a test namespace.
  if (!window_probe::insideTestNamespace(args)) return 3;

  QString host, stopWhen;
  int timeout = -1, size = -1, stopAfter = -1, repeat = 1, closeAfter = -1;
  for (const QString& a : args) {
    const QString key = a.section(QLatin1Char('='), 0, 0);
    const QString value = a.section(QLatin1Char('='), 1);
    if (key == QLatin1String("host")) {
      host = value;
    } else if (key == QLatin1String("timeout")) {
      timeout = value.toInt();
    } else if (key == QLatin1String("size")) {
      size = value.toInt();
    } else if (key == QLatin1String("stop-when")) {
      stopWhen = value;
    } else if (key == QLatin1String("stop-after")) {
      stopAfter = value.toInt();
    } else if (key == QLatin1String("close-after")) {
      closeAfter = value.toInt();
    } else if (key == QLatin1String("repeat")) {
      repeat = std::max(1, value.toInt());
    } else {
      out(QStringLiteral("unknown\t%1").arg(a));
      return 2;
    }
  }

  QTemporaryDir dir;
  sonarello::PingForm form({createSystemEchoEngine, dir.filePath(QStringLiteral("Sonarello.ini"))});
  if (timeout > 0) form.settings().PingTimeout = timeout;
  if (size > 0) form.settings().PingSize = size;
  form.PingHostname()->setEditText(host);
  sonarello::OutputPane* pane = form.PingOutput();
  QPushButton* trace = form.Command4();

  // A click on Stop as a user makes it: an event that runs where the trace
  // lets window events in.
  bool stopClicked = false;
  const auto clickStop = [&] {
    if (stopClicked || trace->text() != sonarello::TraceController::kStopCaption) return;
    stopClicked = true;
    trace->click();
  };
  if (!stopWhen.isEmpty()) {
    stopWhen.replace(QStringLiteral("\\r\\n"), QStringLiteral("\r\n"));
    QObject::connect(pane->editor(), &QPlainTextEdit::textChanged, &form, [&] {
      if (!stopClicked && pane->text().contains(stopWhen)) QTimer::singleShot(0, &form, clickStop);
    });
  }

  if (closeAfter >= 0) {
    // As the program runs: the trace inside the event loop, the close box
    // pressed while it is on the stack. The loop must end with 0, soon.
    bool traceReturned = false;
    QElapsedTimer sinceClose;
    QString paneAtClose;
    QTimer::singleShot(0, &form, [&] {
      trace->click();
      traceReturned = true;
    });
    QTimer::singleShot(closeAfter, &form, [&] {
      paneAtClose = pane->text();
      sinceClose.start();
      form.close();
    });
    QTimer watchdog;
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    watchdog.start(closeAfter + 20000);
    const int rc = QApplication::exec();
    out(QStringLiteral("closed\trc=%1\ttrace-returned=%2\tafter-close-ms=%3\tunloaded=%4\t"
                       "pane-changed=%5")
            .arg(rc)
            .arg(traceReturned ? 1 : 0)
            .arg(sinceClose.isValid() ? sinceClose.elapsed() : -1)
            .arg(form.isUnloaded() ? 1 : 0)
            .arg(pane->text() != paneAtClose ? 1 : 0));
    return 0;
  }

  for (int i = 0; i < repeat; ++i) {
    stopClicked = false;
    if (stopAfter >= 0) QTimer::singleShot(stopAfter, &form, clickStop);
    QElapsedTimer t;
    t.start();
    trace->click();
    const qint64 us = t.nsecsElapsed() / 1000;
    // The pane goes last and outside arg(): its encoded text holds "%".
    out(QStringLiteral("trace\tms=%1\tus=%2\thop=%3\tstop=%4\tcaption=%5\tenabled=%6\tstatus=%7\t"
                       "busy=%8\tpane=")
            .arg(us / 1000)
            .arg(us)
            .arg(form.traceController()->CurrentHop())
            .arg(form.traceController()->StopTrace())
            .arg(trace->text())
            .arg(trace->isEnabled() ? 1 : 0)
            .arg(form.statusText()->text())
            .arg(sonarello::pointer::isBusy() ? 1 : 0) +
        QString::fromLatin1(pane->text().toUtf8().toPercentEncoding()));
    QCoreApplication::processEvents();
  }
  return 0;
}
