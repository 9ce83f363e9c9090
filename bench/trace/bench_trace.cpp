// Trace route figures through the real window code, beside traceroute and mtr
// on the same namespace path (client - r1 - r2 - r3 - target):
//   1. a whole trace to the target: median time, and its ratio to
//      `traceroute -I -n` and `mtr -n --report -c 3`;
//   2. all 255 hops towards an address that r3 silently drops, with the
//      routers' ICMP rate limits off and at the system's defaults;
//   3. an address whose route r2 rejects (ICMP unreachable), IPv4 and IPv6;
//   4. the target behind r2 while r2 ignores echo requests (it still
//      answers the hop probes);
//   5. the nodes' names: from the client's hosts file, from a name server
//      that answers each reverse query after 300 ms, and from one that
//      never answers, each beside `traceroute -I` (which looks names up)
//      and `traceroute -I -n`;
//   6. r2 silent in the middle of the path (it drops the time-exceeded
//      messages it would send), its routers with ICMP rate limits off and
//      at the system's defaults, beside the same two.
// 5 and 6 time the report mode (the program's whole run, start to exit)
// and the window's trace (click to end text). Ours runs in both kinds of
// ICMP socket, side by side: raw sockets as root, and datagram sockets as
// nobody without capabilities (the way most users run).
// Goals: a reachable trace within 2x of traceroute -I -n; the 255 silent
// hops in under 3 s; a rejected route in under 1 s; with 300 ms names at
// most 0.5 s; with a name server that never answers at most 1 s more than
// with names from the hosts file; with r2 silent at most 1 s. Each of 3
// and 4 runs on fresh namespaces per tool, so that no run spends another's
// allowance of router errors.
//
// Needs root (network namespaces); prints why and does nothing otherwise.
// Sends only inside the namespaces it builds and removes.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "LabNameServer.h"
#include "NetnsFixture.h"

