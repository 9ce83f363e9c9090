// The store's round trip: probes go through the real writer (sent, then
// settled a few cycles later, some very late, the last ones never) and the
// reader gives back the probes and each period's per-hop table, compared
// with figures the test computes itself. Then the reader picks the finest
// data that still covers a period once retention has thinned it.

#include <sqlite3.h>

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <tuple>

#include "ExpectedFigures.h"
#include "history/HistoryDatabase.h"
#include "history/HistoryReader.h"
#include "history/HistoryRetention.h"
#include "history/HistoryWriter.h"
#include "history/LatencyHistogram.h"
#include "history/Sqlite.h"

using namespace history;
using historytest::Expected;

namespace {

constexpr qint64 kBase = 1796083200000;  // on the hour, UTC
constexpr qint64 kHour = 3600000;
// The last hop answers as the target, with a Reply. Earlier hops answer with HopReply.
constexpr int kHops = 4;
constexpr int kCycles = 3 * 3600;  // three hours at one cycle a second
// Each cycle settles the probes sent this many cycles before it.
constexpr int kSettleAfter = 3;    // cycles
// This cycle's probes skip the normal settle and are settled 600 cycles later.
constexpr qint64 kLateCycle = 100;

struct Recorded {
  qint64 id = 0;
  // The ids in `truth` are positions in nodeAddresses, not addresses. They are resolved through
  // nodeOf when compared.
  std::vector<StoredProbe> truth;  // final state, by hop then send time
};

QString nodeOf(int hop, qint64 cycle) {
  // Hop 1 switches node every 1200 cycles, or 20 minutes: cycles 0-1199 use .1, cycles 1200-2399
  // use .2, and so on.
  if (hop == 1) return QStringLiteral("10.0.1.%1").arg(1 + (cycle / 1200) % 2);  // a changing path
  return QStringLiteral("10.0.%1.1").arg(hop);
}

// Three hours of a 4-hop watch through the writer.
Recorded record(const QString& path) {
  Recorded out;
  QRandomGenerator random(35);
  std::vector<StoredProbe> probes;  // by cycle, then hop
  for (qint64 c = 0; c < kCycles; ++c) {
    for (int hop = 0; hop < kHops; ++hop) {
      // Within a cycle, each hop is sent 7 ms after the previous one.
      StoredProbe p{hop, c, kBase + c * 1000 + hop * 7, ProbeKind::Pending, -1, -1};
      const quint32 roll = random.bounded(100);
      // About 5% of probes are lost. Hop 2 answers as Unreachable when the roll is 5 to 7, about
      // 3%. Answered RTTs are 1000 × (hop + 1) µs plus up to 60 ms.
      if (roll < 5) {
        p.kind = ProbeKind::Lost;
      } else {
        p.kind = hop == kHops - 1
                     ? ProbeKind::Reply
                     : (hop == 2 && roll < 8 ? ProbeKind::Unreachable : ProbeKind::HopReply);
        p.rttUs = qint32(1000 * (hop + 1) + random.bounded(60000));
        p.node = 0;  // set from the address below
      }
      probes.push_back(p);
    }
  }

  // Here the writer gets its default retention settings.
  HistoryWriter writer(path);
  Q_ASSERT(writer.isRecording());
  RecordingStart start;
  start.target = QStringLiteral("example.net");
  start.name = QStringLiteral("example.net");
  start.address = QStringLiteral("192.0.2.7");
  start.transport = QStringLiteral("icmp");
  start.settingsJson = QStringLiteral(R"({"interval":1000})");
  start.startMs = kBase;
  out.id = writer.begin(start);

  auto settle = [&](const StoredProbe& p) {
    // The node's reason changes halfway: the latest one is kept.
    const QString reason = p.kind != ProbeKind::Unreachable ? QString()
                           : p.cycle < kCycles / 2          ? QStringLiteral("host unreachable")
                                                            : QStringLiteral("prohibited");
    // Lost probes are settled with no address, so they have no node.
    writer.probeSettled(out.id, p.hop, p.cycle, p.kind, p.rttUs,
                        p.kind == ProbeKind::Lost ? QString() : nodeOf(p.hop, p.cycle), reason);
  };
  for (qint64 c = 0; c < kCycles; ++c) {
    for (int hop = 0; hop < kHops; ++hop)
      writer.probeSent(out.id, hop, c, probes[size_t(c * kHops + hop)].sentMs);
    // Settling stops before the last cycle, and the late cycle is skipped here. So cycles 0 to
    // kCycles - 5 settle, except kLateCycle, which settles later.
    if (c >= kSettleAfter && c - kSettleAfter != kLateCycle && c < kCycles - 1) {
      for (int hop = 0; hop < kHops; ++hop)
        settle(probes[size_t((c - kSettleAfter) * kHops + hop)]);
    }
    // Ten minutes late: long after its minute's row left the writer's memory.
    if (c == kLateCycle + 600)
      for (int hop = 0; hop < kHops; ++hop) settle(probes[size_t(kLateCycle * kHops + hop)]);
    // The writer is flushed every ten minutes of cycles, starting at cycle 0.
    if (c % 600 == 0) writer.flush();
  }
  writer.nodeName(out.id, QStringLiteral("10.0.1.1"), QStringLiteral("gw-a.example.net"));
  writer.end(out.id, kBase + kCycles * 1000, QStringLiteral("stopped"));
  writer.flush();
  QTest::qWait(0);

  // The truth: what was settled is settled, the rest is pending.
  const qint64 lastSettled = kCycles - 2 - kSettleAfter;
  for (StoredProbe& p : probes) {
    if (p.cycle > lastSettled) {
      p.kind = ProbeKind::Pending;
      p.rttUs = -1;
      p.node = -1;
    }
  }
  // The stable sort keeps cycle order within each hop, giving the order the reader returns: by
  // hop, then by send time.
  std::stable_sort(probes.begin(), probes.end(),
                   [](const auto& a, const auto& b) { return a.hop < b.hop; });
  out.truth = probes;
  return out;
}

// Selects one hop's probes sent in [from, to), the same half-open period the reader is asked for.
std::vector<StoredProbe> hopIn(const std::vector<StoredProbe>& all, int hop, qint64 from,
                               qint64 to) {
  std::vector<StoredProbe> out;
  for (const auto& p : all)
    if (p.hop == hop && p.sentMs >= from && p.sentMs < to) out.push_back(p);
  return out;
}

// A relative tolerance of 1e-6, or an absolute one for values under 1.
bool near(double a, double b) { return std::fabs(a - b) <= 1e-6 * std::max(1.0, std::fabs(b)); }

// When withUnsettled is false, the unsettled count is not compared.
void compareExact(const HopFigures& f, const Expected& e, bool withUnsettled) {
  QCOMPARE(f.sent, e.sent);
  QCOMPARE(f.lost, e.lost);
  if (withUnsettled) QCOMPARE(f.unsettled, e.unsettled);
  QCOMPARE(f.answered, e.answered);
  QCOMPARE(f.minUs, e.minUs);
  QCOMPARE(f.maxUs, e.maxUs);
  QCOMPARE(f.lastUs, e.lastUs);
  QVERIFY2(near(f.avgUs, e.avgUs), qPrintable(QString::number(f.avgUs - e.avgUs)));
  QVERIFY2(std::fabs(f.stdDevUs - e.stdDevUs) < 1e-3,
           qPrintable(QString::number(f.stdDevUs - e.stdDevUs)));
  QVERIFY(near(f.jitterUs, e.jitterUs));
  // The loss percentage is taken over all sent probes, unsettled ones included.
  if (e.sent > 0) QVERIFY(near(f.lossPercent, double(e.lost) * 100.0 / double(e.sent)));
}

}  // namespace

