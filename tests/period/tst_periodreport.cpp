// A recorded period's table and verdict, against the live watch's.
//
// A route watch runs over a scripted path (loss on the way, a latency
// rise, a router refusing the probes for a few cycles); every probe it
// settles goes through the real history writer into a temporary file, as
// the recording of a watch does. The period over the whole recording must
// then give the live watch's rows and verdict field by field; a loss burst
// must show inside its period and nowhere outside it; and a period too
// long for the probes is read from the roll-ups, its figures compared with
// figures this test computes one probe at a time.

#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <memory>
#include <optional>

#include "ScriptedPathTransport.h"
#include "history/HistoryDatabase.h"
#include "history/HistoryReader.h"
#include "history/HistoryWriter.h"
#include "names/NameLookup.h"
#include "period/PeriodReport.h"
#include "probe/ProbeCore.h"
#include "recording/WatchRecorder.h"
#include "report/WatchReport.h"
#include "watch/RouteWatch.h"

using namespace sonarello;
using history::ProbeKind;
using Node = ScriptedPathTransport::Node;

namespace {

constexpr qint64 kUs = 1000;
constexpr qint64 kStartMs = 1796083200000;  // on the hour, UTC
const QString kTarget = QStringLiteral("10.0.99.1");
const QString kProhibited = QStringLiteral("Communication administratively prohibited");

// Routers 10.0.h.1 at 100 µs per hop, the target last.
std::vector<Node> path(int hops) {
  std::vector<Node> nodes;
  for (int i = 1; i <= hops; ++i) {
    Node n;
    n.address = net::IpAddress::v4(10, 0, static_cast<uint8_t>(i), 1);
    n.rttNs = 100 * kUs * i;
    nodes.push_back(n);
  }
  nodes.back().address = net::IpAddress::v4(10, 0, 99, 1);
  return nodes;
}

// Records what the watch settles, as the recording of a watch does: each
// probe with its cycle and hop, its fate, round trip and answering node.
// The cycles are given a second each from kStartMs, so that periods can be
// named by cycle.
class Recording final : public QObject, public watch::RouteWatchEvents {
 public:
  explicit Recording(history::HistoryWriter& writer) : writer_(writer) {}
  void begin() {
    history::RecordingStart s;
    s.target = kTarget;
    s.address = kTarget;
    s.transport = QStringLiteral("icmp");
    s.settingsJson = QStringLiteral(R"({"cycles":80,"intervalMs":2,"timeoutMs":40,"maxHops":8})");
    s.startMs = kStartMs;
    id = writer_.begin(s);
  }
  static qint64 sentMs(qint64 cycle) { return kStartMs + cycle * 1000; }

  qint64 id = 0;
  bool over = false;
  std::function<void(qint64)> onSent;
  std::function<void()> onEnded;

 private:
  void cycleSent(qint64 cycle) override {
    if (onSent) onSent(cycle);
  }
  // Each probe as the watch took it, written as a recorder writes it but
  // at a time of the test's own (a second a cycle), so that periods fall
  // on known cycles.
  void probeSettled(qint64 cycle, int hop, const watch::WatchProbe& p) override {
    lastCycle_ = std::max(lastCycle_, cycle);
    const ProbeKind kind = recording::WatchRecorder::kindOf(p.fate);
    const bool answered = p.fate != watch::WatchProbe::Fate::Lost;
    writer_.probeSent(id, hop, cycle, sentMs(cycle));
    writer_.probeSettled(id, hop, cycle, kind,
                         answered ? static_cast<qint32>((p.rttNs + 500) / 1000) : -1,
                         answered ? p.address : QString(), p.reason);
  }
  void ended(const RunEnd&) override {
    over = true;
    writer_.end(id, sentMs(lastCycle_ + 1), QStringLiteral("completed"));
    if (onEnded) onEnded();
  }

  history::HistoryWriter& writer_;
  qint64 lastCycle_ = 0;
};

struct Lab {
  QTemporaryDir dir;
  history::HistoryWriter writer{dir.filePath(QStringLiteral("history.sqlite"))};
  probe::ProbeCore core;
  ScriptedPathTransport* transport = nullptr;
  Recording recording{writer};
  std::unique_ptr<watch::RouteWatch> watch;

  explicit Lab(int hops) {
    auto t = std::make_unique<ScriptedPathTransport>(path(hops));
    transport = t.get();
    core.setTransport(probe::TransportKind::Icmp, std::move(t));
    watch = std::make_unique<watch::RouteWatch>(core, recording);
  }

  // Runs `cycles` cycles to the watch's end, recorded; false when it did
  // not end in time.
  bool run(int cycles) {
    recording.begin();
    watch::WatchSettings s;
    s.cycles = cycles;
    s.intervalMs = 2;
    s.timeoutMs = 40;
    s.packetSize = 32;
    s.maxHops = 8;
    s.names = false;
    // An event loop of its own: QTest's waits sleep between their checks,
    // which would hold the cycles back.
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    recording.onEnded = [&loop] { loop.quit(); };
    watch->start(kTarget, s);
    if (!recording.over) {
      limit.start(30000);
      loop.exec();
    }
    recording.onEnded = nullptr;
    writer.flush();
    return recording.over;
  }

