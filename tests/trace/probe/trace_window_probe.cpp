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
//   key-after=MS,KEY  press KEY (escape or alt+s) in the pane MS
//                   milliseconds after the trace starts; the window is
//                   shown and active for it
//   repeat=N        run N traces, one after the other
//   close-after=MS  run the program's event loop, click Trace from it and
//                   close the window MS milliseconds later; prints
//                   "closed  rc= trace-returned= after-close-ms= unloaded=
//                   pane-changed="
//   select-all-when=TEXT  once the pane shows TEXT, press Ctrl+A through
//                   the X server (xdotool), as a user at the keyboard does
//   click-when=TEXT once the pane shows TEXT, click near the pane's top
//                   left corner through the X server
// With either of the last two the window is shown on $DISPLAY (run it with
// QT_QPA_PLATFORM=xcb) and has the keyboard before the trace starts.
//
// Each trace prints one line of tab-separated fields:
//   trace  ms= us= hop= stop= caption= enabled= status= busy= selstart=
//          sellen= focus= pane=
// with the pane's text percent-encoded; selstart and sellen are the pane's
// selection, focus the object name of the control (or its container) that
// has the keyboard. The program refuses to run unless it is inside the
// named test namespace and that namespace has no default route.

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <functional>
#include <memory>

#include "WindowProbe.h"
#include "app/PingForm.h"
#include "app/TraceController.h"
#include "echo/SystemEchoEngine.h"
#include "window/OutputPane.h"
#include "window/Pointer.h"

using window_probe::out;

namespace {

// Sends input through the X server as a user's keyboard and mouse do.
bool xdotool(const QStringList& args) {
  return QProcess::execute(QStringLiteral("xdotool"), args) == 0;
}

// The object name of the focused control, or of its nearest named container.
QString focusName() {
  for (const QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget()) {
    if (!w->objectName().isEmpty()) return w->objectName();
  }
  return QStringLiteral("-");
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QStringList args = app.arguments().mid(1);
  // The trace looks up node names too, so even a loopback target would
  // reach the machine's own resolver: run only inside a test namespace.
  if (!window_probe::insideTestNamespace(args)) return 3;

  QString host, stopWhen, selectAllWhen, clickWhen, keyAfter;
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
    } else if (key == QLatin1String("key-after")) {
      keyAfter = value;
    } else if (key == QLatin1String("close-after")) {
      closeAfter = value.toInt();
    } else if (key == QLatin1String("select-all-when")) {
      selectAllWhen = value;
    } else if (key == QLatin1String("click-when")) {
      clickWhen = value;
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

  if (!selectAllWhen.isEmpty() || !clickWhen.isEmpty()) {
    form.show();
    xdotool(
        {QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(form.winId())});
    QElapsedTimer waited;
    waited.start();
    while (!form.isActiveWindow() && waited.elapsed() < 5000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    if (!form.isActiveWindow()) {
      out(QStringLiteral("refused\tthe window did not get the keyboard"));
      return 4;
    }
    // The input reaches the window where the trace lets events in.
    const auto watch = [&](QString text, std::function<void()> act) {
      text.replace(QStringLiteral("\\r\\n"), QStringLiteral("\r\n"));
      auto done = std::make_shared<bool>(false);
      QObject::connect(pane->editor(), &QPlainTextEdit::textChanged, &form, [=] {
        if (!*done && pane->text().contains(text)) {
          *done = true;
          act();
        }
      });
    };
    if (!selectAllWhen.isEmpty()) {
      watch(selectAllWhen, [] { xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")}); });
    }
    if (!clickWhen.isEmpty()) {
      watch(clickWhen, [pane] {
        const QPoint at = pane->editor()->viewport()->mapToGlobal(QPoint(4, 4));
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(at.x()),
                 QString::number(at.y()), QStringLiteral("click"), QStringLiteral("1")});
      });
    }
  }

  if (!keyAfter.isEmpty()) {
    form.show();
    form.activateWindow();
    if (!QTest::qWaitForWindowActive(&form)) {
      out(QStringLiteral("refused\tthe window did not become active"));
      return 4;
    }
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
    if (!keyAfter.isEmpty()) {
      // Delivered as a user's key is, from wherever events run then.
      QTimer::singleShot(keyAfter.section(QLatin1Char(','), 0, 0).toInt(), &form, [&] {
        if (keyAfter.section(QLatin1Char(','), 1) == QLatin1String("alt+s"))
          QTest::keyClick(pane->editor(), Qt::Key_S, Qt::AltModifier);
        else
          QTest::keyClick(pane->editor(), Qt::Key_Escape);
      });
    }
    QElapsedTimer t;
    t.start();
    trace->click();
    const qint64 us = t.nsecsElapsed() / 1000;
    // The pane goes last and outside arg(): its encoded text holds "%".
    out(QStringLiteral("trace\tms=%1\tus=%2\thop=%3\tstop=%4\tcaption=%5\tenabled=%6\tstatus=%7\t"
                       "busy=%8\tselstart=%9\tsellen=%10\tfocus=%11\tpane=")
            .arg(us / 1000)
            .arg(us)
            .arg(form.traceController()->CurrentHop())
            .arg(form.traceController()->StopTrace())
            .arg(trace->text())
            .arg(trace->isEnabled() ? 1 : 0)
            .arg(form.statusText()->text())
            .arg(sonarello::pointer::isBusy() ? 1 : 0)
            .arg(pane->selStart())
            .arg(pane->selLength())
            .arg(focusName()) +
        QString::fromLatin1(pane->text().toUtf8().toPercentEncoding()));
    QCoreApplication::processEvents();
  }
  return 0;
}