class TestHistoryStore : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase();
  void recordingReadsBack();
  void probesReadBackAsWritten();
  void periodTableFromProbes_data();
  void periodTableFromProbes();
  void periodTableFromRollUps_data();
  void periodTableFromRollUps();
  void nodesSeenPerHop();
  void finestCoveringDataIsPicked_data();
  void finestCoveringDataIsPicked();
  void longPeriodFromPiecesIsExact_data();
  void longPeriodFromPiecesIsExact();
  void rollUpsOwedAtACrashAreRebuilt();

 private:
  QString snapshot(const QString& name);
  QTemporaryDir dir_;
  QString path_;
  Recorded recorded_;
  // One connection shared by the read-only tests. Tests that change data work on snapshots.
  HistoryDatabase db_;
};

void TestHistoryStore::initTestCase() {
  QVERIFY(dir_.isValid());
  path_ = dir_.filePath(QStringLiteral("history.sqlite"));
  recorded_ = record(path_);
  QVERIFY(recorded_.id > 0);
  QVERIFY(db_.open(path_));
  QVERIFY2(db_.message().isEmpty(), qPrintable(db_.message()));
}

void TestHistoryStore::recordingReadsBack() {
  const auto list = HistoryReader(db_.handle()).recordings();
  QCOMPARE(list.size(), size_t(1));
  const Recording& r = list.front();
  QCOMPARE(r.id, recorded_.id);
  QCOMPARE(r.start.target, QStringLiteral("example.net"));
  QCOMPARE(r.start.address, QStringLiteral("192.0.2.7"));
  QCOMPARE(r.start.transport, QStringLiteral("icmp"));
  QCOMPARE(r.start.settingsJson, QStringLiteral(R"({"interval":1000})"));
  QCOMPARE(r.start.startMs, kBase);
  // The recording has ended, so the optional end time must be present. -1 would show it was
  // missing.
  QCOMPARE(r.endMs.value_or(-1), kBase + kCycles * 1000);
  QCOMPARE(r.howEnded, QStringLiteral("stopped"));
}

