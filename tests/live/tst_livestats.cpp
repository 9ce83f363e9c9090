// The run's figures without any window: exact minimum, average, maximum,
// jitter and loss for known series, and a bounded memory however long the
// run.

#include <QtTest>

#include "live/LiveStats.h"

using namespace sonarello;

namespace {

constexpr qint64 kMs = 1'000'000;
constexpr qint64 kLost = -1;

LiveStats feed(const QList<qint64>& series) {
  LiveStats s;
  qint64 sequence = 0;
  for (const qint64 rtt : series) {
    s.addSent();
    ++sequence;
    if (rtt == kLost) {
      s.addLoss(sequence, 0);
    } else {
      s.addReply(sequence, rtt, 0);
    }
  }
  return s;
}

}  // namespace

class TestLiveStats : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void figures_data() {
    QTest::addColumn<QList<qint64>>("series");  // round trips in ns, -1 lost
    QTest::addColumn<qint64>("minimum");
    QTest::addColumn<qint64>("average");
    QTest::addColumn<qint64>("maximum");
    QTest::addColumn<qint64>("jitter");
    QTest::addColumn<double>("loss");

    // Round trips are whole nanoseconds, halves up; -1 where there is none.
    QTest::newRow("nothing yet") << QList<qint64>{} << qint64{-1} << qint64{-1} << qint64{-1}
                                 << qint64{-1} << 0.0;
    QTest::newRow("one reply") << QList<qint64>{1'500'000} << qint64{1'500'000} << qint64{1'500'000}
                               << qint64{1'500'000} << qint64{-1} << 0.0;
    QTest::newRow("steady") << QList<qint64>{10 * kMs, 10 * kMs, 10 * kMs} << 10 * kMs << 10 * kMs
                            << 10 * kMs << qint64{0} << 0.0;
    QTest::newRow("alternating") << QList<qint64>{10 * kMs, 20 * kMs, 10 * kMs, 20 * kMs}
                                 << 10 * kMs << 15 * kMs << 20 * kMs << 10 * kMs << 0.0;
    QTest::newRow("sub-millisecond")
        << QList<qint64>{230'000, 250'000, 210'000, 400'000} << qint64{210'000} << qint64{272'500}
        << qint64{400'000} << qint64{83'333} << 0.0;
    QTest::newRow("losses are skipped by the jitter")
        << QList<qint64>{10 * kMs, kLost, 30 * kMs, kLost} << 10 * kMs << 20 * kMs << 30 * kMs
        << 20 * kMs << 50.0;
    QTest::newRow("one in three lost")
        << QList<qint64>{1 * kMs, 2 * kMs, kLost, 4 * kMs, 5 * kMs, kLost} << 1 * kMs << 3 * kMs
        << 5 * kMs << qint64{1'333'333} << 100.0 / 3;
    QTest::newRow("every request lost") << QList<qint64>{kLost, kLost, kLost} << qint64{-1}
                                        << qint64{-1} << qint64{-1} << qint64{-1} << 100.0;
    QTest::newRow("a zero round trip counts")
        << QList<qint64>{0, 2 * kMs} << qint64{0} << 1 * kMs << 2 * kMs << 2 * kMs << 0.0;
  }
  void figures() {
    QFETCH(QList<qint64>, series);
    QFETCH(qint64, minimum);
    QFETCH(qint64, average);
    QFETCH(qint64, maximum);
    QFETCH(qint64, jitter);
    QFETCH(double, loss);
    const LiveStats s = feed(series);
    QCOMPARE(s.sent(), series.size());
    QCOMPARE(s.replies() + s.losses(), series.size());
    QCOMPARE(s.minimumNs(), minimum);
    QCOMPARE(s.averageNs(), average);
    QCOMPARE(s.maximumNs(), maximum);
    QCOMPARE(s.jitterNs(), jitter);
    QCOMPARE(s.lossPercent(), loss);
    QCOMPARE(s.hasLast(), !series.isEmpty());
    if (!series.isEmpty()) QCOMPARE(s.last().rttNs, series.last());
  }

  // Requests in flight are not lost, and a fresh run forgets the last one.
  void inFlightAndClear() {
    LiveStats s;
    for (int i = 0; i < 4; ++i) s.addSent();
    s.addReply(1, 3 * kMs, 0);
    s.addLoss(2, 0);
    QCOMPARE(s.sent(), 4);
    QCOMPARE(s.lossPercent(), 50.0);
    s.clear();
    QCOMPARE(s.sent(), 0);
    QCOMPARE(s.replies() + s.losses(), 0);
    QVERIFY(s.recent().empty());
    QCOMPARE(s.minimumNs(), -1);
    QCOMPARE(s.keep(), LiveStats::kDefaultKeep);
  }

  // A run of 100,000 requests keeps only its newest points, yet every
  // figure covers all of them, exactly.
  void longRunStaysWithinItsBound() {
    LiveStats s(300);
    const qint64 n = 100'000;
    qint64 losses = 0;
    for (qint64 seq = 1; seq <= n; ++seq) {
      s.addSent();
      if (seq % 10 == 0) {
        s.addLoss(seq, seq);
        ++losses;
      } else {
        // 1, 2, 3 ms in turn.
        s.addReply(seq, (1 + seq % 3) * kMs, seq);
      }
      QVERIFY(s.recent().size() <= 300);
    }
    QCOMPARE(static_cast<int>(s.recent().size()), 300);
    QCOMPARE(s.recent().front().sequence, n - 299);
    QCOMPARE(s.recent().back().sequence, n);
    QCOMPARE(s.losses(), losses);
    QCOMPARE(s.lossPercent(), 10.0);
    QCOMPARE(s.minimumNs(), 1 * kMs);
    QCOMPARE(s.maximumNs(), 3 * kMs);
    // The replies' sequence numbers cycle through the residues mod 3
    // evenly enough to work the exact figure out alongside.
    double sum = 0, steps = 0;
    qint64 previous = -1, replies = 0;
    for (qint64 seq = 1; seq <= n; ++seq) {
      if (seq % 10 == 0) continue;
      const qint64 rtt = (1 + seq % 3) * kMs;
      sum += static_cast<double>(rtt);
      if (previous >= 0) steps += static_cast<double>(std::llabs(rtt - previous));
      previous = rtt;
      ++replies;
    }
    QCOMPARE(s.averageNs(), std::llround(sum / static_cast<double>(replies)));
    QCOMPARE(s.jitterNs(), std::llround(steps / static_cast<double>(replies - 1)));
  }

  // Sums of the slowest possible replies do not overflow.
  void hugeRoundTripsStayExact() {
    LiveStats s;
    const qint64 slowest = qint64{std::numeric_limits<qint32>::max()} * kMs;
    for (int i = 1; i <= 10'000; ++i) s.addReply(i, i % 2 ? slowest : 0, 0);
    QCOMPARE(s.averageNs(), slowest / 2);
    QCOMPARE(s.jitterNs(), slowest);
    QCOMPARE(s.maximumNs(), slowest);
  }

  // Answers out of order (a timeout noticed after the next reply) are
  // placed by their sequence; a point older than the kept window is only
  // counted.
  void pointsStayInSequenceOrder() {
    LiveStats s(3);
    s.addReply(1, kMs, 0);
    s.addReply(3, kMs, 0);
    s.addLoss(2, 0, QStringLiteral("why"));
    QCOMPARE(s.recent().size(), size_t{3});
    QCOMPARE(s.recent()[1].sequence, 2);
    QCOMPARE(s.recent()[1].why, QStringLiteral("why"));
    s.addReply(5, kMs, 0);
    s.addReply(4, kMs, 0);
    QCOMPARE(s.recent().front().sequence, 3);
    QCOMPARE(s.recent().back().sequence, 5);
    s.addLoss(1, 0);  // too old to show
    QCOMPARE(s.recent().front().sequence, 3);
    QCOMPARE(s.losses(), 2);
    QCOMPARE(s.last().sequence, 1);
  }
};

QTEST_APPLESS_MAIN(TestLiveStats)
#include "tst_livestats.moc"
