// The route watch window's cost beside its driver's, offscreen over a
// scripted path of 30 hops (29 routers, the target last), cycles at the
// 2 ms floor:
//   1. the driver alone (RouteWatch and the core, a face that does
//      nothing): CPU per counted cycle;
//   2. the same driver presented by the window (table, verdict, graph,
//      repaints coalesced to one per 100 ms): CPU per counted cycle; the
//      difference is the window's own;
//   3. one refresh of the window (rows, verdict, graph) with 30 rows,
//      timed over many calls: what a refresh costs when the pace is one
//      cycle a second and each cycle brings one.
// Sends nothing: the transport is the tests' own.

#include <time.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>
#include <memory>

#include "ScriptedPathTransport.h"
#include "probe/ProbeCore.h"
#include "settings/PingSettings.h"
#include "watch/RouteWatch.h"
#include "watchwindow/WatchTableModel.h"
#include "watchwindow/WatchWindow.h"

using namespace sonarello;

namespace {

constexpr int kHops = 30;
constexpr qint64 kCycles = 2000;

double cpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

std::unique_ptr<probe::ProbeCore> scriptedCore() {
  std::vector<ScriptedPathTransport::Node> path(kHops);
  for (int i = 0; i < kHops; ++i) {
    path[static_cast<size_t>(i)].address =
        net::IpAddress::v4(10, 1, static_cast<uint8_t>(i + 1), 1);
    path[static_cast<size_t>(i)].rttNs = 50'000 * (i + 1);
  }
  // Router 5 limits its own answers: the table keeps an own-loss mark.
  path[4].own.modulus = 5;
  path[4].own.below = 2;
  auto core = std::make_unique<probe::ProbeCore>();
  core->setTransport(probe::TransportKind::Icmp, std::make_unique<ScriptedPathTransport>(path));
  return core;
}

const QString kTarget = QStringLiteral("10.1.30.1");

struct Quiet final : watch::RouteWatchEvents {
  bool over = false;
  void ended(const RunEnd&) override { over = true; }
};

double driverAlone() {
  auto core = scriptedCore();
  Quiet events;
  watch::RouteWatch w(*core, events);
  watch::WatchSettings s;
  s.cycles = static_cast<qint32>(kCycles);
  s.intervalMs = 2;
  s.timeoutMs = 40;
  s.maxHops = kHops;
  s.names = false;
  const double begin = cpuSeconds();
  w.start(kTarget, s);
  while (!events.over) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  return (cpuSeconds() - begin) / static_cast<double>(w.table().cyclesCounted());
}

// The window presenting the same watch; it stops itself at kCycles
// counted, read from its own model (what it shows).
double withWindow(const PingSettings& settings, std::unique_ptr<watchwindow::WatchWindow>& window) {
  const double begin = cpuSeconds();
  window =
      std::make_unique<watchwindow::WatchWindow>(scriptedCore(), kTarget, kTarget, settings, false,
                                                 false);  // its own store only
  watchwindow::WatchWindow& w = *window;
  w.setAttribute(Qt::WA_DeleteOnClose, false);
  w.show();
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    const auto& rows = w.model()->rows();
    if (w.isWatching() && !rows.isEmpty() && rows.front().figures.sent() >= kCycles) w.stop();
  });
  poll.start(50);
  while (w.isWatching()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  poll.stop();
  w.refresh();
  return (cpuSeconds() - begin) / static_cast<double>(w.model()->rows().front().figures.sent());
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const double driver = driverAlone();
  PingSettings settings;
  settings.PingInterval = 2;
  settings.PingTimeout = 40;
  std::unique_ptr<watchwindow::WatchWindow> window;
  const double presented = withWindow(settings, window);
  std::printf("%d hops, cycles at 2 ms, about %lld cycles each\n", kHops,
              static_cast<long long>(kCycles));
  std::printf("driver alone:          %8.1f us CPU per cycle\n", driver * 1e6);
  std::printf("driver and the window: %8.1f us CPU per cycle\n", presented * 1e6);
  std::printf("the window's own:      %8.1f us CPU per cycle\n", (presented - driver) * 1e6);

  constexpr int kRefreshes = 500;
  const double begin = cpuSeconds();
  for (int i = 0; i < kRefreshes; ++i) {
    window->refresh();
    QCoreApplication::processEvents();  // the repaint it asked for
  }
  std::printf("one refresh (30 rows, verdict, graph, repaint): %8.1f us CPU\n",
              (cpuSeconds() - begin) / kRefreshes * 1e6);
  return 0;
}
