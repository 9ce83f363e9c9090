// Route watch figures beside mtr, on namespace paths the benchmark builds
// and removes (client - r1 .. rN - target):
//   1. loss per hop with random drops (nftables "numgen random"): r2 drops
//      30 % of its own time-exceeded answers, r3 10 % of what it forwards
//      to the target; `sonarello --report watch` and `mtr -n -r` side by
//      side, 200 cycles each at 10 ms;
//   2. CPU per cycle of the report, for the longest path the lab offers (8
//      routers, 9 hops) and for 30 hops (an address r3 drops silently, so
//      every cycle probes all 30), beside mtr on the same; the share of one
//      core at 1 cycle per second follows;
//   3. memory after 100,000 cycles of 30 hops: the watch's table driven
//      directly with scripted outcomes (random losses, a balanced hop),
//      resident size after 1,000 and after 100,000 cycles; then the driver
//      itself over a scripted transport for 100,000 cycles at the 2 ms
//      floor (about 200 s).
//   4. CPU of the whole process, measured the same way for both tools: the
//      user + system time the kernel accounts to the child process and
//      every process it starts (getrusage of the children, this benchmark
//      being their subreaper, so mtr's packet helper counts too), for
//      `sonarello --report watch` and `mtr -n -r` over the same path,
//      interval, cycles and maximum hops, 3 runs each, side by side. This
//      is the fair figure: section 2's differences of two runs are timed
//      by a shell's `time`, which leaves out a helper process its child
//      does not wait for (mtr's packet helper, on a silent path); the last
//      column shows what that measure sees of mtr;
//   5. the lab cases of outages, path changes and refusals, ours beside
//      mtr (`--cases` alone).
// SONARELLO_BENCH_PROGRAM runs another build of ours in sections 4 and 5.
// Goals: under 1 % of a core at 1 cycle per second for 30 hops; memory
// bounded (no growth between 1,000 and 100,000 cycles). Sections 1 and 2
// run ours in both kinds of ICMP socket: raw sockets as root, and
// datagram sockets as nobody without capabilities (as most users run).
//
// 1 and 2 need root (network namespaces); 3 runs anywhere (--lab leaves it
// out). Sends only
// inside the namespaces it builds and removes.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <random>
#include <utility>

#include <unistd.h>

#include "ChildCpu.h"
#include "NetnsFixture.h"
#include "ScriptedPathTransport.h"
#include "probe/ProbeCore.h"
#include "watch/RouteWatch.h"
#include "watch/WatchTable.h"