void TestHistoryStore::probesReadBackAsWritten() {
  HistoryReader reader(db_.handle());
  // A four-hour window takes in every probe of the three-hour recording.
  const auto probes = reader.probes(recorded_.id, kBase, kBase + 4 * kHour);
  const auto nodes = reader.nodeAddresses(recorded_.id);
  QCOMPARE(probes.size(), recorded_.truth.size());
  for (size_t i = 0; i < probes.size(); ++i) {
    const StoredProbe& got = probes[i];
    const StoredProbe& want = recorded_.truth[i];
    QCOMPARE(got.hop, want.hop);
    QCOMPARE(got.cycle, want.cycle);
    QCOMPARE(got.sentMs, want.sentMs);
    QCOMPARE(got.kind, want.kind);
    QCOMPARE(got.rttUs, want.rttUs);
    if (want.node < 0) {
      QCOMPARE(got.node, -1);
    } else {
      QVERIFY(got.node >= 0 && size_t(got.node) < nodes.size());
      // A node id indexes nodeAddresses. Because hop 1's node changes with the cycle, the address
      // is compared per probe.
      QCOMPARE(nodes[size_t(got.node)], nodeOf(want.hop, want.cycle));
    }
  }
}

void TestHistoryStore::periodTableFromProbes_data() {
  QTest::addColumn<qint64>("from");
  QTest::addColumn<qint64>("to");
  QTest::newRow("the whole recording") << kBase << kBase + 3 * kHour;
  // The "ragged" row's edges fall off minute boundaries. The "unsettled" row covers the pending
  // last cycles. The "late settle" row covers cycles 90 to 109, which include kLateCycle.
  QTest::newRow("a ragged period") << kBase + 123457 << kBase + 4000001;
  QTest::newRow("the last seconds, unsettled") << kBase + 3 * kHour - 10000 << kBase + 3 * kHour;
  QTest::newRow("around the very late settle") << kBase + 90000 << kBase + 110000;
}

void TestHistoryStore::periodTableFromProbes() {
  QFETCH(qint64, from);
  QFETCH(qint64, to);
  HistoryReader reader(db_.handle());
  // With an exact span of four hours, every row here is read from probes, as the source check
  // confirms.
  reader.setExactSpanMs(4 * kHour);
  const auto table = reader.hopFigures(recorded_.id, from, to);
  QCOMPARE(table.size(), size_t(kHops));
  for (int hop = 0; hop < kHops; ++hop) {
    const HopFigures& f = table[size_t(hop)];
    QCOMPARE(f.hop, hop);
    QCOMPARE(f.source, HopFigures::Source::Probes);
    const Expected e = historytest::expectedOf(hopIn(recorded_.truth, hop, from, to));
    compareExact(f, e, true);
    // Percentiles are exact unless nothing answered.
    QVERIFY(f.exactPercentiles || e.answered == 0);
    QCOMPARE(f.p50Us, e.p50Us);
    QCOMPARE(f.p90Us, e.p90Us);
    QCOMPARE(f.p99Us, e.p99Us);
  }
}

