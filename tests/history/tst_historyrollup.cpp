// Roll-ups, histograms and packed probes as plain values: a series split
// into buckets and merged back gives the figures of the whole series,
// computed independently; the packed form reads back what was packed, and
// a damaged blob reads as a failure.

#include <QRandomGenerator>
#include <QtTest>

#include "ExpectedFigures.h"
#include "history/LatencyHistogram.h"
#include "history/ProbePack.h"
#include "history/RollUp.h"

using namespace history;

// Every test here works on plain values in memory; no database is opened.
class TestHistoryRollUp : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void bucketEdges_data();
  void bucketEdges();
  void mergedBucketsEqualTheWholeSeries_data();
  void mergedBucketsEqualTheWholeSeries();
  void histogramPercentileStaysInItsBucket();
  void histogramEncodingRoundTrips();
  void packedProbesRoundTrip();
  void damagedPackReadsAsFailure_data();
  void damagedPackReadsAsFailure();
};

// These rows put bucket 1's lower edge at 100 µs and bucket 2's edge between 140 and 141 µs. They
// put 3276800 µs, which is 100 µs × 2^15, at the start of bucket 31, the last bucket.
void TestHistoryRollUp::bucketEdges_data() {
  QTest::addColumn<qint64>("rttUs");
  QTest::addColumn<int>("bucket");
  QTest::newRow("zero") << qint64(0) << 0;
  QTest::newRow("just under 100 us") << qint64(99) << 0;
  QTest::newRow("100 us opens bucket 1") << qint64(100) << 1;
  QTest::newRow("141 us still bucket 1") << qint64(140) << 1;
  QTest::newRow("141.4 us rounds to the next edge") << qint64(141) << 2;
  QTest::newRow("1 ms") << qint64(1000) << 7;
  QTest::newRow("10 ms") << qint64(10000) << 14;
  QTest::newRow("100 ms") << qint64(100000) << 20;
  QTest::newRow("3.28 s opens the last") << qint64(3276800) << 31;
  QTest::newRow("a minute stays in the last") << qint64(60000000) << 31;
}

void TestHistoryRollUp::bucketEdges() {
  QFETCH(qint64, rttUs);
  QFETCH(int, bucket);
  QCOMPARE(LatencyHistogram::bucketOf(rttUs), bucket);
  QVERIFY(LatencyHistogram::lowerEdgeUs(bucket) <= rttUs);
  const qint64 upper = LatencyHistogram::upperEdgeUs(bucket);
  // A negative upper edge marks the open-ended last bucket. Any value at or above its lower edge
  // fits in it.
  QVERIFY(upper < 0 || rttUs < upper);
}

void TestHistoryRollUp::mergedBucketsEqualTheWholeSeries_data() {
  QTest::addColumn<int>("probes");
  QTest::addColumn<int>("bucketSize");
  // With 1, every probe is lost. With 2, every other bucket is lost outright. With any other n,
  // every n-th probe is lost.
  QTest::addColumn<int>("lossEvery");  // 0: none
  QTest::addColumn<quint32>("seed");
  QTest::newRow("an hour of minutes") << 3600 << 60 << 17 << 1u;
  QTest::newRow("buckets of one") << 200 << 1 << 3 << 2u;
  QTest::newRow("every probe lost") << 120 << 60 << 1 << 3u;
  QTest::newRow("no loss, uneven buckets") << 1000 << 37 << 0 << 4u;
  QTest::newRow("whole buckets lost between answers") << 600 << 10 << 2 << 5u;
}