namespace {

double median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Wall times in ms of `runs` runs of a command inside the client namespace,
// timed in there so that entering the namespace is not counted.
std::vector<double> timeTool(const NetnsFixture& fx, const QString& command, int runs) {
  const QString script = QStringLiteral(
                             "for i in $(seq %1); do s=$(date +%s%N); %2 >/dev/null 2>&1; "
                             "e=$(date +%s%N); echo $(( (e - s) / 1000 )); done")
                             .arg(runs)
                             .arg(command);
  QString out;
  fx.exec(QStringLiteral("client"), {QStringLiteral("bash"), QStringLiteral("-c"), script}, &out,
          nullptr, 600000);
  std::vector<double> ms;
  for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
    ms.push_back(line.toDouble() / 1000.0);
  return ms;
}

struct WindowTraces {
  std::vector<double> traceMs;  // click to end text, per trace
  double processMs = -1;        // the probe program, start to exit
  QString lastPane;
  int lastHop = -1;
};

WindowTraces timeWindow(const NetnsFixture& fx, const QString& host, int repeat) {
  WindowTraces w;
  QElapsedTimer t;
  t.start();
  const auto r = fx.runProbing(
      QStringLiteral("client"), QStringLiteral(TRACE_WINDOW_PROBE_PATH),
      {QStringLiteral("host=") + host, QStringLiteral("repeat=%1").arg(repeat)}, 600000);
  w.processMs = t.elapsed();
  for (const QString& line : r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    const QStringList f = line.split(QLatin1Char('\t'));
    if (f.value(0) != QLatin1String("trace")) continue;
    for (const QString& field : f) {
      if (field.startsWith(QLatin1String("us=")))
        w.traceMs.push_back(field.mid(3).toDouble() / 1000.0);
      else if (field.startsWith(QLatin1String("hop=")))
        w.lastHop = field.mid(4).toInt();
      else if (field.startsWith(QLatin1String("pane=")))
        w.lastPane = QString::fromUtf8(QByteArray::fromPercentEncoding(field.mid(5).toLatin1()));
    }
  }
  if (w.traceMs.empty())
    std::printf("  window probe failed (%d): %s %s\n", r.exitCode, qPrintable(r.out),
                qPrintable(r.err));
  return w;
}

using Sockets = NetnsFixture::Sockets;
constexpr Sockets kKinds[] = {Sockets::Raw, Sockets::Datagram};
const char* kindLabel(Sockets kind) {
  return kind == Sockets::Raw ? "raw, root" : "datagram, nobody";
}

int hopLines(const QString& pane) {
  static const QRegularExpression hop(QStringLiteral("^\\d+ +"));
  int n = 0;
  for (const QString& line : pane.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
    if (hop.match(line).hasMatch()) ++n;
  return n;
}

void printPane(const QString& pane) {
  // Long panes (a trace that writes a line per hop) show their ends.
  constexpr int kHead = 8, kTail = 3;
  const QStringList lines = pane.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
  for (int i = 0; i < lines.size(); ++i) {
    if (lines.size() > kHead + kTail + 1 && i == kHead) {
      std::printf("    | ... %lld more lines ...\n",
                  static_cast<long long>(lines.size()) - kHead - kTail);
      i = static_cast<int>(lines.size()) - kTail - 1;
      continue;
    }
    std::printf("    | %s\n", qPrintable(lines[i]));
  }
}

void warm(const NetnsFixture& fx, const QString& address) {
  // First packets on fresh links wait for neighbour resolution.
  const bool v6 = address.contains(QLatin1Char(':'));
  fx.exec(QStringLiteral("client"),
          {QStringLiteral("ping"), v6 ? QStringLiteral("-6") : QStringLiteral("-4"),
           QStringLiteral("-c"), QStringLiteral("2"), QStringLiteral("-i"), QStringLiteral("0.2"),
           QStringLiteral("-W"), QStringLiteral("1"), address});
}

// A fresh chain of three routers set up by `prepare`, or null.
std::unique_ptr<NetnsFixture> freshChain(
    const std::function<bool(const NetnsFixture&)>& prepare = {}) {
  auto fx = std::make_unique<NetnsFixture>();
  QString error;
  if (!fx->build(3, &error)) {
    std::printf("  cannot build the namespaces: %s\n", qPrintable(error));
    return nullptr;
  }
  for (const char* family : {"V4", "V6"}) {
    const auto f = qstrcmp(family, "V4") == 0 ? NetnsFixture::Family::V4 : NetnsFixture::Family::V6;
    warm(*fx, fx->address(QStringLiteral("target"), f));
  }
  if (prepare && !prepare(*fx)) {
    std::printf("  cannot set up the path\n");
    return nullptr;
  }
  return fx;
}

// The window's trace and `traceroute -I -n` towards `host`, each on a chain
// of its own prepared the same way.
void compareOnFreshChains(const char* title, const QString& host,
                          const std::function<bool(const NetnsFixture&)>& prepare,
                          bool haveTraceroute, const char* goal) {
  std::printf("\n%s\n", title);
  for (const Sockets kind : kKinds) {
    auto fx = freshChain(prepare);
    if (!fx || !fx->useSockets(kind)) continue;
    const WindowTraces w = timeWindow(*fx, host, 1);
    if (!w.traceMs.empty())
      std::printf("  window trace (%-16s):     %8.0f ms  (%s; %d hop lines)\n", kindLabel(kind),
                  w.traceMs.front(), goal, hopLines(w.lastPane));
    printPane(w.lastPane);
  }
  if (!haveTraceroute) return;
  if (auto fx = freshChain(prepare)) {
    const bool v6 = host.contains(QLatin1Char(':'));
    const QString cmd =
        QStringLiteral("traceroute %1-I -n %2").arg(v6 ? QStringLiteral("-6 ") : QString(), host);
    QString out;
    fx->exec(QStringLiteral("client"),
             {QStringLiteral("bash"), QStringLiteral("-c"),
              QStringLiteral("s=$(date +%s%N); %1 2>&1; e=$(date +%s%N); "
                             "echo ELAPSED $(( (e - s) / 1000 ))")
                  .arg(cmd)},
             &out, nullptr, 600000);
    double ms = -1;
    QStringList lines;
    for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
      if (line.startsWith(QLatin1String("ELAPSED ")))
        ms = line.mid(8).toDouble() / 1000.0;
      else
        lines << line;
    }
    std::printf("  %s: %8.0f ms\n", qPrintable(cmd), ms);
    for (const QString& line : lines) std::printf("    | %s\n", qPrintable(line));
  }
}

// One command in the client namespace, timed in there: its wall time in ms
// and its output.
std::pair<double, QString> timeOnce(const NetnsFixture& fx, const QString& command) {
  QString out;
  fx.exec(QStringLiteral("client"),
          {QStringLiteral("bash"), QStringLiteral("-c"),
           QStringLiteral("s=$(date +%s%N); %1 2>&1; e=$(date +%s%N); "
                          "echo ELAPSED $(( (e - s) / 1000 ))")
               .arg(command)},
          &out, nullptr, 600000);
  double ms = -1;
  QStringList lines;
  for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    if (line.startsWith(QLatin1String("ELAPSED ")))
      ms = line.mid(8).toDouble() / 1000.0;
    else
      lines << line;
  }
  return {ms, lines.join(QLatin1Char('\n'))};
}

