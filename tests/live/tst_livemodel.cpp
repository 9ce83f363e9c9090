// The model behind the live strip, fed by scripted engines through the
// feed: what it keeps of a ping run, the scale it picks, the hop columns
// of a trace with silent hops and timeouts, the rise it marks, and a run
// that restarts. The feed only listens: it writes nothing to the engines.

#include <QSignalSpy>
#include <QtTest>

#include "ScriptedEchoEngine.h"
#include "live/LiveFeed.h"
#include "live/LiveModel.h"
#include "live/LiveText.h"

using namespace sonarello;
using Answer = ScriptedEchoEngine::EchoAnswer;
using Mode = LiveModel::Mode;

namespace {

constexpr qint64 kUs = 1'000;
constexpr qint64 kMs = 1'000'000;

// Three scripted engines, the feed on them and the model on the feed.
struct Rig {
  Rig() { model.setFeed(&feed); }

  // What the window's ping controller does at a run's start.
  void startRun() { ping1.setStartRun(true); }
  void reply(qint64 rttNs) {
    ping1.emitSent();
    ping1.emitReply(static_cast<qint32>((rttNs + kMs / 2) / kMs), 0, rttNs);
  }
  void timeout(const QString& reason = {}) {
    ping1.emitSent();
    ping1.emitTimeout(reason);
  }

  // What the trace does for one hop limit: Ping2 probes it; a node that
  // answered (or reported an error) gets three latency probes from Ping3.
  void hop(int limit, const Answer& answer, const QList<Answer>& probes = {}) {
    ping2.setHopLimit(static_cast<qint16>(limit));
    ping2.queueEcho(answer);
    ping2.Echo();
    if (probes.isEmpty()) return;
    ping3.setStartRun(true);
    for (const Answer& a : probes) {
      ping3.queueEcho(a);
      ping3.Echo();
    }
  }

  ScriptedEchoEngine ping1, ping2, ping3;
  LiveFeed feed{ping1, ping2, ping3};
  LiveModel model;
};

Answer probeAnswer(qint64 rttNs) {
  Answer a;
  a.status = EchoEngine::kStatusSuccess;
  a.event = Answer::Reply;
  a.ms = static_cast<qint32>(rttNs / kMs);
  a.rttNs = rttNs;
  return a;
}
Answer lost() { return Answer{}; }
Answer node(int n) {
  return ScriptedEchoEngine::hop(QStringLiteral("r%1.lab").arg(n),
                                 QStringLiteral("10.77.%1.2").arg(n - 1));
}
Answer reportedError(const QString& address, const QString& reason) {
  Answer a = ScriptedEchoEngine::failed(reason);
  a.address = address;
  a.host = address;
  return a;
}

QList<qint64> sequences(const std::vector<LiveStats::Point>& points) {
  QList<qint64> out;
  for (const LiveStats::Point& p : points) out << p.sequence;
  return out;
}

}  // namespace