  period::PeriodReport period(qint64 fromMs, qint64 toMs) {
    history::HistoryDatabase db;
    if (!db.open(dir.filePath(QStringLiteral("history.sqlite")))) return {};
    const history::HistoryReader reader(db.handle());
    return period::periodReport(reader, recording.id, fromMs, toMs);
  }
};

void compareFigures(const stats::RoundTripStatistics& a, const stats::RoundTripStatistics& b) {
  QCOMPARE(a.sent(), b.sent());
  QCOMPARE(a.received(), b.received());
  QCOMPARE(a.lost(), b.lost());
  QCOMPARE(a.minimumNs(), b.minimumNs());
  QCOMPARE(a.averageNs(), b.averageNs());
  QCOMPARE(a.maximumNs(), b.maximumNs());
  QCOMPARE(a.stdDevNs(), b.stdDevNs());
  QCOMPARE(a.jitterNs(), b.jitterNs());
}

// The store keeps no refusal's reason yet: a refused row's reason reads
// empty where the live one has its words.
void compareRows(const QList<report::WatchHopRecord>& period,
                 const QList<report::WatchHopRecord>& live) {
  QCOMPARE(period.size(), live.size());
  for (qsizetype i = 0; i < live.size(); ++i) {
    const report::WatchHopRecord& p = period.at(i);
    const report::WatchHopRecord& l = live.at(i);
    QCOMPARE(p.hop, l.hop);
    QCOMPARE(p.nodes.size(), l.nodes.size());
    for (qsizetype n = 0; n < l.nodes.size(); ++n) {
      QCOMPARE(p.nodes.at(n).address, l.nodes.at(n).address);
      QCOMPARE(p.nodes.at(n).name, l.nodes.at(n).name);
      QCOMPARE(p.nodes.at(n).received, l.nodes.at(n).received);
    }
    compareFigures(p.figures, l.figures);
    QCOMPARE(p.lastNs, l.lastNs);
    QCOMPARE(p.ownLoss, l.ownLoss);
    QCOMPARE(p.latest, l.latest);
    QCOMPARE(p.refusals, l.refusals);
    QCOMPARE(p.refused, l.refused);
  }
}

}  // namespace