// The report mode's trace, run by the namespace runner with settings of its
// own: median wall time of `runs` runs (each a fresh process: names are
// looked up again), and the last report.
std::pair<double, QString> timeReport(const NetnsFixture& fx, const QString& target, int runs) {
  static QTemporaryDir config;
  NetnsFixture::openToNobody(config.path());
  const QString command =
      QStringLiteral("%1 --netns %2 %3 --config %4 -- %5 --report trace %6")
          .arg(QStringLiteral(RUN_IN_NETNS_PATH), fx.nsName(QStringLiteral("client")),
               fx.probingRunnerArgs().join(QLatin1Char(' ')), config.path(),
               QStringLiteral(SONARELLO_PATH), target);
  std::vector<double> ms;
  QString last;
  for (int i = 0; i < runs; ++i) {
    auto [t, out] = timeOnce(fx, command);
    ms.push_back(t);
    last = out;
  }
  return {median(ms), last};
}

void printLines(const QString& text) {
  for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
    std::printf("    | %s\n", qPrintable(line));
}

// The trace to `target` in report mode and in the window, beside
// `traceroute -I` and `traceroute -I -n`, all on the path as it is now.
void sideBySide(NetnsFixture& fx, const QString& target, int runs, int toolRuns,
                bool haveTraceroute, const char* goal) {
  for (const Sockets kind : kKinds) {
    fx.useSockets(kind);
    std::printf("  %s:\n", kindLabel(kind));
    const auto [reportMs, report] = timeReport(fx, target, runs);
    std::printf("  report mode (whole run), median of %d:  %8.0f ms  (%s)\n", runs, reportMs, goal);
    printLines(report);
    const WindowTraces w = timeWindow(fx, target, 1);
    if (!w.traceMs.empty())
      std::printf("  window trace (click to end text):       %8.0f ms\n", w.traceMs.front());
  }
  fx.useSockets(Sockets::Raw);
  if (!haveTraceroute) return;
  for (const char* options : {"-I", "-I -n"}) {
    std::vector<double> ms;
    QString out;
    for (int i = 0; i < toolRuns; ++i) {
      auto [t, o] =
          timeOnce(fx, QStringLiteral("traceroute %1 %2").arg(QLatin1String(options), target));
      ms.push_back(t);
      out = o;
    }
    std::printf("  traceroute %-6s median of %d:          %8.0f ms\n", options, toolRuns,
                median(ms));
    printLines(out);
  }
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QString why;
  if (!NetnsFixture::available(&why)) {
    std::printf("bench_trace: skipped: %s\n", qPrintable(why));
    return 0;
  }
  const bool haveTraceroute =
      !QStandardPaths::findExecutable(QStringLiteral("traceroute")).isEmpty();
  const bool haveMtr = !QStandardPaths::findExecutable(QStringLiteral("mtr")).isEmpty();

  NetnsFixture fx;
  QString error;
  if (!fx.build(3, &error)) {
    std::printf("bench_trace: cannot build the namespaces: %s\n", qPrintable(error));
    return 1;
  }
  const QString target = fx.address(QStringLiteral("target"), NetnsFixture::Family::V4);
  // First packets on fresh links wait for neighbour resolution: warm them.
  fx.exec(QStringLiteral("client"),
          {QStringLiteral("ping"), QStringLiteral("-c"), QStringLiteral("2"), QStringLiteral("-i"),
           QStringLiteral("0.2"), QStringLiteral("-W"), QStringLiteral("1"), target});

  constexpr int kRuns = 11;
  std::printf("Path: client - r1 - r2 - r3 - %s (veth links, no delay)\n\n", qPrintable(target));

  std::printf("1. Whole trace to the target, %d runs each, medians\n", kRuns);
  double windowFirst = -1, windowMedian = -1;
  for (const Sockets kind : {Sockets::Datagram, Sockets::Raw}) {
    fx.useSockets(kind);
    const WindowTraces w = timeWindow(fx, target, kRuns);
    // The ratios below are the raw row's (the last).
    windowFirst = w.traceMs.empty() ? -1 : w.traceMs.front();
    windowMedian = median(w.traceMs);
    std::printf("  window trace (%-16s):     %8.2f ms  (first, with cold name lookups: %.2f ms)\n",
                kindLabel(kind), windowMedian, windowFirst);
    std::printf(
        "  window probe process, %d traces:        %8.0f ms  (program start, window, traces, "
        "exit)\n",
        kRuns, w.processMs);
    printPane(w.lastPane);
  }

  double tracerouteMedian = -1, mtrMedian = -1;
  if (haveTraceroute) {
    tracerouteMedian = median(timeTool(fx, QStringLiteral("traceroute -I -n ") + target, kRuns));
    std::printf("  traceroute -I -n (process wall time):  %8.2f ms\n", tracerouteMedian);
  } else {
    std::printf("  traceroute: not installed\n");
  }
  if (haveMtr) {
    mtrMedian = median(timeTool(fx, QStringLiteral("mtr -n --report -c 3 ") + target, 3));
    std::printf("  mtr -n --report -c 3 (3 runs):         %8.2f ms\n", mtrMedian);
  } else {
    std::printf("  mtr: not installed\n");
  }
  if (tracerouteMedian > 0 && windowMedian > 0) {
    std::printf("  ratio window / traceroute -I -n:       %8.2f   (goal: at most 2)\n",
                windowMedian / tracerouteMedian);
    std::printf("  the same for the first, cold trace:    %8.2f\n", windowFirst / tracerouteMedian);
  }
  if (mtrMedian > 0 && windowMedian > 0)
    std::printf("  ratio window / mtr --report -c 3:      %8.4f\n", windowMedian / mtrMedian);

  const QString dropTarget = QStringLiteral(
                                 "table inet snr_bench_drop {\n"
                                 "  chain drop_target {\n"
                                 "    type filter hook forward priority 0; policy accept;\n"
                                 "    ip daddr %1 drop\n"
                                 "  }\n"
                                 "}\n")
                                 .arg(target);
  std::printf("\n2. All 255 hops towards %s, silently dropped by r3\n", qPrintable(target));
  if (!fx.nft(QStringLiteral("r3"), dropTarget)) {
    std::printf("  cannot install the drop rule in r3\n");
    return 1;
  }
  for (const Sockets kind : kKinds) {
    fx.useSockets(kind);
    for (const char* node : {"r1", "r2", "r3"})
      fx.setIcmpRateLimits(QString::fromLatin1(node), false);
    const WindowTraces silent = timeWindow(fx, target, 1);
    std::printf(
        "  window trace, 255 hops (%-16s): %8.0f ms  (goal: under 3000 ms; ended at hop "
        "%d, %d hop lines)\n",
        kindLabel(kind), silent.traceMs.empty() ? -1.0 : silent.traceMs.front(), silent.lastHop,
        hopLines(silent.lastPane));
    printPane(silent.lastPane);
    for (const char* node : {"r1", "r2", "r3"})
      fx.setIcmpRateLimits(QString::fromLatin1(node), true);
    const WindowTraces limited = timeWindow(fx, target, 1);
    std::printf(
        "  the same, routers at default limits:   %8.0f ms  (goal: under 3000 ms; %d hop "
        "lines)\n",
        limited.traceMs.empty() ? -1.0 : limited.traceMs.front(), hopLines(limited.lastPane));
  }
  fx.useSockets(Sockets::Raw);
  if (haveTraceroute) {
    const auto ms = timeTool(fx, QStringLiteral("traceroute -I -n -m 30 ") + target, 1);
    std::printf("  traceroute -I -n -m 30 (30 hops):      %8.0f ms\n", ms.empty() ? -1.0 : ms[0]);
  }

  for (const auto f : {NetnsFixture::Family::V4, NetnsFixture::Family::V6}) {
    const bool v4 = f == NetnsFixture::Family::V4;
    compareOnFreshChains(v4 ? "3. A route that r2 rejects, IPv4 (10.77.99.1)"
                            : "3. A route that r2 rejects, IPv6 (fd00:77:0:99::1)",
                         fx.rejectedAddress(f), {}, haveTraceroute, "goal: under 1000 ms");
  }

  compareOnFreshChains(
      "4. The target behind r2, which ignores echo requests (default PingTimeout 6000 ms)", target,
      [](const NetnsFixture& chain) {
        return chain.ignoreEchoRequests(QStringLiteral("r2"), true);
      },
      haveTraceroute, "goal: one PingTimeout for r2's line");

  // 5. Names. The routers' and the target's reverse names, as the hosts
  // file gives them or as the name server does.
  fx.nft(QStringLiteral("r3"), QStringLiteral("delete table inet snr_bench_drop\n"));
  for (const char* node : {"r1", "r2", "r3"})
    fx.setIcmpRateLimits(QString::fromLatin1(node), false);
  std::printf("\n5. The nodes' reverse names (path client - r1 - r2 - r3 - %s)\n",
              qPrintable(target));
  QHash<QString, QString> names;
  QStringList hostLines;
  for (const char* node : {"r1", "r2", "r3", "target"}) {
    const QString address = fx.address(QString::fromLatin1(node), NetnsFixture::Family::V4);
    const QString name = QStringLiteral("%1.lab.sonarello.test").arg(QString::fromLatin1(node));
    names.insert(address, name);
    hostLines << address + QLatin1Char(' ') + name;
  }
  fx.setClientHosts(hostLines);
  std::printf(" a. from the client's hosts file\n");
  sideBySide(fx, target, 5, 5, haveTraceroute, "goal: as before");
  fx.setClientHosts({});
  {
    // Retries as the resolver makes them by default would cost traceroute
    // 10 s a name; two tries of 2 s keep its runs short and still hold a
    // lookup well past the 1 s the trace waits for a name.
    fx.setClientResolver(QStringLiteral("nameserver 127.0.0.1\noptions timeout:2 attempts:2\n"));
    LabNameServer slow(fx, QStringLiteral("client"), names, 300);
    QString why;
    if (!slow.ready(&why)) {
      std::printf("  no name server: %s\n", qPrintable(why));
    } else {
      std::printf(" b. from a name server answering each query after 300 ms\n");
      sideBySide(fx, target, 5, 3, haveTraceroute, "goal: at most 500 ms");
    }
  }
  {
    LabNameServer silentServer(fx, QStringLiteral("client"), names, -1);
    QString why;
    if (!silentServer.ready(&why)) {
      std::printf("  no name server: %s\n", qPrintable(why));
    } else {
      std::printf(" c. from a name server that never answers (timeout:2 attempts:2)\n");
      sideBySide(fx, target, 3, 1, haveTraceroute,
                 "goal: at most 1000 ms more than from the hosts file");
    }
  }
  fx.setClientResolver(QStringLiteral("nameserver 127.0.0.1\noptions timeout:1 attempts:1\n"));

  // 6. r2 silent in the middle, names from the hosts file.
  fx.setClientHosts(hostLines);
  const QString silentR2 = QStringLiteral(
      "table inet snr_bench_silent {\n"
      "  chain out {\n"
      "    type filter hook output priority 0; policy accept;\n"
      "    icmp type time-exceeded drop\n"
      "    icmpv6 type time-exceeded drop\n"
      "  }\n"
      "}\n");
  std::printf("\n6. r2 silent in the middle of the path (it drops its time-exceeded messages)\n");
  if (!fx.nft(QStringLiteral("r2"), silentR2)) {
    std::printf("  cannot silence r2\n");
    return 1;
  }
  for (const bool limits : {false, true}) {
    for (const char* node : {"r1", "r2", "r3"})
      fx.setIcmpRateLimits(QString::fromLatin1(node), limits);
    std::printf(limits ? " b. routers at the system's default ICMP limits\n"
                       : " a. routers without ICMP rate limits\n");
    sideBySide(fx, target, 5, 5, haveTraceroute, "goal: at most 1000 ms");
  }
  return 0;
}
