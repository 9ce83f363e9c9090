// Round trips from send and receive stamps: the kernel's receive stamp
// counts only while the wall clock kept pace with the monotonic one, and
// only when it was taken before the read.

#include <QtTest>

#include "probe/RoundTrip.h"

namespace {
constexpr qint64 kMs = 1000000;
constexpr qint64 kSecond = 1000 * kMs;
// The wall clock reads this much above the monotonic one at the send.
constexpr qint64 kOffset = 1700000000 * kSecond;
}  // namespace

class TestRoundTrip : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void roundTrip_data() {
    QTest::addColumn<qint64>("monoRtt");   // read minus send, monotonic
    QTest::addColumn<qint64>("step");      // wall clock step between send and read
    QTest::addColumn<qint64>("kernelAt");  // kernel stamp: wall time after the send; -1 none
    QTest::addColumn<qint64>("expected");
    QTest::newRow("no kernel stamp") << 20 * kMs << 0LL << -1LL << 20 * kMs;
    QTest::newRow("stamp before a busy thread read it") << 50 * kMs << 0LL << 12 * kMs << 12 * kMs;
    QTest::newRow("wall clock stepped back 1 s")
        << 20 * kMs << -kSecond << 12 * kMs - kSecond << 20 * kMs;
    QTest::newRow("wall clock stepped back 15 ms")
        << 20 * kMs << -15 * kMs << 12 * kMs - 15 * kMs << 20 * kMs;
    QTest::newRow("wall clock stepped forward 1 s")
        << 20 * kMs << kSecond << 12 * kMs + kSecond << 20 * kMs;
    QTest::newRow("a slew of 1 ms over 4 s is no step")
        << 4 * kSecond << 1 * kMs << 3 * kSecond << 3 * kSecond;
    QTest::newRow("stamp before the send") << 20 * kMs << 0LL << -3 * kMs << 20 * kMs;
    QTest::newRow("stamp after the read") << 20 * kMs << 0LL << 25 * kMs << 20 * kMs;
    // Stamping not yet switched on: the kernel stamped the answer inside the
    // read, a few microseconds after the read's clocks.
    QTest::newRow("stamp taken by the read") << 20 * kMs << 0LL << 20 * kMs + 3000 << 20 * kMs;
    QTest::newRow("stamp at the read's very clock") << 20 * kMs << 0LL << 20 * kMs << 20 * kMs;
    QTest::newRow("read before the send (never negative)") << -5 * kMs << 0LL << -1LL << 0LL;
  }

  void roundTrip() {
    QFETCH(qint64, monoRtt);
    QFETCH(qint64, step);
    QFETCH(qint64, kernelAt);
    QFETCH(qint64, expected);
    probe::Stamps s;
    s.sentMono = 5000 * kSecond;
    s.sentReal = s.sentMono + kOffset;
    s.readMono = s.sentMono + monoRtt;
    s.readReal = s.readMono + kOffset + step;
    s.kernelReal = kernelAt == -1 ? 0 : s.sentReal + kernelAt;
    QCOMPARE(probe::roundTripNs(s), expected);
  }

  void wholeMilliseconds_data() {
    QTest::addColumn<qint64>("ns");
    QTest::addColumn<qint32>("ms");
    QTest::newRow("zero") << 0LL << 0;
    QTest::newRow("just under a half") << 499999LL << 0;
    QTest::newRow("a half rounds up") << 500000LL << 1;
    QTest::newRow("negative") << -7 * kMs << 0;
    QTest::newRow("beyond 32 bits") << (qint64{INT32_MAX} + 10) * kMs << INT32_MAX;
  }

  void wholeMilliseconds() {
    QFETCH(qint64, ns);
    QFETCH(qint32, ms);
    QCOMPARE(probe::roundMs(ns), ms);
  }
};

QTEST_GUILESS_MAIN(TestRoundTrip)
#include "tst_round_trip.moc"