void TestHistoryRollUp::mergedBucketsEqualTheWholeSeries() {
  QFETCH(int, probes);
  QFETCH(int, bucketSize);
  QFETCH(int, lossEvery);
  QFETCH(quint32, seed);
  QRandomGenerator random(seed);
  std::vector<StoredProbe> series;
  for (int i = 0; i < probes; ++i) {
    StoredProbe p;
    p.cycle = i;
    // "whole buckets lost": every other bucket lost outright.
    const bool lost = lossEvery == 1 || (lossEvery == 2 ? (i / bucketSize) % 2 == 1
                                                        : lossEvery > 0 && i % lossEvery == 0);
    // Every 11th answered probe is a HopReply, so both answering kinds are mixed. Lost probes
    // carry an RTT of -1 and a node of -1.
    p.kind = lost ? ProbeKind::Lost : (i % 11 == 0 ? ProbeKind::HopReply : ProbeKind::Reply);
    // Answered RTTs run from 500 to 80499 µs.
    p.rttUs = lost ? -1 : qint32(500 + random.bounded(80000));
    p.node = lost ? -1 : int(i % 3);
    series.push_back(p);
  }
  RollUp merged;
  // The last bucket may be short. For example, 1000 probes in buckets of 37 make 27 full buckets
  // and one bucket of a single probe.
  for (int start = 0; start < probes; start += bucketSize) {
    RollUp bucket;
    for (int i = start; i < std::min(probes, start + bucketSize); ++i)
      bucket.add(series[size_t(i)].kind, series[size_t(i)].rttUs, series[size_t(i)].node);
    merged.merge(bucket);
  }
  RollUp whole;
  for (const StoredProbe& p : series) whole.add(p.kind, p.rttUs, p.node);
  // Merging must give exactly the state of adding the whole series at once.
  QVERIFY(merged == whole);

  // The reference figures are computed from the raw series, not through RollUp.
  const historytest::Expected e = historytest::expectedOf(series);
  const HopFigures f = figuresOf(merged);
  QCOMPARE(f.sent, e.sent);
  QCOMPARE(f.lost, e.lost);
  QCOMPARE(f.answered, e.answered);
  QCOMPARE(f.minUs, e.minUs);
  QCOMPARE(f.maxUs, e.maxUs);
  QCOMPARE(f.lastUs, e.lastUs);
  // The mean, deviation and jitter are computed by different arithmetic on each side, so they are
  // compared within a tolerance.
  QVERIFY(std::fabs(f.avgUs - e.avgUs) < 1e-6 * std::max(1.0, e.avgUs));
  QVERIFY(std::fabs(f.stdDevUs - e.stdDevUs) < 1e-3);
  QVERIFY(std::fabs(f.jitterUs - e.jitterUs) < 1e-6 * std::max(1.0, e.jitterUs));
  // The expected nodes are the distinct answering nodes, sorted. When every probe is lost, this is
  // empty.
  std::vector<int> nodes;
  for (const StoredProbe& p : series)
    if (p.node >= 0 && std::find(nodes.begin(), nodes.end(), p.node) == nodes.end())
      nodes.push_back(p.node);
  std::sort(nodes.begin(), nodes.end());
  QCOMPARE(f.nodes, nodes);
}

// A histogram's percentile is never further from the exact one than the
// exact one's bucket is wide.
void TestHistoryRollUp::histogramPercentileStaysInItsBucket() {
  // The fixed seed makes the 50 random rounds the same on every run.
  QRandomGenerator random(7);
  for (int round = 0; round < 50; ++round) {
    std::vector<StoredProbe> series;
    RollUp r;
    const int n = 1 + int(random.bounded(500));
    for (int i = 0; i < n; ++i) {
      const auto rtt = qint32(50 + random.bounded(2000000));
      // Fields: hop 0, cycle i, send time 0, a Reply, the RTT, node 0.
      series.push_back({0, i, 0, ProbeKind::Reply, rtt, 0});
      r.add(ProbeKind::Reply, rtt, 0);
    }
    const historytest::Expected e = historytest::expectedOf(series);
    const HopFigures f = figuresOf(r);
    for (auto [approx, exact] :
         {std::pair{f.p50Us, e.p50Us}, std::pair{f.p90Us, e.p90Us}, std::pair{f.p99Us, e.p99Us}}) {
      // The allowed range is from the lower of the bucket's lower edge and the series minimum, up
      // to the bucket's upper edge. For the open-ended last bucket, the series maximum stands in
      // for the upper edge.
      const int b = LatencyHistogram::bucketOf(qint64(exact));
      const double lo = double(LatencyHistogram::lowerEdgeUs(b));
      const qint64 upper = LatencyHistogram::upperEdgeUs(b);
      const double hi = upper < 0 ? double(e.maxUs) : double(upper);
      QVERIFY2(approx >= std::min(lo, double(e.minUs)) && approx <= hi,
               qPrintable(QStringLiteral("%1 vs %2").arg(approx).arg(exact)));
    }
  }
}