void TestHistoryStore::periodTableFromRollUps_data() {
  QTest::addColumn<int>("source");
  QTest::addColumn<qint64>("from");
  QTest::addColumn<qint64>("to");
  // The 5-to-65-minute row and the first-three-minutes row lie on minute edges. The second of
  // these includes minute 1, which holds the late-settled cycle 100.
  QTest::newRow("an hour of minutes")
      << int(HopFigures::Source::MinuteRollUps) << kBase + 5 * 60000 << kBase + 65 * 60000;
  QTest::newRow("the minutes of the late settle")
      << int(HopFigures::Source::MinuteRollUps) << kBase << kBase + 3 * 60000;
  QTest::newRow("two hours") << int(HopFigures::Source::HourRollUps) << kBase + kHour
                             << kBase + 3 * kHour;
  QTest::newRow("all hours") << int(HopFigures::Source::HourRollUps) << kBase << kBase + 3 * kHour;
}

// Roll-ups give the figures of their probes; their percentiles lie in the
// exact one's histogram bucket.
void TestHistoryStore::periodTableFromRollUps() {
  QFETCH(int, source);
  QFETCH(qint64, from);
  QFETCH(qint64, to);
  // hopFiguresFrom reads the named source instead of choosing one.
  const auto table = HistoryReader(db_.handle())
                         .hopFiguresFrom(HopFigures::Source(source), recorded_.id, from, to);
  QCOMPARE(table.size(), size_t(kHops));
  for (int hop = 0; hop < kHops; ++hop) {
    const HopFigures& f = table[size_t(hop)];
    QCOMPARE(f.source, HopFigures::Source(source));
    const Expected e = historytest::expectedOf(hopIn(recorded_.truth, hop, from, to));
    compareExact(f, e, true);
    QVERIFY(!f.exactPercentiles);
    // Every RTT here is under 64 ms, so the exact value's bucket has a finite upper edge.
    for (auto [approx, exact] : {std::pair{f.p50Us, e.p50Us}, std::pair{f.p99Us, e.p99Us}}) {
      const int b = LatencyHistogram::bucketOf(qint64(exact));
      QVERIFY2(approx >= double(LatencyHistogram::lowerEdgeUs(b)) &&
                   approx <= double(LatencyHistogram::upperEdgeUs(b)),
               qPrintable(QStringLiteral("%1 vs %2").arg(approx).arg(exact)));
    }
  }
}

void TestHistoryStore::nodesSeenPerHop() {
  HistoryReader reader(db_.handle());
  const auto nodes = reader.nodeAddresses(recorded_.id);
  const auto table = reader.hopFigures(recorded_.id, kBase, kBase + 3 * kHour);
  QCOMPARE(table.size(), size_t(kHops));
  for (int hop = 0; hop < kHops; ++hop) {
    QStringList seen;
    for (int n : table[size_t(hop)].nodes) seen << nodes.at(size_t(n));
    seen.sort();
    // Over all three hours, hop 1 saw both of its path's nodes. Every other hop saw one fixed
    // node.
    const QStringList want =
        hop == 1 ? QStringList{QStringLiteral("10.0.1.1"), QStringLiteral("10.0.1.2")}
                 : QStringList{nodeOf(hop, 0)};
    QCOMPARE(seen, want);
  }
  // The first 20 minutes saw only the path's first node at hop 1.
  const auto early = reader.hopFiguresFrom(HopFigures::Source::MinuteRollUps, recorded_.id, kBase,
                                           kBase + 20 * 60000);
  QCOMPARE(early[1].nodes.size(), size_t(1));
  QCOMPARE(nodes.at(size_t(early[1].nodes[0])), QStringLiteral("10.0.1.1"));
  const auto it = std::find(nodes.begin(), nodes.end(), QStringLiteral("10.0.1.1"));
  QCOMPARE(reader.nodeName(recorded_.id, int(it - nodes.begin())),
           QStringLiteral("gw-a.example.net"));
  // Refusals: the refusing node's latest reason; none for a node that never refused.
  const auto refuser = std::find(nodes.begin(), nodes.end(), nodeOf(2, 0));
  // Hop 2's refusal reason changes at the recording's halfway point, so its latest reason is
  // "prohibited".
  QCOMPARE(reader.nodeRefusal(recorded_.id, int(refuser - nodes.begin())),
           QStringLiteral("prohibited"));
  QCOMPARE(reader.nodeRefusal(recorded_.id, int(it - nodes.begin())), QString());
}

