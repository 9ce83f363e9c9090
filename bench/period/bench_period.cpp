// A recorded period's hop table and verdict (periodReport) beside its goal
// (not a test): a 30-hop watch at 1 cycle/s recorded through the real
// writer in compressed time (the history bench's path: round trips growing
// with the hop, noise, 1 % loss, a balanced pair of routers at hops
// 11..15), then the last hour (played back from the probes) and the whole
// recording (from the roll-ups) read back. Goal: at most 100 ms each.
// Usage: bench_period [--days N] [--dir DIR]
// Writes only under DIR (a temporary folder by default).

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <random>

#include "history/HistoryDatabase.h"
#include "history/HistoryReader.h"
#include "history/HistoryWriter.h"
#include "period/PeriodReport.h"

using namespace history;

namespace {

constexpr int kHops = 30;
constexpr qint64 kStartMs = 1796083200000;  // on the hour, UTC
const QString kTarget = QStringLiteral("192.0.2.30");

class Watch {
 public:
  explicit Watch(HistoryWriter& writer) : writer_(writer) {
    RecordingStart start;
    start.target = QStringLiteral("bench.example");
    start.address = kTarget;
    start.transport = QStringLiteral("icmp");
    start.settingsJson = QStringLiteral(R"({"cycles":0,"intervalMs":1000,"maxHops":30})");
    start.startMs = kStartMs;
    id_ = writer_.begin(start);
  }

  // Cycle c leaves; cycle c - 1 settles.
  void cycle(qint64 c) {
    const qint64 sent = kStartMs + c * 1000;
    for (int hop = 1; hop <= kHops; ++hop) writer_.probeSent(id_, hop, c, sent);
    if (c == 1) return;
    for (int hop = 1; hop <= kHops; ++hop) {
      if (noise_(random_) < 0.01) {
        writer_.probeSettled(id_, hop, c - 1, ProbeKind::Lost, -1, QString());
        continue;
      }
      const auto rtt = qint32(800 * hop + noise_(random_) * 3000);
      const int variant = hop > 10 && hop <= 15 ? int(c % 2) : 0;
      writer_.probeSettled(
          id_, hop, c - 1, hop == kHops ? ProbeKind::Reply : ProbeKind::HopReply, rtt,
          hop == kHops ? kTarget : QStringLiteral("10.%1.%2.1").arg(hop).arg(variant));
    }
  }

  qint64 id() const { return id_; }

 private:
  HistoryWriter& writer_;
  qint64 id_ = 0;
  std::mt19937 random_{35};
  std::uniform_real_distribution<double> noise_{0.0, 1.0};
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  int days = 7;
  QString dirPath;
  const QStringList args = app.arguments();
  for (int i = 1; i + 1 < args.size(); i += 2) {
    if (args[i] == QLatin1String("--days")) days = args[i + 1].toInt();
    if (args[i] == QLatin1String("--dir")) dirPath = args[i + 1];
  }
  QTemporaryDir temp;
  if (dirPath.isEmpty()) dirPath = temp.path();
  const QString path = dirPath + QStringLiteral("/period.sqlite");
  QFile::remove(path);
  const qint64 cycles = qint64(days) * 24 * 3600;
  qint64 recording = 0;
  {
    QElapsedTimer wall;
    wall.start();
    HistoryWriter writer(path);
    Watch watch(writer);
    recording = watch.id();
    for (qint64 c = 1; c <= cycles + 1; ++c) {
      watch.cycle(c);
      if (c % 60 == 0) writer.flush();
    }
    writer.end(recording, kStartMs + (cycles + 2) * 1000, QStringLiteral("stopped"));
    writer.flush();
    std::printf("Period bench: %d hops, 1 cycle/s, %d days written in %.1f s under %s\n\n", kHops,
                days, double(wall.elapsed()) / 1000, qPrintable(dirPath));
  }

  HistoryDatabase db;
  db.open(path);
  const HistoryReader reader(db.handle());
  const qint64 endMs = kStartMs + (cycles + 1) * 1000;
  struct Case {
    const char* name;
    qint64 fromMs;
  };
  for (const Case& c : {Case{"periodReport, the last hour", endMs - 3'600'000},
                        Case{"periodReport, the whole recording", kStartMs}}) {
    // The best of five: the figure of the code, not of the machine's
    // other load.
    double best = 1e9;
    sonarello::period::PeriodReport p;
    for (int i = 0; i < 5; ++i) {
      QElapsedTimer t;
      t.start();
      p = sonarello::period::periodReport(reader, recording, c.fromMs, endMs);
      best = std::min(best, double(t.nsecsElapsed()) / 1e6);
    }
    std::printf("  %-40s %10.2f ms   goal: <= 100 ms   (%s, %lld cycles, %lld rows)\n", c.name,
                best, p.exact ? "from the probes" : "from the roll-ups",
                static_cast<long long>(p.verdict.cycles), static_cast<long long>(p.hops.size()));
  }
  return 0;
}
