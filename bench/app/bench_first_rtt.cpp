// The first request's round trip against the rest of its run, on loopback,
// from fresh starts of the window (shown) with the real engine; beside
// ping(8) in the same run.
//
//   bench_first_rtt [STARTS]        STARTS fresh processes (default 20)
//   bench_first_rtt --one           one start: prints "first median" in ns
//
// Each start opens the main window, pings 127.0.0.1 twenty times at 10 ms
// and reads the exact round trips from the live view's model. Goal: the
// first within 50 us of the run's median.

#include <QApplication>
#include <QComboBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/AdControl.h"
#include "app/PingForm.h"
#include "echo/SystemEchoEngine.h"
#include "live/LiveModel.h"
#include "settings/PingSettings.h"

namespace {

constexpr int kRequests = 20;

qint64 median(std::vector<qint64> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? -1 : v[v.size() / 2];
}

int one(int argc, char** argv) {
  QApplication app(argc, argv);
  QTemporaryDir dir;
  sonarello::PingForm form({createSystemEchoEngine, dir.filePath(QStringLiteral("Sonarello.ini"))});
  form.settings().PingCount = kRequests;
  form.settings().PingInterval = 10;
  form.settings().PingContinuous = false;
  form.show();
  if (!QTest::qWaitForWindowExposed(&form)) return 4;
  form.PingHostname()->setEditText(QStringLiteral("127.0.0.1"));
  form.Command1()->click();
  const sonarello::LiveModel& model = form.AdControl1()->liveModel();
  // A real event loop: QTest's waits sleep between rounds of events.
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (form.Command1()->text() != QStringLiteral("&Stop")) loop.quit();
  });
  poll.start(50);
  QTimer::singleShot(10000, &loop, &QEventLoop::quit);
  loop.exec();
  std::vector<qint64> rtts;
  for (const auto& p : model.stats().recent())
    if (!p.lost()) rtts.push_back(p.rttNs);
  if (rtts.size() < 2) return 5;
  std::printf("%lld %lld\n", static_cast<long long>(rtts.front()),
              static_cast<long long>(median(rtts)));
  return 0;
}

// ping(8)'s first and median round trips in ns, or -1 -1.
std::pair<qint64, qint64> pingRun() {
  QProcess p;
  p.start(QStringLiteral("ping"),
          {QStringLiteral("-n"), QStringLiteral("-c"), QString::number(kRequests),
           QStringLiteral("-i"), QStringLiteral("0.01"), QStringLiteral("127.0.0.1")});
  if (!p.waitForFinished(20000)) return {-1, -1};
  std::vector<qint64> rtts;
  const QRegularExpression time(QStringLiteral("time=([0-9.]+) ms"));
  for (const QString& line : QString::fromLocal8Bit(p.readAllStandardOutput()).split('\n')) {
    const auto m = time.match(line);
    if (m.hasMatch()) rtts.push_back(static_cast<qint64>(m.captured(1).toDouble() * 1e6));
  }
  if (rtts.empty()) return {-1, -1};
  return {rtts.front(), median(rtts)};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && QByteArray(argv[1]) == "--one") return one(argc, argv);
  QCoreApplication app(argc, argv);
  const int starts = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 20;
  std::printf("first round trip against the run's median, loopback, %d fresh starts\n", starts);
  std::printf("%5s %14s %14s %10s   %14s %14s\n", "start", "window first", "median", "diff",
              "ping first", "ping median");
  int within = 0, pingWithin = 0, counted = 0;
  for (int i = 1; i <= starts; ++i) {
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--one")});
    child.waitForFinished(30000);
    const QStringList f = QString::fromLatin1(child.readAllStandardOutput()).split(' ');
    if (child.exitCode() != 0 || f.size() < 2) {
      std::printf("%5d failed (exit %d)\n", i, child.exitCode());
      continue;
    }
    const double first = f[0].toDouble() / 1000, med = f[1].toDouble() / 1000;
    const auto [pf, pm] = pingRun();
    ++counted;
    within += first - med <= 50;
    pingWithin += pf >= 0 && (pf - pm) / 1000.0 <= 50;
    std::printf("%5d %11.1f us %11.1f us %7.1f us   %11.1f us %11.1f us\n", i, first, med,
                first - med, pf / 1000.0, pm / 1000.0);
  }
  std::printf("within 50 us of the median: window %d of %d, ping %d of %d (goal: all)\n", within,
              counted, pingWithin, counted);
  return within == counted ? 0 : 1;
}