void TestHistoryRollUp::histogramEncodingRoundTrips() {
  LatencyHistogram h;
  // An empty histogram encodes to no bytes, and those bytes still decode to an equal, empty
  // histogram.
  QVERIFY(h.encode().isEmpty());
  LatencyHistogram back;
  QVERIFY(LatencyHistogram::decode(h.encode(), &back));
  QVERIFY(back == h);
  // 99999999 µs lands in the open-ended last bucket. All four values are counted in total().
  for (qint64 rtt : {qint64(5000), qint64(5100), qint64(900000), qint64(99999999)}) h.add(rtt);
  QVERIFY(LatencyHistogram::decode(h.encode(), &back));
  QVERIFY(back == h);
  QCOMPARE(back.total(), qint64(4));
  QVERIFY(!LatencyHistogram::decode(QByteArray("\x1f\x01\x01", 3), &back));  // past the last
}

void TestHistoryRollUp::packedProbesRoundTrip() {
  // These rows cover every kind and both an offset of 0 and the largest offset within a minute,
  // 59999 ms. Pending and lost probes have no RTT or node.
  std::vector<PackedProbe> probes{
      {1000000, 0, ProbeKind::Reply, 12345, 0},         {1000001, 999, ProbeKind::Pending, -1, -1},
      {999999, 59999, ProbeKind::Lost, -1, -1},  // cycles need not rise
      {1000003, 30000, ProbeKind::Unreachable, 7, 300}, {1000004, 30001, ProbeKind::HopReply, 0, 2},
  };
  const QByteArray packed = packProbes(probes);
  std::vector<PackedProbe> back;
  QVERIFY(unpackProbes(packed, &back));
  QCOMPARE(back.size(), probes.size());
  for (size_t i = 0; i < probes.size(); ++i) {
    QCOMPARE(back[i].cycle, probes[i].cycle);
    QCOMPARE(back[i].offsetMs, probes[i].offsetMs);
    QCOMPARE(back[i].kind, probes[i].kind);
    QCOMPARE(back[i].rttUs, probes[i].rttUs);
    QCOMPARE(back[i].node, probes[i].node);
  }
  // A steady minute of answers packs small: what the size goal rests on.
  std::vector<PackedProbe> minute;
  for (int i = 0; i < 60; ++i)
    minute.push_back({5000000 + i, i * 1000, ProbeKind::Reply, 23456, 1});
  // This allows an average of at most 6 bytes per probe.
  QVERIFY(packProbes(minute).size() <= 60 * 6);
}

void TestHistoryRollUp::damagedPackReadsAsFailure_data() {
  QTest::addColumn<QByteArray>("bytes");
  // A valid one-probe pack; dropping its last byte gives the truncated row.
  const QByteArray good = packProbes({{7, 10, ProbeKind::Reply, 70000, 0}});
  QTest::newRow("empty") << QByteArray();
  QTest::newRow("unknown format") << QByteArray("\x02\x0e\x0a\x19", 4);
  QTest::newRow("cut in the round trip") << good.left(good.size() - 1);
  QTest::newRow("offset past the minute") << QByteArray("\x01\x0e\xc0\xa9\x07\x01", 6);
  QTest::newRow("the previous node before any") << QByteArray("\x01\x0e\x0a\x11", 4);
  QTest::newRow("unknown kind") << QByteArray("\x01\x0e\x0a\x07", 4);
  QTest::newRow("endless varint") << QByteArray("\x01\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff",
                                                12);
}

void TestHistoryRollUp::damagedPackReadsAsFailure() {
  QFETCH(QByteArray, bytes);
  std::vector<PackedProbe> out;
  // Each damaged input must be rejected, not read as some other set of probes.
  QVERIFY(!unpackProbes(bytes, &out));
}

QTEST_GUILESS_MAIN(TestHistoryRollUp)
#include "tst_historyrollup.moc"
