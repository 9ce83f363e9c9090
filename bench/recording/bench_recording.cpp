// A route watch's processor time per cycle with a WatchRecorder writing it
// into a history file, beside the same watch without one, in the same run:
// RouteWatch and the probing core over a scripted path of 30 hops (the
// tests' transport: nothing is sent), the real HistoryWriter on a file in
// a temporary folder. The time is the whole process's (getrusage: user and
// system, the writer's thread included). Two paces: cycles at the 2 ms
// floor (hundreds of cycles a transaction) and at 50 ms (twenty). At a
// real pace of one cycle a second each transaction holds one cycle; see
// bench_history for that cost.

#include <sys/resource.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

#include "ScriptedPathTransport.h"
#include "history/HistoryWriter.h"
#include "probe/ProbeCore.h"
#include "recording/WatchRecorder.h"
#include "watch/RouteWatch.h"

using namespace sonarello;

namespace {

constexpr int kHops = 30;
const QString kTarget = QStringLiteral("10.1.30.1");

double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(u.ru_utime) + seconds(u.ru_stime);
}

std::unique_ptr<probe::ProbeCore> scriptedCore() {
  std::vector<ScriptedPathTransport::Node> path(kHops);
  for (int i = 0; i < kHops; ++i) {
    path[static_cast<size_t>(i)].address =
        net::IpAddress::v4(10, 1, static_cast<uint8_t>(i + 1), 1);
    path[static_cast<size_t>(i)].rttNs = 50'000 * (i + 1);
  }
  path[4].own.modulus = 5;  // a router that limits its own answers
  path[4].own.below = 2;
  auto core = std::make_unique<probe::ProbeCore>();
  core->setTransport(probe::TransportKind::Icmp, std::make_unique<ScriptedPathTransport>(path));
  return core;
}

struct Quiet final : watch::RouteWatchEvents {
  bool over = false;
  void ended(const RunEnd&) override { over = true; }
};

// CPU seconds per counted cycle; with `historyPath`, recorded there (the
// writer's last batch included: it is written before the clock stops).
double watchCpuPerCycle(qint32 cycles, qint32 intervalMs, const QString& historyPath) {
  auto core = scriptedCore();
  Quiet events;
  watch::RouteWatch w(*core, events);
  std::unique_ptr<history::HistoryWriter> writer;
  std::unique_ptr<recording::WatchRecorder> recorder;
  if (!historyPath.isEmpty()) {
    writer = std::make_unique<history::HistoryWriter>(historyPath);
    recorder = std::make_unique<recording::WatchRecorder>(w, *writer, kTarget);
    w.addListener(*recorder);
  }
  watch::WatchSettings s;
  s.cycles = cycles;
  s.intervalMs = intervalMs;
  s.timeoutMs = 40;
  s.maxHops = kHops;
  s.names = false;
  const double begin = cpuSeconds();
  w.start(kTarget, s);
  while (!events.over) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  if (writer) writer->flush();
  const double spent = cpuSeconds() - begin;
  if (recorder) w.removeListener(*recorder);
  return spent / static_cast<double>(w.table().cyclesCounted());
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir dir;
  if (!dir.isValid()) return 1;
  struct Pace {
    qint32 intervalMs;
    qint32 cycles;
  };
  std::printf("%d hops, scripted path; CPU of the whole process per cycle\n", kHops);
  std::printf("%-22s %12s %14s %10s\n", "pace", "watch alone", "with recorder", "more");
  int run = 0;
  for (const Pace p : {Pace{2, 3000}, Pace{50, 200}}) {
    // Warm-up of the allocator and the caches, then alone and recorded.
    watchCpuPerCycle(100, 2, QString());
    const double alone = watchCpuPerCycle(p.cycles, p.intervalMs, QString());
    const double recorded = watchCpuPerCycle(
        p.cycles, p.intervalMs, dir.filePath(QStringLiteral("history-%1.sqlite").arg(run++)));
    char pace[64];
    std::snprintf(pace, sizeof pace, "%d cycles every %d ms", p.cycles, p.intervalMs);
    std::printf("%-22s %9.1f us %11.1f us %9.1f %%\n", pace, alone * 1e6, recorded * 1e6,
                (recorded - alone) / alone * 100.0);
  }
  std::printf("goal: at most 10 %% more CPU per cycle with the recorder\n");
  return 0;
}