namespace {

// User + system CPU seconds of argv run in the client namespace, with
// every process it starts; see ChildCpu.h.
double processCpuSeconds(const NetnsFixture& fx, const QStringList& argv, double* own = nullptr) {
  return childCpuSeconds(fx, QStringLiteral("client"), argv, own);
}

long rssKb() {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  const auto m = QRegularExpression(QStringLiteral("VmRSS:\\s+(\\d+)"))
                     .match(QString::fromLatin1(f.readAll()));
  return m.hasMatch() ? m.captured(1).toLong() : -1;
}

using Sockets = NetnsFixture::Sockets;
constexpr Sockets kKinds[] = {Sockets::Raw, Sockets::Datagram};

// The program as the fixture's kind runs it: as nobody without
// capabilities for datagram sockets.
QString ours(const NetnsFixture& fx) {
  const QString program = QStringLiteral(SONARELLO_PATH);
  if (fx.sockets() == Sockets::Raw) return program;
  return QStringLiteral(
             "setpriv --reuid=nobody --regid=nogroup --clear-groups --inh-caps=-all -- "
             "env XDG_CONFIG_HOME=/tmp ") +
         program;
}

// User + system CPU seconds of a command run inside the client namespace.
double cpuSeconds(const NetnsFixture& fx, const QString& command, QString* output = nullptr) {
  QString out;
  fx.exec(QStringLiteral("client"),
          {QStringLiteral("bash"), QStringLiteral("-c"),
           QStringLiteral("TIMEFORMAT='cpu %3U %3S'; { time %1 >/tmp/bench_watch_out 2>&1; } 2>&1; "
                          "cat /tmp/bench_watch_out")
               .arg(command)},
          &out, nullptr, 600000);
  if (output) *output = out;
  const auto m = QRegularExpression(QStringLiteral("cpu ([0-9.]+) ([0-9.]+)")).match(out);
  return m.hasMatch() ? m.captured(1).toDouble() + m.captured(2).toDouble() : -1;
}

void lossSideBySide(NetnsFixture& fx) {
  std::printf("\n1. Loss per hop, random drops (r2 30 %% own, r3 10 %% forward), 200 cycles\n");
  const QString target = fx.address(QStringLiteral("target"), NetnsFixture::Family::V4);
  fx.nft(QStringLiteral("r2"),
         QStringLiteral("table inet b { chain c { type filter hook output priority 0; "
                        "icmp type time-exceeded numgen random mod 100 < 30 drop; }; }"));
  fx.nft(QStringLiteral("r3"),
         QStringLiteral("table inet b { chain c { type filter hook forward priority 0; ip daddr "
                        "%1 icmp type echo-request numgen random mod 100 < 10 drop; }; }")
             .arg(target));
  QString mine[2], theirs;
  for (const Sockets kind : kKinds) {
    fx.useSockets(kind);
    fx.exec(
        QStringLiteral("client"),
        {QStringLiteral("bash"), QStringLiteral("-c"),
         ours(fx) +
             QStringLiteral(" --report watch %1 -c 200 -i 10 -W 500 --format json").arg(target)},
        &mine[kind == Sockets::Raw ? 0 : 1], nullptr, 120000);
  }
  fx.useSockets(Sockets::Raw);
  const bool haveMtr = !QStandardPaths::findExecutable(QStringLiteral("mtr")).isEmpty();
  if (haveMtr)
    fx.exec(
        QStringLiteral("client"),
        {QStringLiteral("mtr"), QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("-c"),
         QStringLiteral("200"), QStringLiteral("-i"), QStringLiteral("0.01"), target},
        &theirs, nullptr, 120000);
  // mtr's report rows: "  1.|-- 10.77.0.2   0.0%   200 ..."
  QStringList mtrLoss;
  static const QRegularExpression row(QStringLiteral("^\\s*\\d+\\.\\|--\\s+\\S+\\s+([0-9.]+)%"));
  for (const QString& line : theirs.split(QLatin1Char('\n'))) {
    const auto m = row.match(line);
    if (m.hasMatch()) mtrLoss << m.captured(1);
  }
  const QJsonObject raw = QJsonDocument::fromJson(mine[0].toUtf8()).object();
  const QJsonObject dgram = QJsonDocument::fromJson(mine[1].toUtf8()).object();
  const QJsonArray rawHops = raw[QStringLiteral("hops")].toArray();
  const QJsonArray dgramHops = dgram[QStringLiteral("hops")].toArray();
  std::printf(
      "  hop  loss %% raw, root (own)  loss %% datagram, nobody (own)  mtr -n -r loss %%\n");
  for (int i = 0; i < std::max(rawHops.size(), dgramHops.size()); ++i) {
    const QJsonObject r = rawHops[i].toObject();
    const QJsonObject d = dgramHops[i].toObject();
    std::printf("  %3d  %16.1f (%3s)  %24.1f (%3s)  %16s\n", i + 1,
                r[QStringLiteral("loss_percent")].toDouble(-1),
                r[QStringLiteral("own_loss")].toBool() ? "yes" : "no",
                d[QStringLiteral("loss_percent")].toDouble(-1),
                d[QStringLiteral("own_loss")].toBool() ? "yes" : "no",
                i < mtrLoss.size() ? qPrintable(mtrLoss[i]) : (haveMtr ? "-" : "(no mtr)"));
  }
  for (const auto& [label, doc] :
       {std::pair{"raw, root", raw}, std::pair{"datagram, nobody", dgram}})
    std::printf(
        "  verdict (%s): %s\n", label,
        qPrintable(doc[QStringLiteral("verdict")].toObject()[QStringLiteral("text")].toString()));
  for (const char* node : {"r2", "r3"})
    fx.exec(QString::fromLatin1(node),
            {QStringLiteral("nft"), QStringLiteral("delete"), QStringLiteral("table"),
             QStringLiteral("inet"), QStringLiteral("b")});
}

void cpuPerCycle(NetnsFixture& fx, const QString& host, int maxHops, const char* label) {
  const int cycles = 500;
  double perCycleUs[2] = {-1, -1};
  for (const Sockets kind : kKinds) {
    fx.useSockets(kind);
    const QString command = QStringLiteral("%1 --report watch %2 -i 10 -W 300 -m %3 -c ")
                                .arg(ours(fx), host)
                                .arg(maxHops);
    const double one = cpuSeconds(fx, command + QStringLiteral("1"));
    const double many = cpuSeconds(fx, command + QString::number(cycles));
    perCycleUs[kind == Sockets::Raw ? 0 : 1] = (many - one) / (cycles - 1) * 1e6;
  }
  fx.useSockets(Sockets::Raw);
  double mtrUs = -1;
  if (!QStandardPaths::findExecutable(QStringLiteral("mtr")).isEmpty()) {
    const QString mtr =
        QStringLiteral("mtr -n -r -i 0.01 -G 0.3 -m %1 %2 -c ").arg(maxHops).arg(host);
    const double mOne = cpuSeconds(fx, mtr + QStringLiteral("1"));
    const double mMany = cpuSeconds(fx, mtr + QString::number(cycles));
    mtrUs = (mMany - mOne) / (cycles - 1) * 1e6;
  }
  std::printf(
      "  %-34s  raw, root %8.1f us/cycle   datagram, nobody %8.1f us/cycle   mtr: %8.1f "
      "us/cycle\n",
      label, perCycleUs[0], perCycleUs[1], mtrUs);
}

// At the real pace: `cycles` cycles a second apart, CPU over the run's
// wall time, less the CPU of a one-cycle run (start-up and exit).
void cpuAtOnePerSecond(NetnsFixture& fx, const QString& host, int cycles) {
  const QString command = QStringLiteral("%1 --report watch %2 -i 1000 -W 1000 -m 30 -c ")
                              .arg(QStringLiteral(SONARELLO_PATH), host);
  const double one = cpuSeconds(fx, command + QStringLiteral("1"));
  const double many = cpuSeconds(fx, command + QString::number(cycles));
  double mtrShare = -1;
  if (!QStandardPaths::findExecutable(QStringLiteral("mtr")).isEmpty()) {
    const QString mtr = QStringLiteral("mtr -n -r -i 1 -G 1 -m 30 %1 -c ").arg(host);
    const double mOne = cpuSeconds(fx, mtr + QStringLiteral("1"));
    const double mMany = cpuSeconds(fx, mtr + QString::number(cycles));
    mtrShare = (mMany - mOne) / (cycles - 1) * 100;
  }
  std::printf(
      "  30 hops at 1 cycle/s, %d cycles (raw, root): %.3f %% of a core (goal < 1 %%)   mtr: "
      "%.3f %%\n",
      cycles, (many - one) / (cycles - 1) * 100, mtrShare);
}

// Section 4: three whole runs of each tool over the same path, interval,
// cycles and maximum hops; CPU seconds of each process side by side.
void processCpu(NetnsFixture& fx, const QString& host, const char* label) {
  const int cycles = 200;
  const int intervalMs = 50;
  const int maxHops = 30;
  const QStringList watch = {
      QStringLiteral("--report"),  QStringLiteral("watch"),  host,
      QStringLiteral("-c"),        QString::number(cycles),  QStringLiteral("-i"),
      QString::number(intervalMs), QStringLiteral("-W"),     QStringLiteral("300"),
      QStringLiteral("-m"),        QString::number(maxHops), QStringLiteral("-n")};
  const QStringList asNobody = {QStringLiteral("setpriv"),
                                QStringLiteral("--reuid=nobody"),
                                QStringLiteral("--regid=nogroup"),
                                QStringLiteral("--clear-groups"),
                                QStringLiteral("--inh-caps=-all"),
                                QStringLiteral("--"),
                                QStringLiteral("env"),
                                QStringLiteral("XDG_CONFIG_HOME=/tmp")};
  // Another build of the program (an earlier one, to compare) when set.
  const QString program =
      qEnvironmentVariable("SONARELLO_BENCH_PROGRAM", QStringLiteral(SONARELLO_PATH));
  const bool haveMtr = !QStandardPaths::findExecutable(QStringLiteral("mtr")).isEmpty();
  const QStringList mtr = {QStringLiteral("mtr"),
                           QStringLiteral("-n"),
                           QStringLiteral("-r"),
                           QStringLiteral("-c"),
                           QString::number(cycles),
                           QStringLiteral("-i"),
                           QString::number(intervalMs / 1000.0),
                           QStringLiteral("-G"),
                           QStringLiteral("0.3"),
                           QStringLiteral("-m"),
                           QString::number(maxHops),
                           host};
  std::printf("  %s, %d cycles at %d ms, %d hops max\n", label, cycles, intervalMs, maxHops);
  std::printf(
      "    run   sonarello raw, root   sonarello datagram, nobody   mtr -n -r (root)   mtr "
      "without its packet helper\n");
  for (int run = 1; run <= 3; ++run) {
    fx.useSockets(Sockets::Raw);
    const double raw = processCpuSeconds(fx, QStringList{program} + watch);
    fx.useSockets(Sockets::Datagram);
    const double dgram = processCpuSeconds(fx, asNobody + QStringList{program} + watch);
    fx.useSockets(Sockets::Raw);
    double mtrAlone = -1;
    const double theirs = haveMtr ? processCpuSeconds(fx, mtr, &mtrAlone) : -1;
    std::printf("    %3d   %17.3f s   %24.3f s   %14.3f s   %24.3f s\n", run, raw, dgram, theirs,
                mtrAlone);
  }
}

// Section 5: the lab cases of the route watch's rules, ours beside mtr:
// each tool's rows (loss, nodes) and our verdict. A change during a run
// (`during`) is made `atMs` after the tool starts and undone after
// `forMs` (0: never).
struct LabCase {
  const char* label;
  QString host;  // "host" or "host:port"
  int cycles;
  std::function<void()> before, during, undo, after;
  int atMs = 0;
  int forMs = 0;
};

QString runCase(NetnsFixture& fx, const LabCase& c, const QStringList& argv) {
  if (c.before) c.before();
  QString out;
  auto run = std::async(std::launch::async,
                        [&] { fx.exec(QStringLiteral("client"), argv, &out, nullptr, 300000); });
  if (c.during) {
    QThread::msleep(static_cast<unsigned long>(c.atMs));
    c.during();
    if (c.forMs > 0) {
      QThread::msleep(static_cast<unsigned long>(c.forMs));
      if (c.undo) c.undo();
    }
  }
  run.get();
  if (c.after) c.after();
  return out;
}

void labCasesBesideMtr(NetnsFixture& fx) {
  std::printf("\n5. The lab cases beside mtr (raw sockets, root; -i 100 ms)\n");
  const QString target = fx.address(QStringLiteral("target"), NetnsFixture::Family::V4);
  const auto nft = [&fx](const char* node, const QString& chain, const QString& rule) {
    return [&fx, node, chain, rule] {
      fx.nft(QString::fromLatin1(node),
             QStringLiteral("table inet bc { chain c { type filter hook %1 priority 0; "
                            "policy accept; %2; }; }")
                 .arg(chain, rule));
    };
  };
  const auto unNft = [&fx](const char* node) {
    return [&fx, node] {
      fx.exec(QString::fromLatin1(node),
              {QStringLiteral("nft"), QStringLiteral("delete"), QStringLiteral("table"),
               QStringLiteral("inet"), QStringLiteral("bc")});
    };
  };
  const auto r3Address = [&fx, target](const char* what) {
    return [&fx, target, what] {
      fx.exec(QStringLiteral("r3"),
              {QStringLiteral("ip"), QStringLiteral("addr"), QString::fromLatin1(what),
               target + QStringLiteral("/32"), QStringLiteral("dev"), QStringLiteral("lo")});
    };
  };
  std::vector<LabCase> cases;
  // The path gets longer: the target's address leaves r3 (it answered at
  // hop 3), and r3 is silent about the probes that expire there.
  cases.push_back({"a longer path, a silent router before the target (40 cycles, -W 2000)",
                   target,
                   40,
                   [=] {
                     nft("r3", QStringLiteral("output"),
                         QStringLiteral("icmp type time-exceeded drop"))();
                     r3Address("add")();
                   },
                   r3Address("del"),
                   {},
                   unNft("r3"),
                   1500,
                   0});
  cases.push_back(
      {"the target silent for 10 s, then back (150 cycles, -W 2000)",
       target,
       150,
       {},
       nft("target", QStringLiteral("input"), QStringLiteral("icmp type echo-request drop")),
       unNft("target"),
       {},
       2000,
       10000});
  // Its link down instead: r3 cannot find it and says "host unreachable"
  // (after its neighbour lookups give up) until it is back.
  cases.push_back({"the target's link down for 10 s, then back (150 cycles, -W 2000)",
                   target,
                   150,
                   {},
                   [&fx] { fx.setTargetLinkUp(false); },
                   [&fx] { fx.setTargetLinkUp(true); },
                   {},
                   2000,
                   10000});
  cases.push_back({"the target prohibits echo (20 cycles)",
                   target,
                   20,
                   nft("target", QStringLiteral("input"),
                       QStringLiteral("icmp type echo-request reject with icmp type "
                                      "admin-prohibited")),
                   {},
                   {},
                   unNft("target")});
  cases.push_back(
      {"r1 rejects the route (20 cycles)",
       target,
       20,
       nft("r1", QStringLiteral("forward"),
           QStringLiteral("ip daddr %1 reject with icmp type host-unreachable").arg(target)),
       {},
       {},
       unNft("r1")});
  cases.push_back({"TCP to port 8080, the target's port unreachable (20 cycles)",
                   target + QStringLiteral(":8080"),
                   20,
                   nft("target", QStringLiteral("input"),
                       QStringLiteral("tcp dport 8080 reject with icmp type port-unreachable")),
                   {},
                   {},
                   unNft("target")});
  const bool haveMtr = !QStandardPaths::findExecutable(QStringLiteral("mtr")).isEmpty();
  fx.useSockets(Sockets::Raw);
  for (const LabCase& c : cases) {
    std::printf("\n  %s\n", c.label);
    // A change mid-run: a timeout of 20 cycles, so that what the watch
    // does before its lost probes time out shows.
    const QString timeout = c.atMs > 0 ? QStringLiteral("2000") : QStringLiteral("500");
    const QString ours =
        runCase(fx, c,
                {qEnvironmentVariable("SONARELLO_BENCH_PROGRAM", QStringLiteral(SONARELLO_PATH)),
                 QStringLiteral("--report"), QStringLiteral("watch"), c.host, QStringLiteral("-c"),
                 QString::number(c.cycles), QStringLiteral("-i"), QStringLiteral("100"),
                 QStringLiteral("-W"), timeout, QStringLiteral("-m"), QStringLiteral("10"),
                 QStringLiteral("-n"), QStringLiteral("--format"), QStringLiteral("json")});
    const QJsonObject doc = QJsonDocument::fromJson(ours.toUtf8()).object();
    std::printf("    sonarello: hop  loss %%  sent  nodes\n");
    for (const QJsonValue& h : doc[QStringLiteral("hops")].toArray()) {
      QStringList nodes;
      for (const QJsonValue& n : h[QStringLiteral("nodes")].toArray())
        nodes << n[QStringLiteral("address")].toString();
      std::printf(
          "               %3d  %6.1f  %4d  %s%s\n", h[QStringLiteral("hop")].toInt(),
          h[QStringLiteral("loss_percent")].toDouble(), h[QStringLiteral("sent")].toInt(),
          nodes.isEmpty() ? "???" : qPrintable(nodes.join(QLatin1Char(' '))),
          h[QStringLiteral("refusals")].toInt() > 0
              ? qPrintable(
                    QStringLiteral("  (refused: %1)").arg(h[QStringLiteral("refused")].toString()))
              : "");
    }
    std::printf(
        "    verdict: %s\n",
        qPrintable(doc[QStringLiteral("verdict")].toObject()[QStringLiteral("text")].toString()));
    if (!haveMtr) continue;
    QStringList mtr = {QStringLiteral("mtr"), QStringLiteral("-n"),      QStringLiteral("-r"),
                       QStringLiteral("-c"),  QString::number(c.cycles), QStringLiteral("-i"),
                       QStringLiteral("0.1"), QStringLiteral("-m"),      QStringLiteral("10")};
    if (c.host.contains(QLatin1Char(':')))
      mtr << QStringLiteral("-T") << QStringLiteral("-P") << c.host.section(QLatin1Char(':'), 1)
          << c.host.section(QLatin1Char(':'), 0, 0);
    else
      mtr << c.host;
    const QString theirs = runCase(fx, c, mtr);
    std::printf("    mtr -n -r:\n");
    for (const QString& line : theirs.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
      if (line.contains(QLatin1String("|--")))
        std::printf("      %s\n", qPrintable(line.simplified()));
  }
}

void memory() {
  std::printf("\n3. Memory, 30 hops, scripted outcomes\n");
  using sonarello::watch::WatchProbe;
  sonarello::watch::WatchTable table(30);
  std::mt19937 rng(22);
  const long before = rssKb();
  long after1k = 0;
  for (int c = 1; c <= 100000; ++c) {
    const qint64 cycle = table.beginCycle(30);
    for (int h = 1; h <= 30; ++h) {
      WatchProbe p;
      if (rng() % 10 == 0) {
        p.fate = WatchProbe::Fate::Lost;
      } else {
        p.fate = WatchProbe::Fate::Node;
        // Hop 7 balances over 4 nodes.
        const int n = h == 7 ? static_cast<int>(rng() % 4) : 0;
        p.from = net::IpAddress::v4(10, 0, static_cast<uint8_t>(h), static_cast<uint8_t>(n + 1));
        p.address = QStringLiteral("10.0.%1.%2").arg(h).arg(n + 1);
        p.rttNs = 1'000'000 + static_cast<qint64>(rng() % 100'000);
      }
      table.settle(cycle, h, p);
    }
    if (c == 1000) after1k = rssKb();
  }
  const long after100k = rssKb();
  std::printf(
      "  table: RSS %ld kB before, %ld kB after 1,000 cycles, %ld kB after 100,000 "
      "(rows %zu, cycles open %lld)\n",
      before, after1k, after100k, table.rows().size(), static_cast<long long>(table.cyclesOpen()));
  std::printf("  per hop: %zu bytes of state plus at most %d nodes; %d round trips kept\n",
              sizeof(sonarello::watch::WatchHop), sonarello::watch::WatchHop::kMaxNodes,
              sonarello::watch::WatchHop::kHistory);

  // The driver over a scripted transport: 30 hops that all answer but the
  // target, which is silent (so every cycle probes all 30).
  std::vector<ScriptedPathTransport::Node> path(31);
  for (int i = 0; i < 31; ++i) {
    path[static_cast<size_t>(i)].address = net::IpAddress::v4(10, 1, static_cast<uint8_t>(i), 1);
    path[static_cast<size_t>(i)].own.modulus = 10;
    path[static_cast<size_t>(i)].own.below = i == 30 ? 10 : 1;
  }
  probe::ProbeCore core;
  auto transport = std::make_unique<ScriptedPathTransport>(path);
  core.setTransport(probe::TransportKind::Icmp, std::move(transport));
  struct Events final : sonarello::watch::RouteWatchEvents {
    long at1000 = 0;
    bool over = false;
    void cycleSent(qint64 c) override {
      if (c == 1000) at1000 = rssKb();
    }
    void ended(const sonarello::RunEnd&) override { over = true; }
  } events;
  sonarello::watch::RouteWatch watch(core, events);
  sonarello::watch::WatchSettings s;
  s.cycles = 100000;
  s.intervalMs = 2;
  s.timeoutMs = 20;
  s.maxHops = 30;
  s.names = false;
  QElapsedTimer t;
  t.start();
  watch.start(QStringLiteral("10.1.30.1"), s);
  while (!events.over) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  std::printf(
      "  driver over a scripted transport: RSS %ld kB after 1,000 cycles, %ld kB after "
      "100,000 (%.0f s at the 2 ms floor)\n",
      events.at1000, rssKb(), t.elapsed() / 1000.0);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // --lab: the namespace sections alone; --process: section 4 alone;
  // --cases: section 5 alone.
  const bool casesOnly = app.arguments().contains(QStringLiteral("--cases"));
  const bool processOnly = app.arguments().contains(QStringLiteral("--process")) || casesOnly;
  if (!app.arguments().contains(QStringLiteral("--lab")) && !processOnly) memory();
  QString why;
  if (!NetnsFixture::available(&why)) {
    std::printf("\nlab sections skipped: %s\n", qPrintable(why));
    return 0;
  }
  {
    NetnsFixture fx;
    QString error;
    if (!fx.build(3, &error)) {
      std::printf("lab: %s\n", qPrintable(error));
      return 1;
    }
    fx.exec(QStringLiteral("r3"),
            {QStringLiteral("ip"), QStringLiteral("route"), QStringLiteral("add"),
             QStringLiteral("blackhole"), QStringLiteral("10.77.98.0/24")});
    if (!processOnly) {
      lossSideBySide(fx);
      std::printf("\n2. CPU per cycle (500 cycles at 10 ms, less a 1-cycle run)\n");
      cpuPerCycle(fx, QStringLiteral("10.77.98.1"), 30, "30 hops (silent beyond r2)");
      cpuAtOnePerSecond(fx, QStringLiteral("10.77.98.1"), 20);
    }
    if (!casesOnly) {
      std::printf("\n4. CPU of the whole process (user + system, the process and its helpers)\n");
      processCpu(fx, QStringLiteral("10.77.98.1"), "30 hops max (silent beyond r2)");
    }
    if (!processOnly || casesOnly) labCasesBesideMtr(fx);
  }
  if (casesOnly) return 0;
  {
    NetnsFixture fx;
    QString error;
    if (!fx.build(8, &error)) {
      std::printf("lab: %s\n", qPrintable(error));
      return 1;
    }
    if (!processOnly)
      cpuPerCycle(fx, fx.address(QStringLiteral("target"), NetnsFixture::Family::V4), 30,
                  "9 hops (8 routers, the lab's longest)");
    processCpu(fx, fx.address(QStringLiteral("target"), NetnsFixture::Family::V4),
               "9 hops (8 routers)");
  }
  return 0;
}
