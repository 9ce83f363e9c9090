// A route watch's processor time per cycle while it is recorded into a
// history file, beside the same watch not recording, in the same run.
//   1. The fair figure, as users run it: `sonarello --report watch HOST
//      -c N -i 1000 -n` in the namespace lab (real sockets, raw, as root),
//      with and without `--record` (XDG_DATA_HOME in a temporary folder),
//      the two at once, side by side, so that a busy spell of the machine
//      falls on both alike. HOST is an address the third router drops
//      silently, so every cycle probes 30 hops (2 answer, 28 time out).
//      The time is what the kernel accounts to each process (see
//      ChildCpu.h), less a 1-cycle run of the same command,
//      divided by the cycles between: start-up and exit left out. Needs
//      root; left out with a reason otherwise.
//   2. Secondary: RouteWatch and the probing core over a scripted path of
//      30 hops (the tests' transport: nothing is sent), the real
//      HistoryWriter on a file in a temporary folder, the whole process's
//      time (getrusage). Cycles at the 2 ms floor (hundreds a transaction)
//      and at 50 ms (twenty).
// Usage: bench_recording [--cycles N] [--runs R] [--scripted | --lab]
// SONARELLO_BENCH_PROGRAM runs another build of ours in section 1.

#include <sys/resource.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <memory>

#include "ChildCpu.h"
#include "NetnsFixture.h"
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

// Section 1: the real program in the lab, alone and recording.
int labSideBySide(int cycles, int runs) {
  QString why;
  if (!NetnsFixture::available(&why)) {
    std::printf("\n1. lab section skipped: %s\n", qPrintable(why));
    return 0;
  }
  NetnsFixture fx;
  QString error;
  if (!fx.build(3, &error)) {
    std::printf("lab: %s\n", qPrintable(error));
    return 1;
  }
  fx.useSockets(NetnsFixture::Sockets::Raw);
  fx.exec(QStringLiteral("r3"),
          {QStringLiteral("ip"), QStringLiteral("route"), QStringLiteral("add"),
           QStringLiteral("blackhole"), QStringLiteral("10.77.98.0/24")});
  QTemporaryDir home;
  if (!home.isValid()) return 1;
  const QString program =
      qEnvironmentVariable("SONARELLO_BENCH_PROGRAM", QStringLiteral(SONARELLO_PATH));
  const auto command = [&](int n, bool record) {
    QStringList argv = {QStringLiteral("env"),
                        QStringLiteral("XDG_DATA_HOME=") + home.path(),
                        QStringLiteral("XDG_CONFIG_HOME=") + home.path(),
                        program,
                        QStringLiteral("--report"),
                        QStringLiteral("watch"),
                        QStringLiteral("10.77.98.1"),
                        QStringLiteral("-c"),
                        QString::number(n),
                        QStringLiteral("-i"),
                        QStringLiteral("1000"),
                        QStringLiteral("-n")};
    if (record) argv << QStringLiteral("--record");
    return argv;
  };
  // Per cycle, start-up and exit left out: the two commands at once, so
  // that a busy moment of the machine falls on both.
  const auto perCycle = [&](double* alone, double* recorded) {
    const auto one =
        concurrentCpuSeconds(fx, QStringLiteral("client"), {command(1, false), command(1, true)});
    const auto many = concurrentCpuSeconds(fx, QStringLiteral("client"),
                                           {command(cycles, false), command(cycles, true)});
    *alone = (many[0] - one[0]) / double(cycles - 1);
    *recorded = (many[1] - one[1]) / double(cycles - 1);
    return std::min({one[0], one[1], many[0], many[1]}) > 0;
  };
  std::printf(
      "\n1. The lab: sonarello --report watch 10.77.98.1 -c %d -i 1000 -n (30 hops max, silent "
      "beyond the second router), raw sockets as root\n"
      "   CPU of each process per cycle, less a 1-cycle run; with and without --record side by "
      "side, at once\n",
      cycles);
  std::printf("   %-5s %14s %16s %10s\n", "run", "alone", "with --record", "more");
  double a = 0, r = 0;
  perCycle(&a, &r);  // the history file exists from here on, as it does for users
  double alone = 0, recorded = 0;
  for (int run = 1; run <= runs; ++run) {
    if (!perCycle(&a, &r)) {
      std::printf("   %-5d (did not run)\n", run);
      return 1;
    }
    alone += a;
    recorded += r;
    std::printf("   %-5d %11.0f us %13.0f us %9.1f %%\n", run, a * 1e6, r * 1e6,
                (r - a) / a * 100.0);
  }
  std::printf("   %-5s %11.0f us %13.0f us %9.1f %%   goal: at most 10 %% more\n", "mean",
              alone / runs * 1e6, recorded / runs * 1e6, (recorded - alone) / alone * 100.0);
  return 0;
}

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  int cycles = 180;
  int runs = 2;
  const QStringList args = app.arguments();
  for (int i = 1; i + 1 < args.size(); ++i) {
    if (args[i] == QLatin1String("--cycles")) cycles = std::max(2, args[i + 1].toInt());
    if (args[i] == QLatin1String("--runs")) runs = std::max(1, args[i + 1].toInt());
  }
  if (!args.contains(QStringLiteral("--scripted"))) {
    const int rc = labSideBySide(cycles, runs);
    if (rc != 0 || args.contains(QStringLiteral("--lab"))) return rc;
  }
  QTemporaryDir dir;
  if (!dir.isValid()) return 1;
  struct Pace {
    qint32 intervalMs;
    qint32 cycles;
  };
  std::printf("\n2. %d hops, scripted path (nothing sent); CPU of the whole process per cycle\n",
              kHops);
  std::printf("   %-22s %12s %14s %10s\n", "pace", "watch alone", "with recorder", "more");
  int run = 0;
  for (const Pace p : {Pace{2, 3000}, Pace{50, 200}}) {
    // Warm-up of the allocator and the caches, then alone and recorded.
    watchCpuPerCycle(100, 2, QString());
    const double alone = watchCpuPerCycle(p.cycles, p.intervalMs, QString());
    const double recorded = watchCpuPerCycle(
        p.cycles, p.intervalMs, dir.filePath(QStringLiteral("history-%1.sqlite").arg(run++)));
    char pace[64];
    std::snprintf(pace, sizeof pace, "%d cycles every %d ms", p.cycles, p.intervalMs);
    std::printf("   %-22s %9.1f us %11.1f us %9.1f %%\n", pace, alone * 1e6, recorded * 1e6,
                (recorded - alone) / alone * 100.0);
  }
  std::printf("   goal: at most 10 %% more CPU per cycle with the recorder\n");
  return 0;
}
