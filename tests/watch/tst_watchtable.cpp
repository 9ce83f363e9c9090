// The route watch's table fed directly, in the order probes settle: cycles
// count in the order they were sent, whatever order their probes settle
// in.

#include <QtTest>

#include "watch/WatchTable.h"

using sonarello::watch::WatchProbe;
using sonarello::watch::WatchTable;

namespace {

WatchProbe answer(int hop, bool target) {
  WatchProbe p;
  p.fate = target ? WatchProbe::Fate::Target : WatchProbe::Fate::Node;
  p.from = net::IpAddress::v4(10, 0, static_cast<uint8_t>(hop), 1);
  p.address = QStringLiteral("10.0.%1.1").arg(hop);
  p.rttNs = 1'000'000;
  return p;
}

WatchProbe lost() { return WatchProbe{}; }

}  // namespace

class TestWatchTable : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // A path of two hops, the target at hop 2. Cycle 1's target probe is
  // lost and settles last, a timeout late: the later cycles wait for it,
  // then all count at once.
  void aLateLossHoldsBackLaterCycles() {
    WatchTable table(30);
    // The first cycle finds the target at hop 2.
    const qint64 first = table.beginCycle(2);
    QCOMPARE(table.settle(first, 1, answer(1, false)), 0);
    QCOMPARE(table.settle(first, 2, answer(2, true)), first);
    QCOMPARE(table.targetHop(), 2);

    const qint64 late = table.beginCycle(2);
    QCOMPARE(table.settle(late, 1, answer(1, false)), 0);
    std::vector<qint64> after;
    for (int i = 0; i < 4; ++i) {
      const qint64 c = table.beginCycle(2);
      after.push_back(c);
      QCOMPARE(table.settle(c, 1, answer(1, false)), 0);
      QCOMPARE(table.settle(c, 2, answer(2, true)), 0);  // waits for `late`
    }
    QCOMPARE(table.cyclesCounted(), 1);
    QCOMPARE(table.settle(late, 2, lost()), after.back());
    QCOMPARE(table.cyclesCounted(), 6);
    QCOMPARE(table.rows().size(), size_t(2));
    QCOMPARE(table.rows()[1].figures().lost(), 1);
    QCOMPARE(table.rows()[1].figures().received(), 5);
  }

  // The target drops every fifth request; its lost probes settle a timeout
  // late, after the cycles sent later. Counted as they settled, the last
  // three would be three misses in a row and the target's hop forgotten;
  // in send order it never misses twice in a row.
  void lossesThatSettleLateAreNotSilence() {
    WatchTable table(30);
    std::vector<qint64> lateCycles;
    for (int i = 1; i <= 15; ++i) {
      const int hops = table.probeHops();  // 30 until the target is found
      const qint64 c = table.beginCycle(hops);
      table.settle(c, 1, answer(1, false));
      if (i % 5 == 0) {
        lateCycles.push_back(c);
        continue;
      }
      // Past its hop the target answers again.
      for (int h = 2; h <= hops; ++h) table.settle(c, h, answer(2, true));
    }
    for (const qint64 c : lateCycles) table.settle(c, 2, lost());
    QCOMPARE(table.cyclesCounted(), 15);
    QCOMPARE(table.targetHop(), 2);
    QCOMPARE(table.rows().size(), size_t(2));
    QCOMPARE(table.rows()[1].figures().lost(), 3);
    QCOMPARE(table.rows()[1].figures().received(), 12);
  }

  // The target at hop 2 goes quiet. The path is judged in send order as
  // each cycle's answer at hop 2 becomes overdue (a fraction of a second),
  // not at the 6-s timeout: after three misses the next cycle looks
  // further. The cycles count only once their probes have settled, and
  // each probe is in its own cycle's slot of the timeline meanwhile.
  void aQuietTargetIsJudgedWhenOverdue() {
    constexpr qint64 kMs = 1'000'000;
    WatchTable table(30, 6000 * kMs);
    qint64 now = 1000 * kMs;
    const qint64 first = table.beginCycle(30, now);
    table.settle(first, 1, answer(1, false));
    for (int h = 2; h <= 30; ++h) table.settle(first, h, answer(2, true));
    QCOMPARE(table.probeHops(), 2);
    QCOMPARE(table.overdueNs(), WatchTable::kOverdueFloorNs);
    std::vector<qint64> quiet;
    for (int i = 0; i < WatchTable::kForgetAfter; ++i) {
      table.advance(now += 100 * kMs);
      QCOMPARE(table.probeHops(), 2);
      quiet.push_back(table.beginCycle(table.probeHops(), now));
      table.settle(quiet.back(), 1, answer(1, false));
    }
    QCOMPARE(table.timeline(2),
             (std::vector<qint64>{1'000'000, WatchTable::kSlotPending, WatchTable::kSlotPending,
                                  WatchTable::kSlotPending}));
    table.advance(now += 100 * kMs);
    QCOMPARE(table.probeHops(), 30);
    QCOMPARE(table.cyclesCounted(), 1);
    // Their timeouts pass: they count as the target's losses, in its row.
    for (const qint64 c : quiet) table.settle(c, 2, lost());
    QCOMPARE(table.cyclesCounted(), 4);
    QCOMPARE(table.rows().size(), size_t(2));
    QCOMPARE(table.rows()[1].figures().lost(), 3);
    QCOMPARE(table.timeline(2).back(), WatchTable::kSlotLost);
  }
};

QTEST_GUILESS_MAIN(TestWatchTable)
#include "tst_watchtable.moc"
