// Runs the main window's trace with the real echo engine inside a test
// namespace, on whatever display the environment names (the live view's
// test gives it its own X server), and keeps pictures of the window:
//
//   live_trace_probe --netns NAME host=TEXT shots=PREFIX [timeout=MS]
//
// writes PREFIX-before.png (the house banner), PREFIX-during.png (once
// two hops are drawn) and PREFIX-after.png (the finished trace), grabbed
// from the screen, and prints one line of tab-separated fields:
//   trace  hops=1,3,4  rise-to=4  changed=1  pane=...
// hops: the live view's hop columns; rise-to: the hop its largest rise
// leads to (0 for none); changed: 1 when the banner's pixels differ from
// before the trace; pane: the pane's text, percent-encoded. The program
// refuses to run unless it is inside the named test namespace and that
// namespace has no default route.

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "WindowProbe.h"
#include "app/AdControl.h"
#include "app/PingForm.h"
#include "echo/SystemEchoEngine.h"
#include "live/LiveModel.h"
#include "window/OutputPane.h"

using window_probe::out;

namespace {

// The window as the X server shows it.
QImage shoot(QWidget& window) {
  QScreen* screen = window.screen();
  return screen ? screen->grabWindow(window.winId()).toImage() : QImage();
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QStringList args = app.arguments().mid(1);
  if (!window_probe::insideTestNamespace(args)) return 3;
  QString host, shots;
  int timeout = -1;
  for (const QString& a : args) {
    const QString key = a.section(QLatin1Char('='), 0, 0);
    const QString value = a.section(QLatin1Char('='), 1);
    if (key == QLatin1String("host")) {
      host = value;
    } else if (key == QLatin1String("shots")) {
      shots = value;
    } else if (key == QLatin1String("timeout")) {
      timeout = value.toInt();
    } else {
      out(QStringLiteral("unknown\t%1").arg(a));
      return 2;
    }
  }

  QTemporaryDir dir;
  sonarello::PingForm form({createSystemEchoEngine, dir.filePath(QStringLiteral("Sonarello.ini"))});
  if (timeout > 0) form.settings().PingTimeout = timeout;
  form.show();
  if (!QTest::qWaitForWindowExposed(&form)) {
    out(QStringLiteral("failed\tthe window was not shown"));
    return 4;
  }
  QTest::qWait(300);
  sonarello::AdControl& banner = *form.AdControl1();
  const QRect strip(banner.mapTo(&form, QPoint(0, 0)), banner.size());
  const QImage before = shoot(form);
  before.save(shots + QStringLiteral("-before.png"));

  // A picture during the trace, taken where the trace lets events run.
  bool during = false;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (during || banner.liveModel().hops().size() < 2) return;
    during = true;
    shoot(form).save(shots + QStringLiteral("-during.png"));
  });
  watch.start(20);
  form.PingHostname()->setEditText(host);
  form.Command4()->click();
  watch.stop();
  QTest::qWait(300);  // the last repaint lands
  const QImage after = shoot(form);
  after.save(shots + QStringLiteral("-after.png"));

  const sonarello::LiveModel& model = banner.liveModel();
  QStringList hops;
  for (const sonarello::LiveHop& h : model.hops()) hops << QString::number(h.hop);
  const auto rise = model.largestRise();
  const int riseTo = rise ? model.hops()[static_cast<size_t>(rise->to)].hop : 0;
  const bool changed = before.copy(strip) != after.copy(strip);
  out(QStringLiteral("trace\thops=%1\trise-to=%2\tchanged=%3\tpane=")
          .arg(hops.join(QLatin1Char(',')))
          .arg(riseTo)
          .arg(changed ? 1 : 0) +
      QString::fromLatin1(form.PingOutput()->text().toUtf8().toPercentEncoding()));
  return 0;
}
