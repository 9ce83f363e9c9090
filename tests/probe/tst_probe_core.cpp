// The probing core: driven without sockets by a transport of the test's
// own, plugged in through the seam, and with its ICMP transport over
// loopback. Every probe gets exactly one outcome, never from inside a call
// of the core and never from a nested event loop.

#include <QEventLoop>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QtTest>
#include <map>
#include <random>

#include "net/Clock.h"
#include "probe/ProbeCore.h"
#include "probe/icmp/IcmpSocket.h"

using probe::ProbeCore;
using probe::ProbeId;
using probe::ProbeOutcome;
using probe::ProbeRequest;
using probe::TransportAnswer;

namespace {

constexpr qint64 kMs = 1000000;

// Sends nothing: it remembers what it was given and answers when the test
// says so, with read stamps that make the round trip exactly what the test
// asks for.
class FakeTransport final : public probe::ProbeTransport {
 public:
  struct Sent {
    ProbeRequest request;
    qint64 sentMono = 0;
    bool released = false;
  };

  void attach(probe::ProbeSink* sink) override { sink_ = sink; }
  int prepare(net::Family, QString&) override { return 0; }
  int send(ProbeId id, const ProbeRequest& request, qint64& sentMono, qint64& sentReal) override {
    if (refuse) return refuse;
    sentMono = net::monotonicNowNs();
    sentReal = net::realtimeNowNs();
    sent[id] = Sent{request, sentMono, false};
    return 0;
  }
  void release(ProbeId id) override {
    if (auto it = sent.find(id); it != sent.end()) it->second.released = true;
  }
  void poll() override {}
  quint64 dropped() const override { return 0; }

  // An answer read `rttNs` after the probe left; flushed when `flush`.
  void answer(ProbeId id, TransportAnswer::What what, qint64 rttNs, bool flush = true) {
    TransportAnswer a;
    a.id = id;
    a.what = what;
    a.hasFrom = true;
    a.from = net::IpAddress::v4(10, 0, 0, static_cast<uint8_t>(id % 250 + 1));
    a.readMonoNs = sent[id].sentMono + rttNs;
    if (what == TransportAnswer::What::Error) {
      a.errorCode = (3 << 8) | 1;
      a.reason = QStringLiteral("Destination host unreachable");
      a.targetUnreachable = true;
    }
    sink_->answered(a);
    if (flush) sink_->flush();
  }

  int refuse = 0;
  std::map<ProbeId, Sent> sent;

 private:
  probe::ProbeSink* sink_ = nullptr;
};

// Counts outcomes per probe and the event-loop level each was raised at.
struct Tally {
  std::map<ProbeId, int> count;
  std::map<ProbeId, ProbeOutcome> last;
  int deepestLoop = 0;
  bool insideCall = false;  // set by the test around calls into the core
  int raisedInsideCall = 0;

  void attach(ProbeCore& core) {
    QObject::connect(&core, &ProbeCore::settled, &core, [this](const ProbeOutcome& o) {
      ++count[o.id];
      last[o.id] = o;
      deepestLoop = std::max(deepestLoop, QThread::currentThread()->loopLevel());
      if (insideCall) ++raisedInsideCall;
    });
  }
  size_t settled() const { return count.size(); }
  bool eachOnce() const {
    for (const auto& [id, n] : count)
      if (n != 1) return false;
    return true;
  }
};

// Runs the event loop (one level) until `done` or `ms` pass.
void runUntil(const std::function<bool()>& done, int ms) {
  QEventLoop loop;
  QTimer check;
  QObject::connect(&check, &QTimer::timeout, &loop, [&] {
    if (done()) loop.quit();
  });
  check.start(2);
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  if (!done()) loop.exec();
}

ProbeRequest request(int timeoutMs, int hopLimit = 64) {
  ProbeRequest r;
  r.target = net::IpAddress::v4(10, 0, 0, 1);
  r.hopLimit = hopLimit;
  r.timeoutMs = timeoutMs;
  return r;
}

}  // namespace

