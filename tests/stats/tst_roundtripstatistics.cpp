// The one statistics class against figures computed independently (exact
// rational arithmetic, outside this code), and its rules for requests in
// flight and for values that have none yet.

#include <QtTest>

#include "stats/RoundTripStatistics.h"

using sonarello::stats::kNoValue;
using sonarello::stats::RoundTripStatistics;

class TestRoundTripStatistics : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void figures_data() {
    QTest::addColumn<QList<qint64>>("rtts");
    QTest::addColumn<qint64>("min");
    QTest::addColumn<qint64>("avg");
    QTest::addColumn<qint64>("max");
    QTest::addColumn<qint64>("stdDev");
    QTest::addColumn<qint64>("jitter");
    QTest::newRow("none") << QList<qint64>{} << kNoValue << kNoValue << kNoValue << kNoValue
                          << kNoValue;
    QTest::newRow("one reply: no jitter yet")
        << QList<qint64>{412000} << qint64(412000) << qint64(412000) << qint64(412000) << qint64(0)
        << kNoValue;
    QTest::newRow("a slow one among fast ones")
        << QList<qint64>{398000, 412000, 405000, 1000000} << qint64(398000) << qint64(553750)
        << qint64(1000000) << qint64(257690) << qint64(205333);
    QTest::newRow("equal round trips")
        << QList<qint64>{5000000, 5000000, 5000000, 5000000} << qint64(5000000) << qint64(5000000)
        << qint64(5000000) << qint64(0) << qint64(0);
    QTest::newRow("sub-microsecond") << QList<qint64>{40, 55, 61, 38, 70} << qint64(38)
                                     << qint64(53) << qint64(70) << qint64(12) << qint64(19);
    // Squares of these in ns pass 64 bits.
    QTest::newRow("ten-second round trips")
        << QList<qint64>{10000000000, 9000000000, 12500000000, 10000000001} << qint64(9000000000)
        << qint64(10375000000) << qint64(12500000000) << qint64(1293010054) << qint64(2333333333);
    QTest::newRow("halves round up")
        << QList<qint64>{1, 2} << qint64(1) << qint64(2) << qint64(2) << qint64(1) << qint64(1);
    QTest::newRow("a negative time counts as 0")
        << QList<qint64>{-5, 10} << qint64(0) << qint64(5) << qint64(10) << qint64(5) << qint64(10);
  }

  void figures() {
    QFETCH(QList<qint64>, rtts);
    QFETCH(qint64, min);
    QFETCH(qint64, avg);
    QFETCH(qint64, max);
    QFETCH(qint64, stdDev);
    QFETCH(qint64, jitter);
    RoundTripStatistics s;
    for (qint64 rtt : rtts) {
      s.addSent();
      s.addReply(rtt);
    }
    QCOMPARE(s.received(), qint64(rtts.size()));
    QCOMPARE(s.minimumNs(), min);
    QCOMPARE(s.averageNs(), avg);
    QCOMPARE(s.maximumNs(), max);
    QCOMPARE(s.stdDevNs(), stdDev);
    QCOMPARE(s.jitterNs(), jitter);
  }

  // Totals summed here, apart from the class, give the figures the replies
  // give one by one; a loss among them counts and nothing else moves.
  void fromTotals_data() { figures_data(); }
  void fromTotals() {
    QFETCH(QList<qint64>, rtts);
    QFETCH(qint64, min);
    QFETCH(qint64, avg);
    QFETCH(qint64, max);
    QFETCH(qint64, stdDev);
    QFETCH(qint64, jitter);
    RoundTripStatistics::Totals t;
    t.sent = rtts.size() + 1;
    t.received = rtts.size();
    t.lost = 1;
    for (qsizetype i = 0; i < rtts.size(); ++i) {
      const qint64 x = std::max<qint64>(0, rtts[i]);
      t.minNs = i == 0 ? x : std::min(t.minNs, x);
      t.maxNs = std::max(t.maxNs, x);
      t.sumNs += x;
      t.sumSquaresNs += static_cast<__int128>(x) * x;
      if (i > 0) t.stepsNs += qAbs(x - std::max<qint64>(0, rtts[i - 1]));
      t.lastNs = x;
    }
    const RoundTripStatistics s = RoundTripStatistics::fromTotals(t);
    QCOMPARE(s.sent(), qint64(rtts.size() + 1));
    QCOMPARE(s.received(), qint64(rtts.size()));
    QCOMPARE(s.lost(), qint64(1));
    QCOMPARE(s.waiting(), qint64(0));
    QCOMPARE(s.minimumNs(), min);
    QCOMPARE(s.averageNs(), avg);
    QCOMPARE(s.maximumNs(), max);
    QCOMPARE(s.stdDevNs(), stdDev);
    QCOMPARE(s.jitterNs(), jitter);
    // Replies added after the totals carry on from the last one.
    if (rtts.isEmpty()) return;
    RoundTripStatistics oneByOne;
    for (qint64 rtt : rtts) oneByOne.addReply(rtt);
    RoundTripStatistics carried = s;
    oneByOne.addReply(7000);
    carried.addReply(7000);
    QCOMPARE(carried.jitterNs(), oneByOne.jitterNs());
    QCOMPARE(carried.stdDevNs(), oneByOne.stdDevNs());
  }

  void lossesSkippedByJitter() {
    // 10, lost, 30: one step of 20, not two.
    RoundTripStatistics s;
    s.addReply(10);
    s.addLoss();
    s.addReply(30);
    QCOMPARE(s.jitterNs(), qint64(20));
  }

  void longRunStaysExact() {
    // A week at 2 ms intervals of 1 s round trips, alternating by 2 ns: the
    // sums pass 64 bits of squares long before the end.
    RoundTripStatistics s;
    const qint64 n = 302400;
    for (qint64 i = 0; i < n; ++i) s.addReply(1000000000 + (i % 2 ? 1 : -1));
    QCOMPARE(s.averageNs(), qint64(1000000000));
    QCOMPARE(s.stdDevNs(), qint64(1));
    QCOMPARE(s.jitterNs(), qint64(2));
  }

  void requestsInFlight_data() {
    QTest::addColumn<qint64>("sent");
    QTest::addColumn<qint64>("received");
    QTest::addColumn<qint64>("lost");
    QTest::addColumn<qint64>("waiting");
    QTest::addColumn<double>("loss");
    QTest::addColumn<double>("settled");
    QTest::newRow("nothing sent") << qint64(0) << qint64(0) << qint64(0) << qint64(0)
                                  << double(kNoValue) << double(kNoValue);
    QTest::newRow("one out, none known")
        << qint64(1) << qint64(0) << qint64(0) << qint64(1) << 100.0 << double(kNoValue);
    QTest::newRow("waiting counts as lost in the classic figure only")
        << qint64(15) << qint64(11) << qint64(3) << qint64(1) << 100.0 - 1100.0 / 15 << 300.0 / 14;
    QTest::newRow("all known") << qint64(4) << qint64(3) << qint64(1) << qint64(0) << 25.0 << 25.0;
    QTest::newRow("more replies than requests: nothing waits")
        << qint64(1) << qint64(2) << qint64(0) << qint64(0) << -100.0 << 0.0;
  }

  void requestsInFlight() {
    QFETCH(qint64, sent);
    QFETCH(qint64, received);
    QFETCH(qint64, lost);
    QFETCH(qint64, waiting);
    QFETCH(double, loss);
    QFETCH(double, settled);
    RoundTripStatistics s;
    for (qint64 i = 0; i < sent; ++i) s.addSent();
    for (qint64 i = 0; i < received; ++i) s.addReply(1000);
    for (qint64 i = 0; i < lost; ++i) s.addLoss();
    QCOMPARE(s.waiting(), waiting);
    QCOMPARE(s.lossPercent(), loss);
    QCOMPARE(s.settledLossPercent(), settled);
  }

  void lossOfHugeCounts() {
    // received * 100 passes 64 bits: still the right figure, not a wrapped one.
    const qint64 big = std::numeric_limits<qint64>::max() / 2;
    QCOMPARE(RoundTripStatistics::lossPercentOf(big, big), 0.0);
    QCOMPARE(RoundTripStatistics::lossPercentOf(big / 2, big), 50.0);
  }

  void units_data() {
    QTest::addColumn<qint64>("ns");
    QTest::addColumn<qint64>("us");
    QTest::addColumn<qint64>("ms");
    QTest::newRow("none") << kNoValue << kNoValue << kNoValue;
    QTest::newRow("zero") << qint64(0) << qint64(0) << qint64(0);
    QTest::newRow("just under a half") << qint64(499999) << qint64(500) << qint64(0);
    QTest::newRow("a half") << qint64(500000) << qint64(500) << qint64(1);
    QTest::newRow("1499 ns") << qint64(1499) << qint64(1) << qint64(0);
    QTest::newRow("1500 ns") << qint64(1500) << qint64(2) << qint64(0);
  }

  void units() {
    QFETCH(qint64, ns);
    QFETCH(qint64, us);
    QFETCH(qint64, ms);
    QCOMPARE(RoundTripStatistics::toUs(ns), us);
    QCOMPARE(RoundTripStatistics::toMs(ns), ms);
  }
};

QTEST_GUILESS_MAIN(TestRoundTripStatistics)
#include "tst_roundtripstatistics.moc"