void TestHistoryStore::finestCoveringDataIsPicked_data() {
  QTest::addColumn<qint64>("probesKeptMs");
  QTest::addColumn<qint64>("minutesKeptMs");
  QTest::addColumn<qint64>("from");
  QTest::addColumn<qint64>("to");
  QTest::addColumn<int>("source");  // the coarsest data read
  const qint64 end = kBase + 3 * kHour;
  const int probes = int(HopFigures::Source::Probes);
  const int minutes = int(HopFigures::Source::MinuteRollUps);
  const int hours = int(HopFigures::Source::HourRollUps);
  // Retention runs at the recording's end. "Probes cut" keeps only the last hour of probes, and
  // "minutes cut" keeps only the last two hours of minute roll-ups. The expected source is the
  // coarsest data the period needs.
  QTest::newRow("all kept, an hour: probes")
      << 4 * kHour << 4 * kHour << end - kHour << end << probes;
  QTest::newRow("all kept, longer than an hour: its middle from hours")
      << 4 * kHour << 4 * kHour << kBase << end << hours;
  QTest::newRow("probes cut, period within an hour before the cut: minutes")
      << kHour << 4 * kHour << kBase + 30 * 60000 << kBase + 50 * 60000 << minutes;
  QTest::newRow("probes cut, long period before the cut: its middle from hours")
      << kHour << 4 * kHour << kBase + 30 * 60000 << end << hours;
  QTest::newRow("probes cut, period after the cut: probes")
      << kHour << 4 * kHour << end - 30 * 60000 << end << probes;
  QTest::newRow("probes and minutes cut: hours") << kHour << 2 * kHour << kBase << end << hours;
  QTest::newRow("probes and minutes cut, recent period: probes")
      << kHour << 2 * kHour << end - 60 * 60000 << end << probes;
}

// Whatever data is read, a period on minute edges gives the figures of its
// probes (percentiles aside).
void TestHistoryStore::finestCoveringDataIsPicked() {
  QFETCH(qint64, probesKeptMs);
  QFETCH(qint64, minutesKeptMs);
  QFETCH(qint64, from);
  QFETCH(qint64, to);
  QFETCH(int, source);
  // Each row trims its own copy, leaving the shared file whole for the other tests.
  const QString copy = snapshot(QString::fromLatin1(QTest::currentDataTag()));
  HistoryDatabase db;
  QVERIFY(db.open(copy));
  RetentionSettings settings;
  settings.probesMs = probesKeptMs;
  settings.minuteRollUpsMs = minutesKeptMs;
  QVERIFY(applyRetention(db.handle(), settings, kBase + 3 * kHour).ok);
  const auto table = HistoryReader(db.handle()).hopFigures(recorded_.id, from, to);
  QCOMPARE(table.size(), size_t(kHops));
  for (int hop = 0; hop < kHops; ++hop) {
    QCOMPARE(int(table[size_t(hop)].source), source);
    compareExact(table[size_t(hop)], historytest::expectedOf(hopIn(recorded_.truth, hop, from, to)),
                 true);
  }
}

// A long period is read as probe edges, minute and hour roll-ups: its
// figures are still exactly those of its probes.
void TestHistoryStore::longPeriodFromPiecesIsExact_data() {
  QTest::addColumn<qint64>("from");
  QTest::addColumn<qint64>("to");
  // These rows cover both ends off the edges, a span inside one hour, exact hour edges, and a span
  // inside a single minute.
  QTest::newRow("ragged both ends") << kBase + 123457 << kBase + 2 * kHour + 4321;
  QTest::newRow("within one hour") << kBase + 61001 << kBase + 59 * 60000 + 1;
  QTest::newRow("on hour edges") << kBase + kHour << kBase + 3 * kHour;
  QTest::newRow("within one minute") << kBase + 60500 << kBase + 119999;
}

void TestHistoryStore::longPeriodFromPiecesIsExact() {
  QFETCH(qint64, from);
  QFETCH(qint64, to);
  HistoryReader reader(db_.handle());
  // The span is 0 so that no row qualifies for a single read of its probes, yet the figures must
  // still match the probes exactly.
  reader.setExactSpanMs(0);
  const auto table = reader.hopFigures(recorded_.id, from, to);
  QCOMPARE(table.size(), size_t(kHops));
  for (int hop = 0; hop < kHops; ++hop) {
    const Expected e = historytest::expectedOf(hopIn(recorded_.truth, hop, from, to));
    compareExact(table[size_t(hop)], e, true);
    // Pieced-together percentiles are approximate, so only p50 is checked, and only to lie within
    // the period's RTT range.
    QVERIFY(table[size_t(hop)].p50Us >= double(e.minUs) &&
            table[size_t(hop)].p50Us <= double(e.maxUs));
  }
}

