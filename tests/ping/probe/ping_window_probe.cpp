// Runs a ping run of the main window with the real echo engine, for the
// namespace tests, which start it inside a test namespace.
//
//   ping_window_probe --netns NAME KEY=VALUE...
//
//   host=TEXT      the host box text (required)
//   count=N        the PingCount setting
//   interval=MS    the PingInterval setting
//   timeout=MS     the PingTimeout setting
//
// It clicks Ping, lets the run end by itself and prints one line of
// tab-separated fields:
//   ping  ms= ended= caption= sent= labels= pane=
// where ended is 1 when the run stopped within its time bound, sent the
// engine's Sent count, labels every text the Sent label showed after an
// engine event (distinct, in order, joined by "|") and the pane's text is
// percent-encoded. The program refuses to run unless it is inside the named
// test namespace and that namespace has no default route.

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include "WindowProbe.h"
#include "app/PingForm.h"
#include "echo/SystemEchoEngine.h"
#include "settings/PingSettings.h"
#include "window/OutputPane.h"
#include "window/StatisticsStrip.h"

using window_probe::out;

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QStringList args = app.arguments().mid(1);
  if (!window_probe::insideTestNamespace(args)) return 3;

  QString host;
  int count = -1, interval = -1, timeout = -1;
  for (const QString& a : args) {
    const QString key = a.section(QLatin1Char('='), 0, 0);
    const QString value = a.section(QLatin1Char('='), 1);
    if (key == QLatin1String("host")) {
      host = value;
    } else if (key == QLatin1String("count")) {
      count = value.toInt();
    } else if (key == QLatin1String("interval")) {
      interval = value.toInt();
    } else if (key == QLatin1String("timeout")) {
      timeout = value.toInt();
    } else {
      out(QStringLiteral("unknown\t%1").arg(a));
      return 2;
    }
  }

  QTemporaryDir dir;
  sonarello::PingForm form({createSystemEchoEngine, dir.filePath(QStringLiteral("Sonarello.ini"))});
  sonarello::PingSettings& settings = form.settings();
  if (count > 0) settings.PingCount = count;
  if (interval > 0) settings.PingInterval = interval;
  if (timeout > 0) settings.PingTimeout = timeout;
  settings.PingContinuous = false;
  form.PingHostname()->setEditText(host);
  QPushButton* ping = form.Command1();
  EchoEngine* engine = form.Ping1();

  // Connected after the window's own handlers, so each sees the label as
  // the handler left it.
  QStringList labels;
  const auto seeLabel = [&] {
    const QString text = form.strip()->SendLabel->text();
    if (labels.isEmpty() || labels.last() != text) labels << text;
  };
  QObject::connect(engine, &EchoEngine::RequestSent, &form, seeLabel);
  QObject::connect(engine, &EchoEngine::EchoReply, &form, seeLabel);
  QObject::connect(engine, &EchoEngine::EchoTimeout, &form, seeLabel);

  QElapsedTimer t;
  QTimer::singleShot(0, &form, [&] {
    t.start();
    ping->click();
  });
  const qint64 bound =
      qint64{settings.PingCount} * settings.PingInterval + 2 * qint64{settings.PingTimeout} + 20000;
  QTimer::singleShot(static_cast<int>(bound), &form, [] { QCoreApplication::exit(99); });
  // The window's handlers end the run by calling the button's handler,
  // not through a click: watch the caption.
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &form, [&] {
    if (t.isValid() && ping->text() == QLatin1String("Pin&g")) QCoreApplication::exit(0);
  });
  poll.start(10);
  const int rc = QApplication::exec();

  out(QStringLiteral("ping\tms=%1\tended=%2\tcaption=%3\tsent=%4\tlabels=%5\tpane=")
          .arg(t.elapsed())
          .arg(rc == 0 ? 1 : 0)
          .arg(ping->text())
          .arg(engine->Sent())
          .arg(labels.join(QLatin1Char('|'))) +
      QString::fromLatin1(form.PingOutput()->text().toUtf8().toPercentEncoding()));
  return 0;
}
