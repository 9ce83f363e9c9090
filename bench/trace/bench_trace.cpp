// Trace route figures through the real window code, beside traceroute and mtr
// on the same namespace path (client - r1 - r2 - r3 - target):
//   1. a whole trace to the target: median time, and its ratio to
//      `traceroute -I -n` and `mtr -n --report -c 3`;
//   2. all 255 hops towards an address that r3 silently drops.
// Goals: a reachable trace within 2x of traceroute -I -n; the 255-hop silent
// case in under 30 s.
//
// Needs root (network namespaces); prints why and does nothing otherwise.
// Sends only inside the namespaces it builds and removes.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <algorithm>
#include <cstdio>
#include <vector>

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
  const auto r = fx.runInside(
      QStringLiteral("client"), QStringLiteral(TRACE_WINDOW_PROBE_PATH),
      {QStringLiteral("host=") + host, QStringLiteral("repeat=%1").arg(repeat)}, false, 600000);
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

void printPane(const QString& pane) {
  for (const QString& line : pane.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
    std::printf("    | %s\n", qPrintable(line));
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
  const WindowTraces w = timeWindow(fx, target, kRuns);
  const double windowFirst = w.traceMs.empty() ? -1 : w.traceMs.front();
  const double windowMedian = median(w.traceMs);
  std::printf(
      "  window trace (click to end text):      %8.2f ms  (first, with cold name lookups: %.2f "
      "ms)\n",
      windowMedian, windowFirst);
  std::printf(
      "  window probe process, %d traces:        %8.0f ms  (program start, window, traces, exit)\n",
      kRuns, w.processMs);
  printPane(w.lastPane);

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

  std::printf("\n2. All 255 hops towards %s, silently dropped by r3\n", qPrintable(target));
  if (!fx.nft(QStringLiteral("r3"),
              QStringLiteral("table inet snr_bench_drop {\n"
                             "  chain drop_target {\n"
                             "    type filter hook forward priority 0; policy accept;\n"
                             "    ip daddr %1 drop\n"
                             "  }\n"
                             "}\n")
                  .arg(target))) {
    std::printf("  cannot install the drop rule in r3\n");
    return 1;
  }
  const WindowTraces silent = timeWindow(fx, target, 1);
  std::printf(
      "  window trace, 255 hops:                %8.0f ms  (goal: under 30000 ms; ended at hop "
      "%d)\n",
      silent.traceMs.empty() ? -1.0 : silent.traceMs.front(), silent.lastHop);
  printPane(silent.lastPane);
  return 0;
}
