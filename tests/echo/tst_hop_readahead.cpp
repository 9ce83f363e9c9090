// The engine's bookkeeping units without any socket: the probe table and
// the read-ahead policy of hop walks, driven with made-up times.

#include <QtTest>
#include <map>

#include "echo/HopReadAhead.h"
#include "echo/ProbeTable.h"
#include "probe/icmp/IcmpTransport.h"

using echo::HopReadAhead;
using echo::Probe;
using echo::ProbeTable;
using probe::ProbeId;

namespace {

constexpr qint64 kMs = 1000000;

Probe makeProbe(Probe::Owner owner, int hop, ProbeId id, qint64 sentMs, int timeoutMs = 2000) {
  Probe p;
  p.owner = owner;
  p.target = net::IpAddress::v4(10, 77, 3, 2);
  p.hopLimit = hop;
  p.size = 32;
  p.timeoutMs = timeoutMs;
  p.id = id;
  p.sentMono = sentMs * kMs;
  p.deadline = p.sentMono + qint64{timeoutMs} * kMs;
  return p;
}

Probe shape(int hop) { return makeProbe(Probe::Owner::Echo, hop, 0, 0); }

// The hop limits a walk's call sends ahead, as the engine would send them.
void sendSpan(HopReadAhead& r, ProbeTable& t, std::pair<int, int> span, qint64 nowMs, ProbeId& id) {
  for (int h = span.first; h <= span.second; ++h) {
    if (r.hasAhead(h, t)) continue;
    t.add(makeProbe(Probe::Owner::Ahead, h, id++, nowMs));
    r.sentAhead(h);
  }
}

}  // namespace