class TestProbeCore : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void outcomesThroughTheSeam_data() {
    QTest::addColumn<int>("what");  // -1: no answer
    QTest::addColumn<int>("rttMs");
    QTest::addColumn<int>("kind");
    QTest::newRow("the target answers")
        << int(TransportAnswer::What::Reply) << 7 << int(ProbeOutcome::Kind::Reply);
    QTest::newRow("a node on the way")
        << int(TransportAnswer::What::HopLimit) << 3 << int(ProbeOutcome::Kind::HopReply);
    QTest::newRow("unreachable") << int(TransportAnswer::What::Error) << 2
                                 << int(ProbeOutcome::Kind::Unreachable);
    QTest::newRow("read after its timeout")
        << int(TransportAnswer::What::Reply) << 60 << int(ProbeOutcome::Kind::Lost);
    QTest::newRow("nothing comes") << -1 << 0 << int(ProbeOutcome::Kind::Lost);
  }

  void outcomesThroughTheSeam() {
    QFETCH(int, what);
    QFETCH(int, rttMs);
    QFETCH(int, kind);
    ProbeCore core;
    auto fake = std::make_unique<FakeTransport>();
    FakeTransport& t = *fake;
    core.setTransport(probe::TransportKind::Icmp, std::move(fake));
    Tally tally;
    tally.attach(core);
    tally.insideCall = true;
    const ProbeId id = core.submit(request(50, 5));
    tally.insideCall = false;
    QCOMPARE(t.sent.size(), size_t(1));
    QCOMPARE(t.sent[id].request.hopLimit, 5);
    if (what >= 0) t.answer(id, TransportAnswer::What(what), rttMs * kMs);
    runUntil([&] { return tally.settled() == 1; }, 2000);
    QCOMPARE(tally.settled(), size_t(1));
    QCOMPARE(tally.raisedInsideCall, 0);
    const ProbeOutcome& o = tally.last[id];
    QCOMPARE(int(o.kind), kind);
    QCOMPARE(o.request.hopLimit, 5);
    QVERIFY(t.sent[id].released);
    if (o.kind == ProbeOutcome::Kind::Lost) {
      QCOMPARE(o.rttNs, qint64{-1});
      QVERIFY(!o.hasFrom);
    } else {
      QCOMPARE(o.rttNs, rttMs * kMs);  // exact: no rounding on the way
      QVERIFY(o.hasFrom);
    }
    if (o.kind == ProbeOutcome::Kind::Unreachable) {
      QVERIFY(o.targetUnreachable);
      QCOMPARE(o.reason, QStringLiteral("Destination host unreachable"));
    }
    // A second answer to the same probe is no second outcome.
    if (what >= 0) t.answer(id, TransportAnswer::What(what), rttMs * kMs);
    QCOMPARE(tally.count[id], 1);
  }

  // A refused send, a cancel and an early give-up each end in one outcome,
  // told from the event loop after the call.
  void endsWithoutAnAnswer() {
    ProbeCore core;
    auto fake = std::make_unique<FakeTransport>();
    FakeTransport& t = *fake;
    core.setTransport(probe::TransportKind::Icmp, std::move(fake));
    Tally tally;
    tally.attach(core);
    tally.insideCall = true;
    t.refuse = ENETUNREACH;
    probe::SendReport report;
    const ProbeId refused = core.submit(request(1000), &report);
    t.refuse = 0;
    QCOMPARE(report.error, ENETUNREACH);
    const ProbeId cancelled = core.submit(request(1000));
    core.cancel(cancelled);
    core.cancel(cancelled);
    const ProbeId givenUp = core.submit(request(5000));
    core.giveUpAt(givenUp, net::monotonicNowNs() + 30 * kMs);
    // Never later than its own timeout.
    const ProbeId own = core.submit(request(40));
    core.giveUpAt(own, net::monotonicNowNs() + 5000 * kMs);
    tally.insideCall = false;
    QCOMPARE(tally.settled(), size_t(0));
    QElapsedTimer clock;
    clock.start();
    runUntil([&] { return tally.settled() == 4; }, 3000);
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(tally.settled(), size_t(4));
    QVERIFY(tally.eachOnce());
    QCOMPARE(tally.raisedInsideCall, 0);
    QCOMPARE(int(tally.last[refused].kind), int(ProbeOutcome::Kind::Unreachable));
    QCOMPARE(tally.last[refused].sendError, ENETUNREACH);
    QVERIFY(tally.last[refused].targetUnreachable);
    QCOMPARE(int(tally.last[cancelled].kind), int(ProbeOutcome::Kind::Lost));
    QVERIFY(tally.last[cancelled].cancelled);
    QCOMPARE(int(tally.last[givenUp].kind), int(ProbeOutcome::Kind::Lost));
    QVERIFY(!tally.last[givenUp].cancelled);
    // An answer after the give-up is dropped.
    t.answer(givenUp, TransportAnswer::What::Reply, 40 * kMs);
    QCOMPARE(tally.count[givenUp], 1);
    QCOMPARE(core.lateAnswers(), quint64{1});
    QCOMPARE(core.inFlight(), size_t(0));
  }

  // Hundreds in flight with mixed timeouts and answers: one outcome each;
  // handlers that submit more, and one that destroys the core, are safe.
  void hundredsInFlight() {
    auto core = std::make_unique<ProbeCore>();
    auto fake = std::make_unique<FakeTransport>();
    FakeTransport& t = *fake;
    core->setTransport(probe::TransportKind::Icmp, std::move(fake));
    Tally tally;
    tally.attach(*core);
    std::mt19937 rng(21);
    std::vector<ProbeId> ids;
    for (int i = 0; i < 400; ++i) ids.push_back(core->submit(request(20 + int(rng() % 200))));
    // Handlers submit 100 more, one per outcome of the first 100.
    int more = 0;
    QObject::connect(core.get(), &ProbeCore::settled, core.get(), [&](const ProbeOutcome&) {
      if (more < 100) {
        ++more;
        ids.push_back(core->submit(request(30)));
      }
    });
    // Half of them answered, in batches of one flush.
    for (size_t i = 0; i < 400; i += 2)
      t.answer(ids[i], TransportAnswer::What(rng() % 3), qint64(rng() % 10) * kMs, i % 20 == 0);
    runUntil([&] { return tally.settled() == 500; }, 5000);
    QCOMPARE(ids.size(), size_t(500));
    QCOMPARE(tally.settled(), size_t(500));
    QVERIFY(tally.eachOnce());
    QCOMPARE(tally.deepestLoop, 1);
    QCOMPARE(core->inFlight(), size_t(0));

    // A handler that destroys the core ends the delivery quietly.
    for (int i = 0; i < 3; ++i) core->submit(request(1000));
    QPointer<ProbeCore> watch(core.get());
    int after = 0;
    QObject::connect(core.get(), &ProbeCore::settled, core.get(), [&](const ProbeOutcome&) {
      ++after;
      core.reset();
    });
    for (const auto& [id, s] : std::map<ProbeId, FakeTransport::Sent>(t.sent))
      if (!s.released) t.answer(id, TransportAnswer::What::Reply, kMs, false);
    QMetaObject::invokeMethod(
        watch.data(), [&] { core->poll(); }, Qt::QueuedConnection);
    runUntil([&] { return !watch; }, 2000);
    QVERIFY(!watch);
    QCOMPARE(after, 1);
  }

  // The ICMP transport over loopback: 500 probes to mixed targets, hop
  // limits and timeouts, all answered, one outcome each.
  void fiveHundredOverLoopback() {
    ProbeCore core;
    QString message;
    if (core.prepare(probe::TransportKind::Icmp, net::Family::V4, message) != 0)
      QSKIP(qPrintable(message));
    const bool v6 = core.prepare(probe::TransportKind::Icmp, net::Family::V6, message) == 0;
    Tally tally;
    tally.attach(core);
    std::vector<net::IpAddress> targets{net::IpAddress::v4(127, 0, 0, 1),
                                        net::IpAddress::v4(127, 0, 0, 2),
                                        net::IpAddress::v4(127, 7, 7, 7)};
    if (v6) {
      net::IpAddress one;
      one.family = net::Family::V6;
      one.bytes[15] = 1;
      targets.push_back(one);
    }
    std::mt19937 rng(500);
    std::map<ProbeId, ProbeRequest> asked;
    for (int i = 0; i < 500; ++i) {
      ProbeRequest r;
      r.target = targets[rng() % targets.size()];
      r.hopLimit = 1 + int(rng() % 64);
      r.size = 8 + int(rng() % 100);
      r.timeoutMs = 500 + int(rng() % 1500);
      asked[core.submit(r)] = r;
    }
    QCOMPARE(asked.size(), size_t(500));
    runUntil([&] { return tally.settled() == 500; }, 10000);
    QCOMPARE(tally.settled(), size_t(500));
    QVERIFY(tally.eachOnce());
    QCOMPARE(tally.deepestLoop, 1);
    for (const auto& [id, o] : tally.last) {
      QCOMPARE(int(o.kind), int(ProbeOutcome::Kind::Reply));
      QVERIFY(o.request.target == asked[id].target);
      QVERIFY(o.from == asked[id].target);
      QVERIFY(o.rttNs >= 0 && o.rttNs < qint64{o.request.timeoutMs} * kMs);
    }
  }
};

QTEST_GUILESS_MAIN(TestProbeCore)
#include "tst_probe_core.moc"