// A copy of the recorded file, on its own.
QString TestHistoryStore::snapshot(const QString& name) {
  const QString copy = dir_.filePath(name + QStringLiteral(".sqlite"));
  {
    HistoryDatabase writerDb;
    if (!writerDb.open(path_)) return {};
    // A truncating checkpoint writes the write-ahead log into the main file and empties the log.
    // Copying the main file alone then captures every committed row.
    sqlite3_wal_checkpoint_v2(writerDb.handle(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr,
                              nullptr);
  }
  QFile::remove(copy);
  // An empty string reports a failed open or copy.
  return QFile::copy(path_, copy) ? copy : QString();
}

// What a killed writer leaves: no end, the last minutes without roll-ups,
// a minute of the last hour (a late settle) and the last hour with stale
// ones. Opening the file rebuilds them from the probes.
void TestHistoryStore::rollUpsOwedAtACrashAreRebuilt() {
  const QString copy = snapshot(QStringLiteral("crashed"));
  QVERIFY(!copy.isEmpty());
  // The index of the recording's last whole minute: its end divided into minutes, minus one.
  const qint64 lastMinute = (kBase + kCycles * 1000) / 60000 - 1;
  {
    // Damaged as a crash leaves it, through a plain connection: opening it
    // as history would repair it at once.
    sqlite3* raw = nullptr;
    QCOMPARE(
        sqlite3_open_v2(QFile::encodeName(copy).constData(), &raw, SQLITE_OPEN_READWRITE, nullptr),
        SQLITE_OK);
    // Closes the plain connection when the block ends, before the file is opened as history.
    const std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close_v2);
    const QByteArray id = QByteArray::number(recorded_.id);
    // The crash damage: the end is cleared, the last two minute roll-ups are deleted, one minute
    // in the last hour moves one probe from sent to lost, and the last hour's sent count is
    // zeroed.
    for (const QByteArray& sql :
         {"UPDATE recording SET end_ms=NULL, how_ended=NULL WHERE id=" + id,
          "DELETE FROM rollup_minute WHERE recording=" + id +
              " AND minute>=" + QByteArray::number(lastMinute - 1),
          "UPDATE rollup_minute SET sent=sent-1, lost=lost+1 WHERE recording=" + id +
              " AND minute=" + QByteArray::number(lastMinute - 40),
          "UPDATE rollup_hour SET sent=0 WHERE recording=" + id +
              " AND hour=" + QByteArray::number(lastMinute / 60)})
      QVERIFY(sqlite::exec(raw, sql.constData()));
    // Read from the roll-ups, the damage shows.
    const auto stale = HistoryReader(raw).hopFiguresFrom(
        HopFigures::Source::MinuteRollUps, recorded_.id, kBase + 2 * kHour, kBase + 3 * kHour);
    QCOMPARE(stale.size(), size_t(kHops));
    // Hop 0's sent count over the last hour must differ from the truth, proving the damage is
    // visible before repair.
    QVERIFY(stale[0].sent !=
            historytest::expectedOf(hopIn(recorded_.truth, 0, kBase + 2 * kHour, kBase + 3 * kHour))
                .sent);
  }
  HistoryDatabase db;
  QVERIFY(db.open(copy));
  HistoryReader reader(db.handle());
  // Both the damaged minute roll-ups and the damaged hour roll-ups must now match the probes.
  for (const auto& [source, from, to] :
       {std::tuple{HopFigures::Source::MinuteRollUps, kBase + 2 * kHour, kBase + 3 * kHour},
        std::tuple{HopFigures::Source::HourRollUps, kBase, kBase + 3 * kHour}}) {
    const auto table = reader.hopFiguresFrom(source, recorded_.id, from, to);
    QCOMPARE(table.size(), size_t(kHops));
    for (int hop = 0; hop < kHops; ++hop)
      compareExact(table[size_t(hop)],
                   historytest::expectedOf(hopIn(recorded_.truth, hop, from, to)), true);
  }
}

QTEST_GUILESS_MAIN(TestHistoryStore)
#include "tst_historystore.moc"