class TestPeriodReport : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Loss from hop 3 on (hop 2 drops a fifth of what it forwards), latency
  // rising at hop 3, and hop 3 refusing the probes for cycles 31..33.
  void wholeRecordingIsTheLiveWatch() {
    Lab lab(4);
    lab.transport->path()[1].forward = {5, 1};
    lab.transport->path()[2].rttNs = 5000 * kUs;
    lab.transport->path()[3].rttNs = 5100 * kUs;
    lab.recording.onSent = [&lab](qint64 cycle) {
      if (cycle == 30) lab.transport->path()[2].refuses = kProhibited;
      if (cycle == 33) lab.transport->path()[2].refuses.clear();
    };
    QVERIFY(lab.run(80));

    const watch::WatchVerdict liveVerdict = lab.watch->verdict();
    const QList<report::WatchHopRecord> live =
        report::watchHopRecords(lab.watch->table(), liveVerdict);
    const qint64 endMs = Recording::sentMs(81);
    const period::PeriodReport p = lab.period(kStartMs, endMs + 1);
    QVERIFY(p.exact);
    QCOMPARE(p.unsettled, qint64(0));
    QCOMPARE(p.fromMs, kStartMs);
    QCOMPARE(p.toMs, endMs + 1);
    QCOMPARE(p.reached, lab.watch->table().reached());
    QCOMPARE(p.info.kind, report::ReportKind::Watch);
    QCOMPARE(p.info.address, kTarget);
    QCOMPARE(p.info.maxHops, 8);
    compareRows(p.hops, live);
    QVERIFY(std::any_of(live.begin(), live.end(), [](const auto& h) { return h.refusals > 0; }));
    QCOMPARE(p.verdict.text, liveVerdict.text);
    QCOMPARE(p.verdict.pathLossFromHop, liveVerdict.pathLossFromHop);
    QCOMPARE(p.verdict.pathLossByHop, liveVerdict.pathLossByHop);
    QCOMPARE(p.verdict.latencyRiseAtHop, liveVerdict.latencyRiseAtHop);
    QCOMPARE(p.verdict.cycles, lab.watch->table().cyclesCounted());
    QCOMPARE(p.verdict.durationMs, endMs + 1 - kStartMs);
    // What the scenario is about, so that the comparison compares something.
    QCOMPARE(liveVerdict.latencyRiseAtHop.value_or(0), 3);
    QVERIFY(liveVerdict.pathLossFromHop.has_value());
    QVERIFY(p.hops.back().figures.lost() > 0);
  }

  // A fifth of the cycles lost beyond hop 2 in cycles 30..49 only: the loss
  // is inside that period, none before or after it.
  void aLossBurstStaysInItsPeriod() {
    Lab lab(3);
    lab.recording.onSent = [&lab](qint64 cycle) {
      if (cycle == 29) lab.transport->path()[1].forward = {2, 1};
      if (cycle == 49) lab.transport->path()[1].forward = {};
    };
    QVERIFY(lab.run(80));
    const auto targetLoss = [&lab](qint64 fromCycle, qint64 toCycle) {
      const period::PeriodReport p =
          lab.period(Recording::sentMs(fromCycle), Recording::sentMs(toCycle));
      return std::pair{p.hops.isEmpty() ? stats::RoundTripStatistics{} : p.hops.back().figures,
                       p.verdict.cycles};
    };
    const auto [inside, insideCycles] = targetLoss(30, 50);
    QCOMPARE(insideCycles, qint64(20));
    QCOMPARE(inside.lost(), qint64(10));
    QCOMPARE(inside.sent(), qint64(20));
    for (const auto& [from, to] : {std::pair{1, 30}, std::pair{50, 81}}) {
      const auto [outside, cycles] = targetLoss(from, to);
      QCOMPARE(cycles, qint64(to - from));
      QCOMPARE(outside.lost(), qint64(0));
      QCOMPARE(outside.sent(), qint64(to - from));
    }
  }

  // Two hours of a 3-hop watch, a cycle every 10 s, written straight
  // through the writer: longer than a period read from the probes, so its
  // rows come from the roll-ups. Hops 2 and 3 lose every fifth cycle; hop
  // 3 is 20 ms slower.
  void aLongPeriodFromTheRollUps() {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("history.sqlite"));
    constexpr int kHops = 3;
    constexpr qint64 kCycles = 720;
    constexpr qint64 kEveryMs = 10'000;
    std::vector<stats::RoundTripStatistics> expected(kHops);
    std::vector<qint64> last(kHops, -1);
    qint64 id = 0;
    {
      history::HistoryWriter writer(file);
      history::RecordingStart s;
      s.target = QStringLiteral("target.example");
      s.address = kTarget;
      s.transport = QStringLiteral("icmp");
      s.startMs = kStartMs;
      id = writer.begin(s);
      for (qint64 c = 1; c <= kCycles; ++c) {
        for (int hop = 1; hop <= kHops; ++hop) {
          writer.probeSent(id, hop, c, kStartMs + c * kEveryMs);
          stats::RoundTripStatistics& e = expected[size_t(hop - 1)];
          e.addSent();
          if (hop > 1 && c % 5 == 0) {
            writer.probeSettled(id, hop, c, ProbeKind::Lost, -1, QString());
            e.addLoss();
            continue;
          }
          const qint32 rttUs = 1000 * hop + qint32(c % 7) * 10 + (hop == 3 ? 20000 : 0);
          writer.probeSettled(id, hop, c, hop == kHops ? ProbeKind::Reply : ProbeKind::HopReply,
                              rttUs, hop == kHops ? kTarget : QStringLiteral("10.0.%1.1").arg(hop));
          e.addReply(qint64{rttUs} * 1000);
          last[size_t(hop - 1)] = qint64{rttUs} * 1000;
        }
      }
      writer.end(id, kStartMs + (kCycles + 1) * kEveryMs, QStringLiteral("completed"));
      writer.flush();
    }
    history::HistoryDatabase db;
    QVERIFY(db.open(file));
    const history::HistoryReader reader(db.handle());
    const period::PeriodReport p =
        period::periodReport(reader, id, kStartMs, kStartMs + 3 * 3600'000);
    QVERIFY(!p.exact);
    QVERIFY(p.reached);
    QCOMPARE(p.hops.size(), qsizetype(kHops));
    std::vector<watch::VerdictHop> input;
    for (int hop = 1; hop <= kHops; ++hop) {
      const report::WatchHopRecord& h = p.hops.at(hop - 1);
      QCOMPARE(h.hop, hop);
      compareFigures(h.figures, expected[size_t(hop - 1)]);
      QCOMPARE(h.lastNs, last[size_t(hop - 1)]);
      QCOMPARE(h.nodes.size(), qsizetype(1));
      const QString address = hop == kHops ? kTarget : QStringLiteral("10.0.%1.1").arg(hop);
      QCOMPARE(h.nodes.front().address, address);
      input.push_back({hop, expected[size_t(hop - 1)], address, {}, false, {}});
    }
    QCOMPARE(p.verdict.cycles, kCycles);
    QCOMPARE(p.verdict.durationMs, (kCycles + 1) * kEveryMs + 1);
    QCOMPARE(p.verdict.pathLossFromHop.value_or(0), 2);
    QCOMPARE(p.verdict.latencyRiseAtHop.value_or(0), 3);
    QCOMPARE(p.verdict.text, watch::watchVerdict(input, kCycles, true, true).text);
  }
};

QTEST_GUILESS_MAIN(TestPeriodReport)
#include "tst_periodreport.moc"