class TestLiveModel : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void idleUntilARunOrTraceStarts() {
    Rig r;
    QCOMPARE(r.model.mode(), Mode::Idle);
    // Events of an engine that has not started a run change nothing shown.
    QVERIFY(r.model.hops().empty());
    QCOMPARE(r.model.feed(), &r.feed);
  }

  void pingRun() {
    Rig r;
    QSignalSpy modes(&r.model, &LiveModel::modeChanged);
    r.startRun();
    QCOMPARE(r.model.mode(), Mode::Ping);
    QCOMPARE(modes.count(), 1);
    r.reply(230 * kUs);
    r.reply(250 * kUs);
    r.timeout(QStringLiteral("Destination host unreachable"));
    r.reply(1'400 * kUs);
    r.ping1.emitSent();  // in flight

    const LiveStats& s = r.model.stats();
    QCOMPARE(s.sent(), 5);
    QCOMPARE(s.replies(), 3);
    QCOMPARE(s.losses(), 1);
    QCOMPARE(s.minimumNs(), 230 * kUs);
    QCOMPARE(s.maximumNs(), 1'400 * kUs);
    QCOMPARE(sequences(r.model.shownPoints(100)), (QList<qint64>{1, 2, 3, 4}));
    QVERIFY(r.model.shownPoints(100)[2].lost());
    QVERIFY(r.model.lastLoss().has_value());
    QCOMPARE(r.model.lastLoss()->sequence, 3);
    QCOMPARE(r.model.lastLoss()->why, QStringLiteral("destination host unreachable"));
    // The scale fits what is on screen: 1.4 ms needs 2 ms; the last two
    // places alone (a loss and 1.4 ms) still do; the first two, 0.5 ms.
    QCOMPARE(r.model.pingScaleNs(100), 2 * kMs);
    QCOMPARE(sequences(r.model.shownPoints(2)), (QList<qint64>{3, 4}));
    QCOMPARE(r.model.pingScaleNs(2), 2 * kMs);
    r.reply(100 * kUs);
    r.reply(90 * kUs);
    QCOMPARE(r.model.pingScaleNs(2), 100 * kUs);
  }

  // A reply from another address than the run's target counts as a reply,
  // as the run counts it, and is marked: the point says who sent it, and
  // the line under the graph says so until a newer loss.
  void aReplyFromAnotherAddressIsMarked() {
    Rig r;
    r.ping1.setAddress(QStringLiteral("10.77.3.2"));
    r.startRun();
    Q_EMIT r.feed.runTarget(QStringLiteral("10.77.3.2"));
    r.reply(200 * kUs);
    r.ping1.emitSent();
    r.ping1.emitReply(0, 0, 300 * kUs, QStringLiteral("10.77.3.9"));
    const LiveStats& s = r.model.stats();
    QCOMPARE(s.replies(), 2);
    QVERIFY(s.recent()[0].from.isEmpty());
    QCOMPARE(s.recent()[1].from, QStringLiteral("10.77.3.9"));
    QCOMPARE(live::belowGraphLine(r.model),
             QStringLiteral("reply from another address: 10.77.3.9 (#2)"));
    QVERIFY(live::requestTip(s.recent()[1])
                .endsWith(QStringLiteral(", from another address: "
                                         "10.77.3.9")));
    r.timeout();
    QCOMPARE(live::belowGraphLine(r.model), QStringLiteral("lost: timed out (#3)"));
    // A new run forgets the mark.
    r.startRun();
    QVERIFY(!r.model.lastStranger());
  }

  void scaleSteps_data() {
    QTest::addColumn<qint64>("slowest");
    QTest::addColumn<qint64>("scale");
    QTest::newRow("nothing to scale") << qint64{-1} << kMs;
    QTest::newRow("a zero reply") << qint64{0} << 10 * kUs;
    QTest::newRow("loopback") << 23 * kUs << 50 * kUs;
    QTest::newRow("exactly a step") << 200 * kUs << 200 * kUs;
    QTest::newRow("just above a step") << 200 * kUs + 1 << 500 * kUs;
    QTest::newRow("LAN") << 1'400 * kUs << 2 * kMs;
    QTest::newRow("far away") << 123 * kMs << 200 * kMs;
    QTest::newRow("timeout-sized") << 6'000 * kMs << 10'000 * kMs;
  }
  void scaleSteps() {
    QFETCH(qint64, slowest);
    QFETCH(qint64, scale);
    QCOMPARE(LiveModel::scaleFor(slowest), scale);
  }

  // A second run starts from nothing; its figures are its own.
  void runThatRestarts() {
    Rig r;
    r.startRun();
    for (int i = 0; i < 5; ++i) r.reply(40 * kMs);
    r.timeout();
    r.startRun();
    QCOMPARE(r.model.mode(), Mode::Ping);
    QCOMPARE(r.model.stats().sent(), 0);
    QVERIFY(r.model.shownPoints(100).empty());
    QVERIFY(!r.model.lastLoss());
    r.reply(2 * kMs);
    QCOMPARE(r.model.stats().maximumNs(), 2 * kMs);
    QCOMPARE(sequences(r.model.shownPoints(100)), (QList<qint64>{1}));
  }

  void longRunKeepsABoundedSeries() {
    Rig r;
    r.startRun();
    for (int i = 0; i < 100'000; ++i) r.reply((1 + i % 5) * kMs);
    QCOMPARE(r.model.stats().replies(), 100'000);
    QCOMPARE(static_cast<int>(r.model.stats().recent().size()), LiveStats::kDefaultKeep);
    QCOMPARE(r.model.shownPoints(1'000'000).size(), size_t{LiveStats::kDefaultKeep});
    QCOMPARE(r.model.shownPoints(1'000'000).back().sequence, 100'000);
  }

  // Hops 1 and 2 answer, 3 stays silent, 4 answers with a lost probe,
  // 5 is a router that ignores echo requests (all three probes lost),
  // 6 is the target. The largest rise is from hop 2 to hop 4.
  void traceWithSilentHopsAndTimeouts() {
    Rig r;
    r.ping1.setStartRun(true);
    r.ping2.setStartRun(true);
    QCOMPARE(r.model.mode(), Mode::Trace);
    r.hop(1, node(1), {probeAnswer(100 * kUs), probeAnswer(120 * kUs), probeAnswer(110 * kUs)});
    r.hop(2, node(2), {probeAnswer(300 * kUs), probeAnswer(400 * kUs), probeAnswer(350 * kUs)});
    r.hop(3, ScriptedEchoEngine::silent());
    r.hop(4, node(4), {probeAnswer(9 * kMs), lost(), probeAnswer(11 * kMs)});
    r.hop(5, node(5), {lost(), lost(), lost()});
    r.hop(6, ScriptedEchoEngine::target(QStringLiteral("target.lab"), QStringLiteral("10.77.9.2")),
          {probeAnswer(10 * kMs), probeAnswer(12 * kMs), probeAnswer(11 * kMs)});

    const auto& hops = r.model.hops();
    QList<int> numbers;
    for (const LiveHop& h : hops) numbers << h.hop;
    QCOMPARE(numbers, (QList<int>{1, 2, 4, 5, 6}));
    QCOMPARE(r.model.probedHops(), 6);
    QCOMPARE(hops[0].name, QStringLiteral("r1.lab"));
    QCOMPARE(hops[0].address, QStringLiteral("10.77.0.2"));
    QCOMPARE(hops[0].fastestNs(), 100 * kUs);
    QCOMPARE(hops[0].slowestNs(), 120 * kUs);
    QCOMPARE(hops[0].averageNs(), 110.0 * kUs);
    QCOMPARE(hops[2].lost(), 1);
    QCOMPARE(hops[2].averageNs(), 10.0 * kMs);
    QCOMPARE(hops[3].replies(), 0);
    QCOMPARE(hops[3].lost(), 3);
    QVERIFY(!hops[3].target);
    QVERIFY(hops[4].target);
    QCOMPARE(hops[4].name, QStringLiteral("target.lab"));

    const auto rise = r.model.largestRise();
    QVERIFY(rise.has_value());
    QCOMPARE(rise->from, 1);
    QCOMPARE(rise->to, 2);
    QCOMPARE(rise->ns, 10.0 * kMs - 350.0 * kUs);
    QCOMPARE(r.model.traceScaleNs(), 20 * kMs);
    // The ping run that started first is not what is shown.
    QCOMPARE(r.model.mode(), Mode::Trace);
  }

  void riseCases_data() {
    QTest::addColumn<QList<qint64>>("averages");  // one probe per hop; -1 lost
    QTest::addColumn<int>("from");                // -1: no rise
    QTest::addColumn<int>("to");
    QTest::newRow("steadily faster: none") << QList<qint64>{30, 20, 10} << -1 << -1;
    QTest::newRow("one hop only") << QList<qint64>{30} << -1 << -1;
    QTest::newRow("the largest of several") << QList<qint64>{1, 5, 6, 20, 21} << 2 << 3;
    QTest::newRow("across a hop with no reply") << QList<qint64>{2, -1, 9} << 0 << 2;
    QTest::newRow("the first of equal rises") << QList<qint64>{1, 4, 7} << 0 << 1;
  }
  void riseCases() {
    QFETCH(QList<qint64>, averages);
    QFETCH(int, from);
    QFETCH(int, to);
    Rig r;
    r.ping2.setStartRun(true);
    int limit = 0;
    for (const qint64 ms : averages) {
      ++limit;
      r.hop(limit, node(limit), {ms < 0 ? lost() : probeAnswer(ms * kMs)});
    }
    const auto rise = r.model.largestRise();
    QCOMPARE(rise.has_value(), from >= 0);
    if (rise) {
      QCOMPARE(rise->from, from);
      QCOMPARE(rise->to, to);
    }
  }

  // A rise must stand above the noise: the floor, and the spread of the
  // two hops' own probes.
  void riseBelowTheNoise_data() {
    QTest::addColumn<QList<qint64>>("first");  // three probes, ns
    QTest::addColumn<QList<qint64>>("second");
    QTest::addColumn<bool>("rise");
    QTest::newRow("+0.05 ms: below the floor")
        << QList<qint64>{1 * kMs, 1 * kMs, 1 * kMs}
        << QList<qint64>{1050 * kUs, 1050 * kUs, 1050 * kUs} << false;
    QTest::newRow("+0.2 ms of steady hops: a rise")
        << QList<qint64>{1 * kMs, 1 * kMs, 1 * kMs}
        << QList<qint64>{1200 * kUs, 1200 * kUs, 1200 * kUs} << true;
    QTest::newRow("+1.3 ms inside 8 ms of spread: none")
        << QList<qint64>{1 * kMs, 9 * kMs, 1 * kMs} << QList<qint64>{5 * kMs, 5 * kMs, 5 * kMs}
        << false;
  }
  void riseBelowTheNoise() {
    QFETCH(QList<qint64>, first);
    QFETCH(QList<qint64>, second);
    QFETCH(bool, rise);
    Rig r;
    r.ping2.setStartRun(true);
    QList<Answer> a, b;
    for (const qint64 ns : first) a << probeAnswer(ns);
    for (const qint64 ns : second) b << probeAnswer(ns);
    r.hop(1, node(1), a);
    r.hop(2, node(2), b);
    QCOMPARE(r.model.largestRise().has_value(), rise);
  }

  // A node that reports an error gets a column with its reason; a probe
  // error that stops the trace names no hop, so its probes go nowhere.
  void errorHops() {
    Rig r;
    r.ping2.setStartRun(true);
    r.hop(1, node(1), {probeAnswer(kMs), probeAnswer(kMs), probeAnswer(kMs)});
    r.hop(2,
          reportedError(QStringLiteral("10.77.1.2"), QStringLiteral("Destination net unreachable")),
          {lost(), lost(), lost()});
    QCOMPARE(r.model.hops().size(), size_t{2});
    QCOMPARE(r.model.hops()[1].reason, QStringLiteral("Destination net unreachable"));
    QCOMPARE(r.model.hops()[1].address, QStringLiteral("10.77.1.2"));

    Answer fatal = ScriptedEchoEngine::failed(QStringLiteral("Unknown host"));
    fatal.fatal = true;
    r.hop(3, fatal, {lost(), lost(), lost()});
    QCOMPARE(r.model.hops().size(), size_t{2});
    QCOMPARE(r.model.probedHops(), 2);
  }

  // A new trace forgets the last one's hops; more probes than three for a
  // hop are not drawn.
  void traceThatRestarts() {
    Rig r;
    r.ping2.setStartRun(true);
    r.hop(1, node(1), {probeAnswer(kMs), probeAnswer(kMs), probeAnswer(kMs), probeAnswer(kMs)});
    QCOMPARE(r.model.hops().front().rttNs.size(), size_t{3});
    r.ping2.setStartRun(true);
    QVERIFY(r.model.hops().empty());
    QCOMPARE(r.model.probedHops(), 0);
    r.startRun();
    QCOMPARE(r.model.mode(), Mode::Ping);
  }

  // The feed holds the engines as senders only: whatever the model does,
  // no engine sees a member written or called beyond the test's own.
  void feedOnlyListens() {
    Rig r;
    r.startRun();
    r.reply(kMs);
    r.timeout();
    r.ping2.setStartRun(true);
    r.hop(1, node(1), {probeAnswer(kMs)});
    QCOMPARE(r.ping1.calls, QStringList{QStringLiteral("StartRun=1")});
    QCOMPARE(r.ping2.calls, (QStringList{"StartRun=1", "HopLimit=1", "Echo"}));
    QCOMPARE(r.ping3.calls, (QStringList{"StartRun=1", "Echo"}));
  }

  void detachedFeedChangesNothing() {
    Rig r;
    r.startRun();
    r.reply(kMs);
    r.model.setFeed(nullptr);
    r.reply(kMs);
    r.ping2.setStartRun(true);
    QCOMPARE(r.model.mode(), Mode::Ping);
    QCOMPARE(r.model.stats().replies(), 1);
  }
};

QTEST_GUILESS_MAIN(TestLiveModel)
#include "tst_livemodel.moc"