class TestHopReadAhead : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void tableKeepsDeadlinesOfPendingRequests() {
    ProbeTable t;
    t.add(makeProbe(Probe::Owner::Run, 64, 7, 0, 300));
    t.add(makeProbe(Probe::Owner::Run, 64, 8, 0, 100));
    t.add(makeProbe(Probe::Owner::Run, 64, 9, 0, 200));
    QCOMPARE(t.nextDeadline(), std::optional<qint64>(100 * kMs));
    QCOMPARE(t.due(250 * kMs), (std::vector<ProbeId>{8, 9}));
    // A settled request leaves the queue and stays in the table.
    t.settle(*t.find(8), Probe::Outcome::Reply);
    QCOMPARE(t.nextDeadline(), std::optional<qint64>(200 * kMs));
    QCOMPARE(t.find(8)->outcome, Probe::Outcome::Reply);
    t.eraseIf([](const Probe& p) { return p.id == 9; });
    QCOMPARE(t.due(1000 * kMs), (std::vector<ProbeId>{7}));
    QCOMPARE(t.size(), size_t(2));
  }

  void freeWireSkipsTakenNumbersAndWraps() {
    probe::WireNumbers w;
    quint16 next = 65535;
    QCOMPARE(w.take(next), std::optional<quint16>(65535));
    next = 0;
    QCOMPARE(w.take(next), std::optional<quint16>(0));
    next = 65535;
    QCOMPARE(w.take(next), std::optional<quint16>(1));
    QCOMPARE(next, quint16(2));
    // A number given back is free again.
    w.give(0);
    next = 65535;
    QCOMPARE(w.take(next), std::optional<quint16>(0));
  }

  void aMovedDeadlineKeepsItsPlaceInTheQueue() {
    ProbeTable t;
    t.add(makeProbe(Probe::Owner::Run, 64, 1, 0, 300));
    t.add(makeProbe(Probe::Owner::Run, 64, 2, 0, 200));
    t.setDeadline(*t.find(1), 100 * kMs);
    QCOMPARE(t.due(150 * kMs), (std::vector<ProbeId>{1}));
    QCOMPARE(t.nextDeadline(), std::optional<qint64>(100 * kMs));
    // A settled request has no deadline to move.
    t.settle(*t.find(2), Probe::Outcome::Reply);
    t.setDeadline(*t.find(2), 50 * kMs);
    QCOMPARE(t.due(1000 * kMs), (std::vector<ProbeId>{1}));
  }

  void spanGrowsWithSilenceAndStopsAtTheStopHop_data() {
    QTest::addColumn<int>("silentHops");
    QTest::addColumn<int>("stopAt");  // 0: no stop known
    QTest::addColumn<int>("expectedLast");
    QTest::newRow("fresh walk: kMin ahead") << 0 << 0 << 1 + HopReadAhead::kMin;
    QTest::newRow("ten silent hops: twice as many") << 10 << 0 << 11 + 20;
    QTest::newRow("long silence: kMax") << 100 << 0 << 101 + HopReadAhead::kMax;
    QTest::newRow("the target answered at 4") << 0 << 4 << 4;
  }

  void spanGrowsWithSilenceAndStopsAtTheStopHop() {
    QFETCH(int, silentHops);
    QFETCH(int, stopAt);
    QFETCH(int, expectedLast);
    HopReadAhead r;
    ProbeTable t;
    for (int h = 1; h <= silentHops; ++h) {
      QVERIFY(r.begin(shape(h), 0, t));
      r.finished(Probe::Outcome::TimedOut, 0);
    }
    const int hop = silentHops + 1;
    QVERIFY(r.begin(shape(hop), 0, t));
    if (stopAt > 0) {
      Probe answered = makeProbe(Probe::Owner::Ahead, stopAt, 99, 0);
      answered.outcome = Probe::Outcome::Reply;
      t.add(answered);
      QCOMPARE(r.stopHop(t), stopAt);
    }
    const auto span = r.nextSpan(t);
    QCOMPARE(span.first, hop + 1);
    QCOMPARE(span.second, expectedLast);
  }

  void onlyConsecutiveHopsReadAhead_data() {
    QTest::addColumn<int>("previous");
    QTest::addColumn<int>("hop");
    QTest::addColumn<bool>("otherTarget");
    QTest::addColumn<bool>("walking");
    QTest::newRow("hop 1 always starts a walk") << 7 << 1 << true << true;
    QTest::newRow("the next hop") << 3 << 4 << false << true;
    QTest::newRow("a hop skipped") << 3 << 5 << false << false;
    QTest::newRow("the next hop of another target") << 3 << 4 << true << false;
  }

  void onlyConsecutiveHopsReadAhead() {
    QFETCH(int, previous);
    QFETCH(int, hop);
    QFETCH(bool, otherTarget);
    QFETCH(bool, walking);
    HopReadAhead r;
    ProbeTable t;
    r.begin(shape(previous), 0, t);
    r.finished(Probe::Outcome::HopLimit, 0);
    Probe next = shape(hop);
    if (otherTarget) next.target = net::IpAddress::v4(10, 77, 99, 1);
    QCOMPARE(r.begin(next, 0, t), walking);
  }

  // A silent walk widens in two waves from inside the wait: after the
  // pause, kWave more hop limits, then all the rest.
  void silenceWidensTheWalkInTwoWaves() {
    HopReadAhead r;
    ProbeTable t;
    ProbeId wire = 1;
    QVERIFY(r.begin(shape(1), 0, t));
    t.add(makeProbe(Probe::Owner::Echo, 1, wire++, 0));
    sendSpan(r, t, r.nextSpan(t), 0, wire);
    const Probe waited = *t.find(1);
    const qint64 pause = qint64{HopReadAhead::kSilenceMs} * kMs;
    QCOMPARE(r.widenAt(waited, t), pause);
    auto wave = r.nextWave(pause);
    QCOMPARE(wave,
             std::make_pair(2 + HopReadAhead::kMin, 1 + HopReadAhead::kMin + HopReadAhead::kWave));
    sendSpan(r, t, wave, HopReadAhead::kSilenceMs, wire);
    QCOMPARE(r.widenAt(waited, t), 2 * pause);
    wave = r.nextWave(2 * pause);
    QCOMPARE(wave.second, 255);
    sendSpan(r, t, wave, 2 * HopReadAhead::kSilenceMs, wire);
    QCOMPARE(r.widenAt(waited, t), qint64{0});  // nothing left to send
  }

  // Over TCP every probe that reaches the target is a connection to its
  // service: wherever the target is, a bounded walk sends at most
  // kBoundedAhead hop limits past the one that finds it, and never widens
  // however long a call waits. Answers that come only as each call waits
  // for its own hop make it send the most; answers already in when a call
  // begins keep it from sending past the target at all, the call at the
  // target's hop included.
  void aBoundedWalkSendsLittlePastTheTarget_data() {
    QTest::addColumn<int>("targetHop");
    QTest::addColumn<bool>("answeredAtOnce");
    QTest::addColumn<int>("atTarget");  // probes sent at or past its hop
    for (int hop : {1, 2, 4, 30})
      QTest::addRow("target at hop %d, each answer as its call waits", hop)
          << hop << false << 1 + HopReadAhead::kBoundedAhead;
    QTest::newRow("target at hop 254: the last hop limits") << 254 << false << 2;
    QTest::newRow("target at hop 1, answers at once") << 1 << true << 1;
    QTest::newRow("target at hop 2, answers at once") << 2 << true << 2;
    QTest::newRow("target at hop 4, answers at once") << 4 << true << 1;
    QTest::newRow("target at hop 30, answers at once") << 30 << true << 1;
  }

  void aBoundedWalkSendsLittlePastTheTarget() {
    QFETCH(int, targetHop);
    QFETCH(bool, answeredAtOnce);
    QFETCH(int, atTarget);
    HopReadAhead r;
    r.setBounded(true);
    ProbeTable t;
    ProbeId wire = 1;
    const auto answer = [&](ProbeId id) {
      Probe& p = *t.find(id);
      p.rttNs = 100000;
      t.settle(p, p.hopLimit >= targetHop ? Probe::Outcome::Reply : Probe::Outcome::HopLimit);
    };
    for (int hop = 1; hop <= targetHop; ++hop) {
      QVERIFY(r.begin(shape(hop), 0, t));
      // The call takes over the request sent ahead for its hop, as the
      // engine does, or sends its own.
      const Probe* ahead =
          t.firstSent(Probe::Owner::Ahead, [&](const Probe& p) { return p.hopLimit == hop; });
      const ProbeId waited = ahead ? ahead->id : wire;
      if (ahead) {
        t.find(waited)->owner = Probe::Owner::Echo;
      } else {
        t.add(makeProbe(Probe::Owner::Echo, hop, wire++, 0));
        if (answeredAtOnce) answer(waited);
      }
      const ProbeId before = wire;
      sendSpan(r, t, r.nextSpan(t), 0, wire);
      if (answeredAtOnce)
        for (ProbeId id = before; id < wire; ++id) answer(id);
      QCOMPARE(r.widenAt(*t.find(waited), t), qint64{0});
      if (t.find(waited)->outcome == Probe::Outcome::Pending) answer(waited);
      r.finished(t.find(waited)->outcome, 100000);
    }
    int sent = 0;
    t.forEach([&](const Probe& p) { sent += p.hopLimit >= targetHop ? 1 : 0; });
    QCOMPARE(sent, atTarget);
  }

  // A trace told to stop at a hop limit (-m) reads ahead no further, in
  // its first span and in both waves.
  void theCeilingBoundsEverySend() {
    HopReadAhead r;
    r.setCeiling(6);
    ProbeTable t;
    ProbeId wire = 1;
    QVERIFY(r.begin(shape(1), 0, t));
    t.add(makeProbe(Probe::Owner::Echo, 1, wire++, 0));
    const auto span = r.nextSpan(t);
    QCOMPARE(span.second, 6);
    sendSpan(r, t, span, 0, wire);
    const Probe waited = *t.find(1);
    QCOMPARE(r.widenAt(waited, t), qint64{0});  // nothing left under the ceiling
    QCOMPARE(r.nextWave(0).second, 6);
  }

  void anAnswerAheadOrAStopKeepsTheWalkNarrow_data() {
    QTest::addColumn<int>("answeringHop");
    QTest::addColumn<int>("outcome");
    QTest::newRow("a hop beyond answered") << 5 << int(Probe::Outcome::HopLimit);
    QTest::newRow("the target answered") << 6 << int(Probe::Outcome::Reply);
    QTest::newRow("a hop reported an error") << 4 << int(Probe::Outcome::Error);
  }

  void anAnswerAheadOrAStopKeepsTheWalkNarrow() {
    QFETCH(int, answeringHop);
    QFETCH(int, outcome);
    HopReadAhead r;
    ProbeTable t;
    ProbeId wire = 1;
    QVERIFY(r.begin(shape(1), 0, t));
    r.finished(Probe::Outcome::HopLimit, 100000);
    QVERIFY(r.begin(shape(2), 0, t));
    t.add(makeProbe(Probe::Owner::Echo, 2, wire++, 0));
    sendSpan(r, t, r.nextSpan(t), 0, wire);
    // Hops 3..10 went out on wires 2..9.
    t.settle(*t.find(static_cast<ProbeId>(answeringHop - 1)), Probe::Outcome(outcome));
    QCOMPARE(r.widenAt(*t.find(1), t), qint64{0});
  }

  void pastTheStopOnlyAnswersAlreadyInAreTaken() {
    HopReadAhead r;
    ProbeTable t;
    ProbeId wire = 1;
    QVERIFY(r.begin(shape(1), 0, t));
    sendSpan(r, t, r.nextSpan(t), 0, wire);  // hops 2..9 on wires 1..8
    r.finished(Probe::Outcome::HopLimit, 0);
    t.settle(*t.find(1), Probe::Outcome::Error);  // hop 2 says: unreachable
    t.settle(*t.find(3), Probe::Outcome::Error);  // hop 4 too, already in
    r.begin(shape(3), 0, t);                      // a call for hop 3 (hop 2's went elsewhere)
    QCOMPARE(r.stopHop(t), 2);
    QCOMPARE(r.claimable(t), nullptr);  // hop 3: not answered yet
    r.finished(Probe::Outcome::TimedOut, 0);
    QVERIFY(r.begin(shape(4), 0, t));
    QVERIFY(r.claimable(t));
    QCOMPARE(r.claimable(t)->hopLimit, 4);
  }

  void silentHopWait_data() {
    QTest::addColumn<int>("rttUs");  // of the answer beyond
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<int>("expectedMs");
    const int floor = HopReadAhead::kSilentHopFloorMs;
    QTest::newRow("fast path: the floor") << 50 << 2000 << floor;
    QTest::newRow("no time at all: the floor") << 0 << 2000 << floor;
    QTest::newRow("slow path: ten round trips")
        << 100000 << 2000 << 100 * HopReadAhead::kSilentHopFactor;
    QTest::newRow("very slow: the timeout") << 500000 << 2000 << 2000;
    QTest::newRow("a timeout below the floor") << 50 << 100 << 100;
  }

  void silentHopWait() {
    QFETCH(int, rttUs);
    QFETCH(int, timeoutMs);
    QFETCH(int, expectedMs);
    QCOMPARE(HopReadAhead::silentHopWaitNs(qint64{rttUs} * 1000, timeoutMs),
             qint64{expectedMs} * kMs);
  }

  // Only pending requests of the walk below an answered hop are given up,
  // each after the wait the nearest answer beyond it allows, from its own
  // sending.
  void silentHopsAreGivenUpOnceAHopBeyondAnswered() {
    HopReadAhead r;
    ProbeTable t;
    ProbeId id = 1;
    QVERIFY(r.begin(shape(1), 0, t));
    t.add(makeProbe(Probe::Owner::Echo, 1, id++, 0));
    sendSpan(r, t, r.nextSpan(t), 5, id);   // hops 2..9 on ids 2..9, sent at 5 ms
    QVERIFY(r.silentHopLimits(t).empty());  // nothing answered yet
    const auto answer = [&](int hop, qint64 rttMs) {
      Probe& p = *t.find(static_cast<ProbeId>(hop));
      p.rttNs = rttMs * kMs;
      t.settle(p, Probe::Outcome::HopLimit);
    };
    answer(4, 1);
    answer(6, 80);
    std::map<ProbeId, qint64> limits;
    for (const auto& [pid, at] : r.silentHopLimits(t)) limits[pid] = at;
    const qint64 floor = qint64{HopReadAhead::kSilentHopFloorMs} * kMs;
    QCOMPARE(limits.size(), size_t(4));  // hops 1, 2, 3 (below 4) and 5 (below 6)
    QCOMPARE(limits[1], floor);
    QCOMPARE(limits[3], 5 * kMs + floor);
    QCOMPARE(limits[5], 5 * kMs + qint64{HopReadAhead::kSilentHopFactor} * 80 * kMs);
    QVERIFY(!limits.count(7) && !limits.count(4));
  }

  void slowPathsPauseLonger() {
    HopReadAhead r;
    ProbeTable t;
    r.begin(shape(1), 0, t);
    r.finished(Probe::Outcome::HopLimit, 150 * kMs);
    QCOMPARE(r.silenceNs(), 600 * kMs);
  }
};

QTEST_GUILESS_MAIN(TestHopReadAhead)
#include "tst_hop_readahead.moc"
