// The real engine in this process, on 127.0.0.1 and ::1 only: runs, Echo(),
// bad settings and traffic that is not ours. Raw sockets as root (CI),
// datagram sockets for a user the system allows; skipped when neither opens.

#include <QDateTime>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <optional>

#include "echo/CoreEchoEngine.h"
#include "echo/RunSchedule.h"
#include "echo/SystemEchoEngine.h"
#include "net/ArrivalStamps.h"
#include "net/Clock.h"
#include "probe/icmp/IcmpSocket.h"

namespace {

// Every event of an engine, in order, as short text.
struct EventLog {
  QStringList events;
  QList<qint64> sequences;
  QList<qint16> flags;
  std::function<void(const QString&)> onEvent;

  void attach(EchoEngine* e) {
    QObject::connect(e, &EchoEngine::RequestSent, e, [this] { add(QStringLiteral("sent")); });
    QObject::connect(e, &EchoEngine::EchoReply, e, [this](qint64 seq, const QString& from, qint32) {
      sequences << seq;
      add(QStringLiteral("reply ") + from);
    });
    QObject::connect(e, &EchoEngine::EchoTimeout, e, [this] { add(QStringLiteral("timeout")); });
    QObject::connect(e, &EchoEngine::EchoError, e, [this](int, const QString& msg, qint16& flag) {
      flags << flag;
      add(QStringLiteral("error ") + msg);
    });
  }
  void add(const QString& what) {
    events << what;
    if (onEvent) onEvent(what);
  }
  int count(const QString& prefix) const {
    int n = 0;
    for (const QString& e : events)
      if (e.startsWith(prefix)) ++n;
    return n;
  }
};

bool socketsAvailable(net::Family family) {
  return icmp::IcmpSocket::open(family, icmp::SocketPreference::Auto).socket != nullptr;
}

}  // namespace

class TestEchoLoopback : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() {
    if (!socketsAvailable(net::Family::V4))
      QSKIP("this user may open no ICMP socket (see the README's permissions section)");
  }

  void factoryMakesTheRealEngine() {
    std::unique_ptr<EchoEngine> e(createSystemEchoEngine(nullptr));
    QVERIFY(dynamic_cast<CoreEchoEngine*>(e.get()));
    QCOMPARE(e->PacketSize(), CoreEchoEngine::kDefaultPacketSize);
    QCOMPARE(e->Timeout(), CoreEchoEngine::kDefaultTimeout);
    QCOMPARE(e->Enabled(), false);
  }

  void countedRun_data() {
    QTest::addColumn<QString>("target");
    QTest::newRow("IPv4") << QStringLiteral("127.0.0.1");
    QTest::newRow("IPv6") << QStringLiteral("::1");
  }

  void countedRun() {
    QFETCH(QString, target);
    CoreEchoEngine engine;
    EventLog log;
    log.attach(&engine);
    engine.setHost(target);
    QCOMPARE(engine.Address(), target);
    QVERIFY(log.events.isEmpty());
    engine.setStartRun(true);
    engine.setPacketSize(56);
    engine.setTimeout(2000);
    engine.setInterval(20);
    // The window stops the run from the handler of the fifth answer.
    log.onEvent = [&](const QString&) {
      if (log.count(QStringLiteral("reply")) == 5 && engine.Enabled()) engine.setEnabled(false);
    };
    engine.setEnabled(true);
    QVERIFY(log.events.isEmpty());  // nothing is sent from inside the write
    QTRY_VERIFY_WITH_TIMEOUT(!engine.Enabled(), 10000);
    QTest::qWait(200);
    QCOMPARE(log.count(QStringLiteral("reply")), 5);
    QCOMPARE(log.count(QStringLiteral("timeout")) + log.count(QStringLiteral("error")), 0);
    QCOMPARE(log.sequences, (QList<qint64>{1, 2, 3, 4, 5}));
    // Each reply follows the request it answers.
    int sent = 0, replies = 0;
    for (const QString& e : log.events) {
      if (e == QLatin1String("sent")) ++sent;
      if (e.startsWith(QLatin1String("reply"))) {
        QCOMPARE(e, QStringLiteral("reply ") + target);
        QVERIFY(++replies <= sent);
      }
    }
    QCOMPARE(engine.Received(), 5);
    QVERIFY(engine.Sent() >= 5);
    QCOMPARE(engine.Sent(), qint64(log.count(QStringLiteral("sent"))));
    QVERIFY(engine.MinimumTime() <= engine.AverageTime());
    QVERIFY(engine.AverageTime() <= engine.MaximumTime());
    QVERIFY(engine.MaximumTime() < 1000);
  }

  // A limited run sends exactly its limit, stays enabled and still
  // delivers every answer; each answer's Outcome comes first and carries
  // the exact round trip.
  void requestLimitAndOutcomes_data() {
    QTest::addColumn<QString>("target");
    QTest::newRow("IPv4") << QStringLiteral("127.0.0.1");
    QTest::newRow("IPv6") << QStringLiteral("::1");
  }

  void requestLimitAndOutcomes() {
    QFETCH(QString, target);
    CoreEchoEngine engine;
    EventLog log;
    log.attach(&engine);
    QList<EchoOutcome> outcomes;
    int runStarts = 0;
    connect(&engine, &EchoEngine::RunStarted, this, [&] { ++runStarts; });
    connect(&engine, &EchoEngine::Outcome, this, [&](const EchoOutcome& o) {
      outcomes << o;
      log.add(QStringLiteral("outcome"));
    });
    engine.setHost(target);
    engine.setStartRun(true);
    QCOMPARE(runStarts, 1);
    engine.setTimeout(2000);
    engine.setInterval(5);
    engine.setRequestLimit(4);
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    engine.setEnabled(true);
    QTRY_COMPARE_WITH_TIMEOUT(log.count(QStringLiteral("reply")), 4, 10000);
    QTest::qWait(100);  // ten more intervals: nothing further leaves
    QVERIFY(engine.Enabled());
    QCOMPARE(engine.Sent(), 4);
    QCOMPARE(log.count(QStringLiteral("sent")), 4);
    QCOMPARE(outcomes.size(), 4);
    for (int i = 0; i < outcomes.size(); ++i) {
      const EchoOutcome& o = outcomes[i];
      QCOMPARE(o.kind, EchoOutcome::Kind::Reply);
      QCOMPARE(o.sequence, qint64(i + 1));
      QCOMPARE(o.address, target);
      QVERIFY(o.rttNs >= 0 && o.rttNs < 1000000000);
      QVERIFY(o.sentUtcMs >= before - 1000 && o.sentUtcMs <= QDateTime::currentMSecsSinceEpoch());
    }
    // Outcome, then the contract's event of the same request.
    const int first = log.events.indexOf(QStringLiteral("outcome"));
    QVERIFY(first >= 0 && log.events.value(first + 1).startsWith(QLatin1String("reply")));
    engine.setEnabled(false);
  }

  void disablingStopsEveryEvent_data() {
    QTest::addColumn<QString>("where");
    QTest::newRow("in the sent handler") << QStringLiteral("sent");
    QTest::newRow("in the reply handler") << QStringLiteral("reply");
    QTest::newRow("from a timer") << QStringLiteral("timer");
  }

  void disablingStopsEveryEvent() {
    QFETCH(QString, where);
    CoreEchoEngine engine;
    EventLog log;
    log.attach(&engine);
    engine.setHost(QStringLiteral("127.0.0.1"));
    engine.setInterval(2);
    engine.setTimeout(1000);
    int atStop = -1;
    log.onEvent = [&](const QString& e) {
      if (atStop < 0 && e.startsWith(where) && log.count(QStringLiteral("reply")) >= 3) {
        engine.setEnabled(false);
        atStop = log.events.size();
      }
    };
    if (where == QLatin1String("timer"))
      QTimer::singleShot(60, [&] {
        engine.setEnabled(false);
        atStop = log.events.size();
      });
    engine.setStartRun(true);
    engine.setEnabled(true);
    QTRY_VERIFY_WITH_TIMEOUT(atStop >= 0, 10000);
    QTest::qWait(150);
    QCOMPARE(log.events.size(), atStop);
    // Statistics stay readable after the stop, for the summary.
    QVERIFY(engine.Sent() >= engine.Received());
  }

  void echo_data() {
    QTest::addColumn<QString>("target");
    QTest::newRow("IPv4") << QStringLiteral("127.0.0.1");
    QTest::newRow("IPv6") << QStringLiteral("::1");
  }

  void echo() {
    QFETCH(QString, target);
    CoreEchoEngine engine;
    EventLog log;
    log.attach(&engine);
    engine.setStartRun(true);
    engine.setHost(target);
    engine.setHopLimit(64);
    for (qint64 round = 1; round <= 3; ++round) {
      const qint16 status = engine.Echo();
      QCOMPARE(status, EchoEngine::kStatusSuccess);
      QCOMPARE(log.events.size(), int(round));  // one event per call, raised before it returns
      QCOMPARE(log.events.last(), QStringLiteral("reply ") + target);
      QCOMPARE(log.sequences.last(), round);
      QCOMPARE(engine.Host(), target);
      QCOMPARE(engine.Address(), target);
    }
    QCOMPARE(engine.Sent(), 3);
    QCOMPARE(engine.Received(), 3);
    QCOMPARE(log.count(QStringLiteral("sent")), 0);  // RequestSent is for runs
  }

  void echoWhileWaitingIsRefused() {
    CoreEchoEngine engine;
    EventLog log;
    log.attach(&engine);
    engine.setHost(QStringLiteral("127.0.0.1"));
    qint16 inner = 0;
    // Runs inside the first call's wait.
    QTimer::singleShot(0, [&] { inner = engine.Echo(); });
    const qint16 outer = engine.Echo();
    QTRY_COMPARE(inner, EchoEngine::kStatusFailed);
    QCOMPARE(outer, EchoEngine::kStatusSuccess);
    QCOMPARE(log.count(QStringLiteral("error")), 1);
    QCOMPARE(log.count(QStringLiteral("reply")), 1);
  }

  void echoFromAnEventHandler() {
    // The trace's error handler probes another engine from inside an event;
    // a handler may call Echo() on the same engine once its event is out.
    CoreEchoEngine first, second;
    first.setHost(QStringLiteral("127.0.0.1"));
    second.setHost(QStringLiteral("::1"));
    qint16 fromHandler = -1, again = -1;
    connect(&first, &EchoEngine::EchoReply, &first, [&] {
      if (fromHandler == -1) {
        fromHandler = second.Echo();
        again = first.Echo();
      }
    });
    QCOMPARE(first.Echo(), EchoEngine::kStatusSuccess);
    QCOMPARE(fromHandler, EchoEngine::kStatusSuccess);
    QCOMPARE(again, EchoEngine::kStatusSuccess);
  }

  void badSettings_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("setting");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty host") << ""
                                << "" << 0 << "No host name given.";
    QTest::newRow("blank host") << "   "
                                << "" << 0 << "is not a valid host name";
    QTest::newRow("host with a slash") << "a/b"
                                       << "" << 0 << "is not a valid host name";
    // The C parsers would stop at the NUL and ping 127.0.0.1.
    QTest::newRow("address with a NUL inside")
        << QString::fromLatin1("127.0.0.1\0junk", 14) << "" << 0 << "is not a valid host name";
    QTest::newRow("packet size 0")
        << "127.0.0.1"
        << "size" << 0 << "Packet size 0 is out of range: use 1 to 65507 bytes.";
    QTest::newRow("packet size -1") << "::1"
                                    << "size" << -1 << "use 1 to 65527 bytes";
    QTest::newRow("packet size beyond IPv4") << "127.0.0.1"
                                             << "size" << 65508 << "out of range";
    QTest::newRow("timeout 0") << "127.0.0.1"
                               << "timeout" << 0 << "Timeout 0 ms is out of range";
    QTest::newRow("negative timeout") << "127.0.0.1"
                                      << "timeout" << -5 << "Timeout -5 ms";
    QTest::newRow("hop limit 0") << "127.0.0.1"
                                 << "hop" << 0 << "Hop limit 0 is out of range: use 1 to 255.";
    QTest::newRow("hop limit 256") << "127.0.0.1"
                                   << "hop" << 256 << "Hop limit 256";
    QTest::newRow("address not numeric")
        << ""
        << "address" << 0 << "\"nonsense\" is not a numeric address.";
  }

  void badSettings() {
    QFETCH(QString, host);
    QFETCH(QString, setting);
    QFETCH(int, value);
    QFETCH(QString, message);
    const auto configure = [&](CoreEchoEngine& e) {
      if (setting == QLatin1String("address"))
        e.setAddress(QStringLiteral("nonsense"));
      else
        e.setHost(host);
      if (setting == QLatin1String("size")) e.setPacketSize(value);
      if (setting == QLatin1String("timeout")) e.setTimeout(value);
      if (setting == QLatin1String("hop")) e.setHopLimit(static_cast<qint16>(value));
    };
    {
      CoreEchoEngine engine;
      EventLog log;
      log.attach(&engine);
      configure(engine);
      QVERIFY(log.events.isEmpty());  // writing settings never raises an event
      QCOMPARE(engine.Echo(), EchoEngine::kStatusFailed);
      QCOMPARE(log.events.size(), 1);
      QVERIFY2(log.events[0].startsWith(QLatin1String("error")) && log.events[0].contains(message),
               qPrintable(log.events[0]));
    }
    {
      // A run reports it once, with the flag saying the run cannot go on.
      CoreEchoEngine engine;
      EventLog log;
      log.attach(&engine);
      configure(engine);
      engine.setInterval(10);
      engine.setEnabled(true);
      QVERIFY(log.events.isEmpty());
      QTest::qWait(150);
      QCOMPARE(log.events.size(), 1);
      QVERIFY(log.events[0].contains(message));
      QCOMPARE(log.flags, QList<qint16>{-1});
      QVERIFY(engine.Enabled());  // the caller decides when the run ends
      QCOMPARE(engine.Sent(), 0);
    }
  }

  // An interval the Setup dialog or a settings file may hold but no run
  // can keep: the run pings at the floor instead of refusing.
  void tinyIntervalsPingAtTheFloor_data() {
    QTest::addColumn<qint32>("interval");
    QTest::newRow("0 ms") << 0;
    QTest::newRow("negative") << -250;
    QTest::newRow("1 ms") << 1;
  }

  void tinyIntervalsPingAtTheFloor() {
    QFETCH(qint32, interval);
    CoreEchoEngine engine;
    EventLog log;
    log.attach(&engine);
    engine.setHost(QStringLiteral("127.0.0.1"));
    engine.setInterval(interval);
    QCOMPARE(engine.Interval(), interval);  // kept as written
    engine.setStartRun(true);
    QElapsedTimer t;
    t.start();
    engine.setEnabled(true);
    QTRY_VERIFY_WITH_TIMEOUT(log.count(QStringLiteral("reply")) >= 20, 5000);
    engine.setEnabled(false);
    const qint64 elapsedMs = t.elapsed();
    QCOMPARE(log.count(QStringLiteral("error")), 0);
    // Never faster than the floor.
    QVERIFY2(engine.Sent() <= elapsedMs / echo::RunSchedule::kMinIntervalMs + 1,
             qPrintable(QStringLiteral("%1 in %2 ms").arg(engine.Sent()).arg(elapsedMs)));
  }

  void sequenceNumbersWrapOnTheWire() {
    CoreEchoEngine engine;
    EventLog log;
    log.attach(&engine);
    engine.setHost(QStringLiteral("127.0.0.1"));
    engine.setNextWireSequence(65533);
    engine.setInterval(5);
    log.onEvent = [&](const QString&) {
      if (log.count(QStringLiteral("reply")) == 6 && engine.Enabled()) engine.setEnabled(false);
    };
    engine.setEnabled(true);
    QTRY_VERIFY_WITH_TIMEOUT(!engine.Enabled(), 5000);
    QCOMPARE(log.sequences, (QList<qint64>{1, 2, 3, 4, 5, 6}));
    QCOMPARE(log.count(QStringLiteral("timeout")), 0);
  }

  // A run's first answer, kept waiting by a thread busy for 20 ms right
  // after the send, still reads as its time on the wire. The kernel stamps
  // answers as they arrive only once stamping is switched on system-wide,
  // which it does from a work queue a moment after the first socket asks for
  // it; an answer that arrives before then is stamped when it is read, and
  // this one would read as the 20 ms. The engine asks from its creation; the
  // wait before the run stands for the time a window takes between creating
  // its engines and its first run.
  void firstRoundTripEndsAtArrival_data() {
    QTest::addColumn<QString>("target");
    QTest::newRow("IPv4") << QStringLiteral("127.0.0.1");
    QTest::newRow("IPv6") << QStringLiteral("::1");
  }

  void firstRoundTripEndsAtArrival() {
    QFETCH(QString, target);
    constexpr qint64 kBusyNs = 20 * 1000000;
    CoreEchoEngine engine;
    QVERIFY(net::ArrivalStamps::asked());
    QTest::qWait(100);
    std::optional<EchoOutcome> first;
    connect(&engine, &EchoEngine::RequestSent, &engine, [] {
      const qint64 until = net::monotonicNowNs() + kBusyNs;
      while (net::monotonicNowNs() < until) {
      }
    });
    connect(&engine, &EchoEngine::Outcome, &engine, [&first](const EchoOutcome& o) {
      if (!first) first = o;
    });
    engine.setHost(target);
    engine.setRequestLimit(1);
    engine.setEnabled(true);
    QTRY_VERIFY_WITH_TIMEOUT(first.has_value(), 5000);
    QCOMPARE(first->kind, EchoOutcome::Kind::Reply);
    QCOMPARE(first->sequence, 1);
    QVERIFY2(first->rttNs >= 0 && first->rttNs < kBusyNs / 4,
             qPrintable(QStringLiteral("round trip %1 ns").arg(first->rttNs)));
  }

  void othersTrafficIsNotCounted() {
    // Two engines of this process and an iputils ping, all on 127.0.0.1 at
    // once: each engine counts exactly its own answers.
    QProcess ping;
    const QString pingPath = QStandardPaths::findExecutable(QStringLiteral("ping"));
    if (!pingPath.isEmpty()) {
      ping.start(pingPath,
                 {QStringLiteral("-q"), QStringLiteral("-c"), QStringLiteral("100"),
                  QStringLiteral("-i"), QStringLiteral("0.01"), QStringLiteral("127.0.0.1")});
      ping.waitForStarted(5000);
    }
    CoreEchoEngine a, b;
    EventLog logA, logB;
    logA.attach(&a);
    logB.attach(&b);
    for (CoreEchoEngine* e : {&a, &b}) {
      e->setHost(QStringLiteral("127.0.0.1"));
      e->setInterval(7);
      e->setTimeout(2000);
    }
    logA.onEvent = [&](const QString&) {
      if (logA.count(QStringLiteral("reply")) == 40 && a.Enabled()) a.setEnabled(false);
    };
    logB.onEvent = [&](const QString&) {
      if (logB.count(QStringLiteral("reply")) == 40 && b.Enabled()) b.setEnabled(false);
    };
    a.setEnabled(true);
    b.setEnabled(true);
    QTRY_VERIFY_WITH_TIMEOUT(!a.Enabled() && !b.Enabled(), 20000);
    ping.waitForFinished(10000);
    for (const EventLog* log : {&logA, &logB}) {
      QList<qint64> expected;
      for (qint64 i = 1; i <= 40; ++i) expected << i;
      QCOMPARE(log->sequences, expected);
      QCOMPARE(log->count(QStringLiteral("timeout")) + log->count(QStringLiteral("error")), 0);
    }
    QCOMPARE(a.Received(), 40);
    QCOMPARE(b.Received(), 40);
  }
};

QTEST_GUILESS_MAIN(TestEchoLoopback)
#include "tst_echo_loopback.moc"
