// The trace route through the main window, on scripted engines: the exact
// text in the pane, the order of the probers' member writes, the points at
// which window events run, the stop request, and closing the window while a
// trace is on the stack.

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QtTest>
#include <functional>

#include "../app/PingFormHarness.h"
#include "app/TraceController.h"
#include "target/CleanName.h"
#include "window/Pointer.h"
#include "window/StatisticsStrip.h"

using namespace sonarello;
using Answer = ScriptedEchoEngine::EchoAnswer;

namespace {

// Every pane line ends in CR LF, so the helpers below and all expected texts build on this string
// rather than on a bare line feed.
const QString kCrLf = QStringLiteral("\r\n");
// The two ways a trace ends in the pane: the complete line after the target's hop or after the
// last hop limit, the stopped line after a stop request; tests tell the endings apart by which one
// the pane ends with.
const QString kComplete = QStringLiteral("Trace complete.\r\n");
const QString kStopped = QStringLiteral("Trace stopped by User.\r\n");
// Three replies of 1 ms, as Ping3's default answer gives them.
const QString kFast = QStringLiteral("   1ms    1ms    1ms ");

// What the pane holds when the first hop is probed.
QString head(const QString& host, const QString& address = QString()) {
  QString h = QStringLiteral("Running Trace on ") + host;
  if (!address.isNull()) h += QStringLiteral(" [") + address + QStringLiteral("]");
  return h + kCrLf + kCrLf + QStringLiteral("Hop        Latency       - Node") + kCrLf;
}

// The column is passed already padded to four characters. Example: line("1   ", kFast,
// "gw.example") gives "1      1ms    1ms    1ms - gw.example" followed by CR LF.
QString line(const QString& column, const QString& fields, const QString& node) {
  return column + fields + QStringLiteral("- ") + node + kCrLf;
}

// Answers of the latency prober.
Answer probeAnswer(qint32 ms) {
  // A successful reply taking the given milliseconds; as a latency field it prints right-aligned,
  // so 5 gives "   5ms ".
  Answer a;
  a.status = EchoEngine::kStatusSuccess;
  a.event = Answer::Reply;
  a.ms = ms;
  return a;
}
// A default answer stands for a probe nobody answered; its field prints as "****** ".
Answer lost() { return Answer{}; }
// A failed probe with an error event; its field prints the same "****** " as a lost probe, as the
// "error, 0, 9999" row of latencyFields shows.
Answer probeError() {
  Answer a;
  a.status = EchoEngine::kStatusFailed;
  a.event = Answer::Error;
  a.message = QStringLiteral("General failure.");
  return a;
}
// The callback runs while the engine handles that answer's echo, which is how the tests click,
// type or close the window from inside a probe.
Answer with(Answer a, std::function<void()> during) {
  a.during = std::move(during);
  return a;
}

// A window on scripted engines. A name the test did not give an address
// resolves to itself (a numeric host) unless told otherwise; Ping3 answers
// every probe in 1 ms unless a test queues other answers.
struct Trace {
  // The flag reaches the engines through the harness's setup lambda; with false, a name the test
  // did not resolve gets no address. Ping3's 1 ms default and the cleared call lists make each
  // test start from empty logs, so the writes made while building the window never show up in the
  // checks.
  explicit Trace(bool numericResolvesToSelf = true)
      : h([numericResolvesToSelf](ScriptedEchoEngine& e) {
          e.setResolveUnknownToSelf(numericResolvesToSelf);
        }) {
    ping3().setDefaultEchoAnswer(probeAnswer(1));
    for (ScriptedEchoEngine* e : h.engines) e->calls.clear();
  }

  ScriptedEchoEngine& ping2() { return h.ping2(); }
  ScriptedEchoEngine& ping3() { return h.ping3(); }
  PingForm& form() { return *h.form; }
  TraceController& controller() { return *h.form->traceController(); }
  QString pane() const { return h.pane(); }

  // The click runs the whole trace before it returns, so each test checks the pane and the logs
  // right after this call.
  void run(const QString& host) {
    h.setHost(host);
    form().Command4()->click();
  }
  // Clicks with whatever is already in the host box; used for a second trace and for a stop
  // request from inside a probe.
  void clickTrace() { form().Command4()->click(); }

  // Ping2's and Ping3's member writes in one list, in the order they came.
  void logCalls(QStringList* log) {
    // Both hooks write into one list with the engine's name in front, so the order across the two
    // engines is kept. A test that assigns onCall afterwards replaces the hook for that engine.
    ping2().onCall = [log](const QString& c) { *log << QStringLiteral("Ping2 ") + c; };
    ping3().onCall = [log](const QString& c) { *log << QStringLiteral("Ping3 ") + c; };
  }

  // The harness holding the window, the scripted engines, the recorded message boxes and the host
  // history.
  PingFormHarness h;
};

// The enable state of the window's controls and the Trace button's caption.
QString controls(PingForm& f) {
  // When idle this gives "&Trace on, ping on, setup on, host on"; during a trace the caption reads
  // "Stop" without an access key, and tests compare the whole string.
  const auto on = [](QWidget* w) -> QString {
    return w->isEnabled() ? QStringLiteral("on") : QStringLiteral("off");
  };
  // The enabled states follow the caption in the order Trace, Ping, Setup, host box.
  return QStringLiteral("%1 %2, ping %3, setup %4, host %5")
      .arg(f.Command4()->text(), on(f.Command4()), on(f.Command1()), on(f.Command2()),
           on(f.PingHostname()));
}

// True only when all seven statistics labels are hidden and Label8, the settings line, is visible,
// which is the strip's state after a trace.
bool statisticsHidden(StatisticsStrip* s) {
  for (QLabel* l : {static_cast<QLabel*>(s->Label9), static_cast<QLabel*>(s->Label5),
                    static_cast<QLabel*>(s->Label4), static_cast<QLabel*>(s->Label2),
                    static_cast<QLabel*>(s->LossLabel), static_cast<QLabel*>(s->SendLabel),
                    static_cast<QLabel*>(s->RecvLabel)}) {
    if (!l->isHidden()) return false;
  }
  return !s->Label8->isHidden();
}

// Runs the application's event loop as main() does; a watchdog ends it
// with 99 if nothing else does.
int runEventLoop() {
  // Single-shot after ten seconds; exit code 99 makes the caller's comparison with 0 fail when
  // closing the window does not end the loop, instead of leaving the test hanging.
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
  watchdog.start(10000);
  // Returns the code passed to whichever exit call ends the loop.
  return QCoreApplication::exec();
}

}  // namespace

class TestTrace : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Resets the mouse pointer before and after each test, so a busy pointer left behind by a
  // failing test cannot affect the next test's isBusy checks.
  void init() { pointer::setDefault(); }
  void cleanup() { pointer::setDefault(); }

  void targetAtHopOne() {
    // The URL is cleaned to its host, the target answers at hop 1, and its three probes give 5 ms,
    // 12 ms and no answer, so the single line reads "1      5ms   12ms ******" with the node name.
    Trace t;
    t.ping2().setResolution(QStringLiteral("example.test"), QStringLiteral("192.0.2.5"));
    t.ping2().queueEcho(
        ScriptedEchoEngine::target(QStringLiteral("example.test"), QStringLiteral("192.0.2.5")));
    t.ping3().queueEcho(probeAnswer(5));
    t.ping3().queueEcho(probeAnswer(12));
    t.ping3().queueEcho(lost());
    QStringList log;
    t.logCalls(&log);
    t.run(QStringLiteral("http://example.test/index.html"));

    QCOMPARE(t.pane(), head(QStringLiteral("example.test"), QStringLiteral("192.0.2.5")) +
                           QStringLiteral("1      5ms   12ms ****** - example.test\r\n") +
                           kComplete);
    // After a completed trace the hop counter holds the last hop probed and the stop flag is 0.
    QCOMPARE(t.controller().CurrentHop(), qint16(1));
    QCOMPARE(t.controller().StopTrace(), qint16(0));
    // Ping2 gets Host once at the start and again before each hop's HopLimit, hence the two Host
    // writes before HopLimit=1. Ping3 is aimed at the answering node, given StartRun, the packet
    // size and the timeout, probed three times, then disabled with Enabled=0.
    QCOMPARE(log, (QStringList{
                      "Ping2 DontFragment=0",
                      "Ping3 DontFragment=0",
                      "Ping2 ResolveNames=1",
                      "Ping2 StartRun=1",
                      "Ping2 Host=example.test",
                      "Ping2 Host=example.test",
                      "Ping2 HopLimit=1",
                      "Ping2 Echo",
                      "Ping3 Host=example.test",
                      "Ping3 StartRun=1",
                      "Ping3 PacketSize=64",
                      "Ping3 Timeout=6000",
                      "Ping3 Echo",
                      "Ping3 Echo",
                      "Ping3 Echo",
                      "Ping3 Enabled=0",
                  }));
    // The host box itself keeps what was typed, and the history is not
    // touched by a trace.
    QCOMPARE(t.form().PingHostname()->currentText(),
             QStringLiteral("http://example.test/index.html"));
    QCOMPARE(t.h.history(), QStringList{});
  }

  // Over TCP a hop's latency probes go to the target's port with the hop's
  // limit, not to the router; a probe answered by another node than the
  // hop's is marked failed. The latency prober's hop limit is put back.
  void tcpLatencyProbesGoToTheTarget() {
    Trace t;
    t.ping2().setResolution(QStringLiteral("example.test"), QStringLiteral("192.0.2.5"));
    t.ping2().queueEcho(
        ScriptedEchoEngine::hop(QStringLiteral("r1.test"), QStringLiteral("10.0.0.1")));
    t.ping2().queueEcho(
        ScriptedEchoEngine::target(QStringLiteral("example.test"), QStringLiteral("192.0.2.5")));
    // Builds a latency reply from a given node: routers answer with an expired hop limit, the
    // target with success.
    const auto from = [](const char* address, qint32 ms, bool target) {
      Answer a = probeAnswer(ms);
      a.address = QString::fromLatin1(address);
      a.status = target ? EchoEngine::kStatusSuccess : EchoEngine::kStatusHopLimitExpired;
      return a;
    };
    t.ping3().queueEcho(from("10.0.0.1", 5, false));
    t.ping3().queueEcho(from("10.0.0.9", 6, false));  // the path changed under the probe
    t.ping3().queueEcho(from("10.0.0.1", 7, false));
    // Hop 2's three probes all reach the target in 8 ms.
    for (int i = 0; i < 3; ++i) t.ping3().queueEcho(from("192.0.2.5", 8, true));
    // Read before the trace, so the last HopLimit write can be checked to put this value back.
    const qint16 latencyHopLimit = t.ping3().HopLimit();
    QStringList log;
    t.logCalls(&log);
    // The port 443 in the URL turns the trace to TCP, which the header shows as " on TCP port
    // 443".
    t.run(QStringLiteral("https://example.test:443/x"));

    QCOMPARE(t.pane(),
             QStringLiteral("Running Trace on example.test [192.0.2.5] on TCP port 443\r\n\r\n"
                            "Hop        Latency       - Node\r\n") +
                 line(QStringLiteral("1   "), QStringLiteral("   5ms ******    7ms "),
                      QStringLiteral("r1.test")) +
                 line(QStringLiteral("2   "), QStringLiteral("   8ms    8ms    8ms "),
                      QStringLiteral("example.test")) +
                 kComplete);
    const QStringList ping3 = log.filter(QStringLiteral("Ping3 "));
    // The router's name is never given to Ping3; over TCP its probes go to the target's address.
    QVERIFY2(!ping3.contains(QStringLiteral("Ping3 Host=r1.test")), qPrintable(ping3.join(',')));
    // One Address write per hop, both to the target, since both hops are measured at the target's
    // port.
    QCOMPARE(ping3.filter(QStringLiteral("Address=")),
             (QStringList{"Ping3 Address=192.0.2.5", "Ping3 Address=192.0.2.5"}));
    // The hop limits 1 and 2 follow the hops; the third write restores the value read before the
    // trace.
    QCOMPARE(ping3.filter(QStringLiteral("HopLimit=")),
             (QStringList{"Ping3 HopLimit=1", "Ping3 HopLimit=2",
                          QStringLiteral("Ping3 HopLimit=%1").arg(latencyHopLimit)}));
    QCOMPARE(t.ping2().targetPort(), quint16(443));
    QCOMPARE(t.ping3().targetPort(), quint16(443));

    // The next trace without a port is ICMP again, its latency probes to
    // the node.
    t.ping2().queueEcho(
        ScriptedEchoEngine::target(QStringLiteral("example.test"), QStringLiteral("192.0.2.5")));
    t.run(QStringLiteral("example.test"));
    // Both engines' ports are back at 0 once a trace runs without one.
    QCOMPARE(t.ping2().targetPort(), quint16(0));
    QCOMPARE(t.ping3().targetPort(), quint16(0));
    QVERIFY(t.pane().startsWith(QStringLiteral("Running Trace on example.test [192.0.2.5]\r\n")));
  }

  void startStepsShowTheirStates() {
    Trace t;
    t.ping2().setResolution(QStringLiteral("example.test"), QStringLiteral("192.0.2.5"));
    t.ping2().queueEcho(
        ScriptedEchoEngine::target(QStringLiteral("example.test"), QStringLiteral("192.0.2.5")));
    PingForm& f = t.form();
    QStringList seen;
    // Takes a snapshot of the controls, the strip's Label8, the status text, the pane and the
    // pointer at the first DontFragment write, at each Host write and at the HopLimit writes.
    t.ping2().onCall = [&](const QString& c) {
      if (c == QLatin1String("DontFragment=0") || c.startsWith(QLatin1String("Host=")) ||
          c.startsWith(QLatin1String("HopLimit="))) {
        seen << c + QStringLiteral(": ") + controls(f) + QStringLiteral(" | ") +
                    f.strip()->Label8->text() + QStringLiteral(" | ") + f.statusText()->text() +
                    QStringLiteral(" | ") + f.PingOutput()->text() +
                    (pointer::isBusy() ? QStringLiteral(" | busy") : QString());
      }
    };
    t.run(QStringLiteral("example.test"));
    // Label8 still shows the ping settings at the first write; the trace replaces it with its
    // setup line before Host is written.
    const QString before =
        QStringLiteral("Interval= 1000 ms - Timeout= 6000 ms - Packet Size= 64 bytes");
    const QString setup =
        QStringLiteral("Trace Route Setup: Timeout= 6000 ms - Packet Size= 64 bytes");
    const QString status = QStringLiteral("Running Trace on example.test [192.0.2.5]");
    // The snapshots give the start order: the pane is already empty and every control is off, Stop
    // included, at the first write; the setup line comes before the first Host write; the button
    // turns on as Stop, and the status and header appear, before the second Host write; no
    // snapshot has " | busy".
    QCOMPARE(
        seen,
        (QStringList{
            "DontFragment=0: Stop off, ping off, setup off, host off | " + before +
                " | Sonarello | ",
            "Host=example.test: Stop off, ping off, setup off, host off | " + setup +
                " | Sonarello | ",
            "Host=example.test: Stop on, ping off, setup off, host off | " + setup + " | " +
                status + " | " + head(QStringLiteral("example.test"), QStringLiteral("192.0.2.5")),
            "HopLimit=1: Stop on, ping off, setup off, host off | " + setup + " | " + status +
                " | " + head(QStringLiteral("example.test"), QStringLiteral("192.0.2.5")),
        }));
  }

  void statesAfterATrace() {
    Trace t;
    PingForm& f = t.form();
    // Values other than the defaults, so the checks below can find them among Ping3's writes and
    // on the strip's setup line.
    f.settings().PingTimeout = 2500;
    f.settings().PingSize = 100;
    f.settings().PingInterval = 300;  // no part in a trace
    t.ping2().queueEcho(
        ScriptedEchoEngine::hop(QStringLiteral("10.0.0.1"), QStringLiteral("10.0.0.1")));
    t.ping2().queueEcho(
        ScriptedEchoEngine::target(QStringLiteral("10.0.0.2"), QStringLiteral("10.0.0.2")));
    QStringList during;
    t.ping3().onCall = [&](const QString& c) {
      if (c == QLatin1String("Echo"))
        during << controls(f) + (pointer::isBusy() ? QStringLiteral(" busy") : QString());
    };
    t.run(QStringLiteral("10.0.0.2"));
    // Six Echo calls, three probes for each of the two hops, each seeing Stop on, every other
    // control off and no busy pointer.
    QCOMPARE(during, QStringList(6, QStringLiteral("Stop on, ping off, setup off, host off")));
    // After the trace the controls are enabled again and the caption is back to "&Trace".
    QCOMPARE(controls(f), QStringLiteral("&Trace on, ping on, setup on, host on"));
    QCOMPARE(f.Command1()->text(), QStringLiteral("Pin&g"));
    QCOMPARE(f.statusText()->text(), QStringLiteral("Sonarello"));
    // The setup line keeps the trace's values after it ends, here 2500 ms and 100 bytes.
    QCOMPARE(f.strip()->Label8->text(),
             QStringLiteral("Trace Route Setup: Timeout= 2500 ms - Packet Size= 100 bytes"));
    QVERIFY(statisticsHidden(f.strip()));
    QVERIFY(!pointer::isBusy());
    // The latency prober gets the settings for every hop; the hop prober
    // keeps its own values, and Ping1 is not touched.
    QCOMPARE(t.ping3().calls.count(QStringLiteral("PacketSize=100")), 2);
    QCOMPARE(t.ping3().calls.count(QStringLiteral("Timeout=2500")), 2);
    for (const QString& c : t.ping2().calls) {
      QVERIFY2(!c.startsWith(QLatin1String("PacketSize=")) &&
                   !c.startsWith(QLatin1String("Timeout=")) &&
                   !c.startsWith(QLatin1String("Interval=")),
               qPrintable(c));
    }
    // Ping1 received no writes during the trace.
    QCOMPARE(t.h.ping1().calls, QStringList{});
    // A ping run can follow.
    f.Command1()->click();
    QCOMPARE(f.Command1()->text(), QStringLiteral("&Stop"));
    QVERIFY(!f.Command4()->isEnabled());
    f.Command1()->click();
    QCOMPARE(controls(f), QStringLiteral("&Trace on, ping on, setup on, host on"));
  }

  void hopsWithoutAnswerLeaveGaps() {
    Trace t;
    // Hops 2 and 5 are silent and hop 3 fails without a usable status, so only hops 1, 4 and 6
    // write lines and the hop column jumps from 1 to 4 to 6.
    auto& p2 = t.ping2();
    p2.queueEcho(ScriptedEchoEngine::hop(QStringLiteral("gw.example"), QStringLiteral("10.0.0.1")));
    p2.queueEcho(ScriptedEchoEngine::silent());
    Answer failedQuietly;  // no usable status, a timeout event
    failedQuietly.status = EchoEngine::kStatusFailed;
    p2.queueEcho(failedQuietly);
    p2.queueEcho(ScriptedEchoEngine::hop(QStringLiteral("10.0.3.1"), QStringLiteral("10.0.3.1")));
    p2.queueEcho(ScriptedEchoEngine::silent());
    p2.queueEcho(
        ScriptedEchoEngine::target(QStringLiteral("192.0.2.9"), QStringLiteral("192.0.2.9")));
    t.run(QStringLiteral("192.0.2.9"));
    QCOMPARE(t.pane(), head(QStringLiteral("192.0.2.9")) +
                           line(QStringLiteral("1   "), kFast, QStringLiteral("gw.example")) +
                           line(QStringLiteral("4   "), kFast, QStringLiteral("10.0.3.1")) +
                           line(QStringLiteral("6   "), kFast, QStringLiteral("192.0.2.9")) +
                           kComplete);
    // The target answered at hop 6, where the counter stays.
    QCOMPARE(t.controller().CurrentHop(), qint16(6));
    // Only the hops that answered were measured.
    QCOMPARE(t.ping3().echoCalls(), 9);
    // Ping3 is aimed at each answering node in turn.
    QCOMPARE(t.ping3().calls.filter(QStringLiteral("Host=")),
             (QStringList{"Host=gw.example", "Host=10.0.3.1", "Host=192.0.2.9"}));
  }

  void neverReachedTargetTriesAllHops_data() {
    QTest::addColumn<bool>("routersAnswer");
    QTest::newRow("silent all the way") << false;
    QTest::newRow("every hop a router") << true;
  }

  void neverReachedTargetTriesAllHops() {
    QFETCH(bool, routersAnswer);
    Trace t;
    if (routersAnswer) {
      t.ping2().setDefaultEchoAnswer(
          ScriptedEchoEngine::hop(QStringLiteral("10.9.9.9"), QStringLiteral("10.9.9.9")));
    }
    t.run(QStringLiteral("192.0.2.77"));
    // 255 echoes, one for each hop limit from 1 to 255, since the target never answers.
    QCOMPARE(t.ping2().echoCalls(), 255);
    QStringList limits = t.ping2().calls.filter(QStringLiteral("HopLimit="));
    QCOMPARE(limits.size(), 255);
    QCOMPARE(limits.first(), QStringLiteral("HopLimit=1"));
    QCOMPARE(limits.last(), QStringLiteral("HopLimit=255"));
    // The counter ends at 256, one past the last hop limit tried.
    QCOMPARE(t.controller().CurrentHop(), qint16(256));
    QString expected = head(QStringLiteral("192.0.2.77"));
    if (routersAnswer) {
      for (int hop = 1; hop <= 255; ++hop)
        expected += line(QString::number(hop).leftJustified(4), kFast, QStringLiteral("10.9.9.9"));
    }
    QCOMPARE(t.pane(), expected + kComplete);
  }

  void hopColumn_data() {
    QTest::addColumn<int>("hop");
    QTest::addColumn<QString>("column");
    QTest::newRow("1") << 1 << "1   ";
    QTest::newRow("9") << 9 << "9   ";
    QTest::newRow("10") << 10 << "10  ";
    QTest::newRow("99") << 99 << "99  ";
    QTest::newRow("100") << 100 << "100 ";
    QTest::newRow("255") << 255 << "255 ";
  }

  void hopColumn() {
    QFETCH(int, hop);
    QFETCH(QString, column);
    Trace t;
    // hop - 1 silent answers put the target at exactly that hop; for 100, ninety-nine silent
    // answers come first and the line starts with "100 ".
    for (int i = 1; i < hop; ++i) t.ping2().queueEcho(ScriptedEchoEngine::silent());
    t.ping2().queueEcho(
        ScriptedEchoEngine::target(QStringLiteral("192.0.2.1"), QStringLiteral("192.0.2.1")));
    t.run(QStringLiteral("192.0.2.1"));
    QCOMPARE(t.pane(), head(QStringLiteral("192.0.2.1")) + column + kFast +
                           QStringLiteral("- 192.0.2.1\r\n") + kComplete);
    // The counter ends at the hop where the target answered.
    QCOMPARE(int(t.controller().CurrentHop()), hop);
  }

  void latencyFields_data() {
    QTest::addColumn<QString>("answers");
    QTest::addColumn<QString>("fields");
    // A time is right-aligned in four places plus "ms ", so 7 gives "   7ms " and 1234 gives
    // "1234ms "; a timeout or an error gives "****** ", seven characters like the others.
    QTest::newRow("7, 1234, timeout") << "7 1234 timeout"
                                      << "   7ms 1234ms ****** ";
    QTest::newRow("error, 0, 9999") << "error 0 9999"
                                    << "******    0ms 9999ms ";
    // Longer times keep every digit: the field widens, the line stays readable.
    QTest::newRow("10000, 65535, 123456") << "10000 65535 123456"
                                          << "10000ms 65535ms 123456ms ";
    QTest::newRow("timeouts") << "timeout timeout timeout"
                              << "****** ****** ****** ";
  }

  void latencyFields() {
    QFETCH(QString, answers);
    QFETCH(QString, fields);
    Trace t;
    // Each word queues one Ping3 answer, in order, for hop 1's three probes.
    for (const QString& a : answers.split(QLatin1Char(' '))) {
      if (a == QLatin1String("timeout"))
        t.ping3().queueEcho(lost());
      else if (a == QLatin1String("error"))
        t.ping3().queueEcho(probeError());
      else
        t.ping3().queueEcho(probeAnswer(a.toInt()));
    }
    t.ping2().queueEcho(
        ScriptedEchoEngine::target(QStringLiteral("192.0.2.3"), QStringLiteral("192.0.2.3")));
    t.run(QStringLiteral("192.0.2.3"));
    // Hop 1's column is "1   ", and the fields come straight from the row.
    QCOMPARE(t.pane(), head(QStringLiteral("192.0.2.3")) + QStringLiteral("1   ") + fields +
                           QStringLiteral("- 192.0.2.3\r\n") + kComplete);
  }

  void headerAndNodeText_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("resolved");
    QTest::addColumn<QString>("header");
    QTest::addColumn<QString>("status");
    // When the host and its address are the same text, as in the numeric and IPv6 rows, the header
    // and status carry no bracket.
    QTest::newRow("name") << "example.test"
                          << "192.0.2.5" << head("example.test", "192.0.2.5")
                          << "Running Trace on example.test [192.0.2.5]";
    QTest::newRow("numeric") << "192.0.2.5"
                             << "192.0.2.5" << head("192.0.2.5") << "Running Trace on 192.0.2.5";
    QTest::newRow("IPv6") << "2001:db8::5"
                          << "2001:db8::5" << head("2001:db8::5") << "Running Trace on 2001:db8::5";
    QTest::newRow("scheme and path") << "ftp://example.test/pub"
                                     << "192.0.2.5" << head("example.test", "192.0.2.5")
                                     << "Running Trace on example.test [192.0.2.5]";
  }

  void headerAndNodeText() {
    QFETCH(QString, typed);
    QFETCH(QString, resolved);
    QFETCH(QString, header);
    QFETCH(QString, status);
    // Names not set up here resolve to nothing, so only setResolution below gives the target its
    // address.
    Trace t(false);
    QString name = typed;
    CleanName(name);
    t.ping2().setResolution(name, resolved);
    // A named router, a router known only by its number, the target.
    t.ping2().queueEcho(
        ScriptedEchoEngine::hop(QStringLiteral("gw.example"), QStringLiteral("10.0.0.1")));
    t.ping2().queueEcho(
        ScriptedEchoEngine::hop(QStringLiteral("10.0.1.1"), QStringLiteral("10.0.1.1")));
    t.ping2().queueEcho(ScriptedEchoEngine::target(name, resolved));
    QString seenStatus;
    t.ping2().onCall = [&](const QString& c) {
      // The status is read as the first hop starts, while the trace shows it; by the end it is
      // back to "Sonarello".
      if (c == QLatin1String("HopLimit=1")) seenStatus = t.form().statusText()->text();
    };
    t.run(typed);
    const QString targetNode = name != resolved ? name : resolved;
    QCOMPARE(t.pane(), header + line(QStringLiteral("1   "), kFast, QStringLiteral("gw.example")) +
                           line(QStringLiteral("2   "), kFast, QStringLiteral("10.0.1.1")) +
                           line(QStringLiteral("3   "), kFast, targetNode) + kComplete);
    QCOMPARE(seenStatus, status);
    QCOMPARE(t.form().statusText()->text(), QStringLiteral("Sonarello"));
  }

  void hostTextThatCleansToLittle_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("target");
    // A text of blanks is not empty, so the trace starts; the engine gets
    // the name without the blanks around it.
    QTest::newRow("blanks") << "   "
                            << "";
    QTest::newRow("begins with a slash") << "/index.html"
                                         << "";
  }

  void hostTextThatCleansToLittle() {
    QFETCH(QString, typed);
    QFETCH(QString, target);
    Trace t(false);  // resolves to nothing
    t.run(typed);
    // No message box: a host text that is not empty starts the trace even when cleaning leaves
    // nothing of it.
    QVERIFY(t.h.boxes.empty());
    // Write 3 is Ping2's first Host write, after DontFragment, ResolveNames and StartRun; value()
    // gives an empty string if there are fewer writes.
    QCOMPARE(t.ping2().calls.value(3), QStringLiteral("Host=") + target);
    // The empty address differs from any text but the empty one.
    const QString expected = target.isEmpty() ? head(target) : head(target, QString(""));
    QCOMPARE(t.pane(), expected + kComplete);
    // An empty name never answers as the target, so all 255 hop limits are tried.
    QCOMPARE(t.ping2().echoCalls(), 255);
  }

  void emptyHostAsksForOne() {
    Trace t;
    PingForm& f = t.form();
    f.show();
    QVERIFY(QTest::qWaitForWindowActive(&f));
    // Focus goes to the pane first, so the later focus check shows that the empty host moved it to
    // the host box.
    f.PingOutput()->setFocus();
    QTRY_VERIFY(f.PingOutput()->editor()->hasFocus());
    const QString label8 = f.strip()->Label8->text();
    t.run(QString());
    QCOMPARE(t.h.boxes.size(), size_t(1));
    // The one message box carries the request, a critical icon and the application's caption.
    QCOMPARE(t.h.boxes[0].text, QStringLiteral("Please select a Host to Trace first."));
    QCOMPARE(t.h.boxes[0].icon, MessageIcon::Critical);
    QCOMPARE(t.h.boxes[0].caption, QStringLiteral("Sonarello"));
    // QTRY_VERIFY processes events until the focus change has taken effect.
    QTRY_VERIFY(f.PingHostname()->hasFocus());
    // Nothing else changed.
    QCOMPARE(t.pane(), QStringLiteral("Sonarello v1.0\r\n"));
    QCOMPARE(controls(f), QStringLiteral("&Trace on, ping on, setup on, host on"));
    QCOMPARE(f.strip()->Label8->text(), label8);
    QCOMPARE(t.ping2().calls, QStringList{});
    QCOMPARE(t.ping3().calls, QStringList{});
    QCOMPARE(t.controller().CurrentHop(), qint16(0));
  }

  void stopRequest_data() {
    QTest::addColumn<QString>("when");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("endHop");
    const QString h1 = line("1   ", kFast, "10.0.0.1");
    // The stop ends the probe still out and sends none of those to come:
    // each writes "****** ", and the line is finished as it stands.
    const QString h2 = line("2   ", kFast, "10.0.0.2");
    // One probe answered before the request; the one still out and the last one unanswered.
    const QString h2Cut = line("2   ", QStringLiteral("   1ms ****** ****** "), "10.0.0.2");
    // All three probes unanswered: the request came while the hop prober was still waiting, yet
    // the hop keeps its line.
    const QString h2None = line("2   ", QStringLiteral("****** ****** ****** "), "10.0.0.2");
    // Five places: inside hop 2's second probe; from a timer queued in hop 2's first probe; inside
    // the hop prober's echo for hop 2; inside hop 3's silent echo, which writes no line and leaves
    // the counter at 3; and in hop 2 as the target, which still ends stopped.
    QTest::newRow("inside a latency probe") << "probe" << h1 + h2Cut << 2;
    QTest::newRow("at a point between probes") << "between probes" << h1 + h2Cut << 2;
    QTest::newRow("inside the hop prober's wait") << "hop prober" << h1 + h2None << 2;
    QTest::newRow("inside a silent hop") << "silent hop" << h1 + h2 << 3;
    QTest::newRow("in the hop where the target answers") << "target hop" << h1 + h2Cut << 2;
  }

  void stopRequest() {
    QFETCH(QString, when);
    QFETCH(QString, expected);
    QFETCH(int, endHop);
    Trace t;
    PingForm& f = t.form();
    QStringList afterStop;  // state at every member write after the request
    bool stopped = false;
    // Checks the button is an enabled "Stop" under a normal pointer, clicks it, and finds the stop
    // flag at -1.
    const auto stop = [&] {
      QCOMPARE(f.Command4()->text(), QStringLiteral("Stop"));
      QVERIFY(f.Command4()->isEnabled());
      QVERIFY(!pointer::isBusy());
      f.Command4()->click();
      stopped = true;
      QCOMPARE(t.controller().StopTrace(), qint16(-1));
      // A second click finds the button disabled.
      f.Command4()->click();
    };
    // Records the controls and pointer at every engine write and every pane change once the
    // request has been made.
    const auto watch = [&](const QString& c) {
      if (stopped)
        afterStop << c + QStringLiteral(": ") + controls(f) +
                         (pointer::isBusy() ? QStringLiteral(" busy") : QString());
    };
    t.ping2().onCall = watch;
    t.ping3().onCall = watch;
    connect(f.PingOutput()->editor(), &QPlainTextEdit::textChanged, this,
            [&] { watch(QStringLiteral("text")); });

    const bool targetHop = when == QLatin1String("target hop");
    // In the "target hop" row hop 2 is the target, otherwise a router at 10.0.0.2.
    Answer hop2 =
        targetHop
            ? ScriptedEchoEngine::target(QStringLiteral("10.0.0.2"), QStringLiteral("10.0.0.2"))
            : ScriptedEchoEngine::hop(QStringLiteral("10.0.0.2"), QStringLiteral("10.0.0.2"));
    if (when == QLatin1String("hop prober")) hop2.during = stop;
    t.ping2().queueEcho(
        ScriptedEchoEngine::hop(QStringLiteral("10.0.0.1"), QStringLiteral("10.0.0.1")));
    t.ping2().queueEcho(hop2);
    t.ping2().queueEcho(when == QLatin1String("silent hop")
                            ? with(ScriptedEchoEngine::silent(), stop)
                            : ScriptedEchoEngine::silent());
    t.ping2().queueEcho(
        ScriptedEchoEngine::target(QStringLiteral("10.0.0.4"), QStringLiteral("10.0.0.4")));
    // Hop 1's three probes; hop 2's probes are queued below only for the rows that stop in them.
    for (int i = 0; i < 3; ++i) t.ping3().queueEcho(probeAnswer(1));
    if (when == QLatin1String("probe") || targetHop) {
      t.ping3().queueEcho(probeAnswer(1));
      t.ping3().queueEcho(with(probeAnswer(1), stop));
    } else if (when == QLatin1String("between probes")) {
      // Queued inside the first probe: runs where the trace lets events in.
      t.ping3().queueEcho(with(probeAnswer(1), [&] { QTimer::singleShot(0, &f, stop); }));
    }

    t.run(QStringLiteral("10.0.0.4"));
    QVERIFY(stopped);
    QCOMPARE(t.pane(), head(QStringLiteral("10.0.0.4")) + expected + kStopped);
    QCOMPARE(int(t.controller().CurrentHop()), endHop);
    // The flag stays at -1 after the trace has ended.
    QCOMPARE(t.controller().StopTrace(), qint16(-1));
    // From the request to the end the button stays disabled under the hourglass.
    QVERIFY(!afterStop.isEmpty());
    for (const QString& s : afterStop)
      QVERIFY2(s.endsWith(QLatin1String("Stop off, ping off, setup off, host off busy")),
               qPrintable(s));
    QVERIFY(!pointer::isBusy());
    QCOMPARE(controls(f), QStringLiteral("&Trace on, ping on, setup on, host on"));
    QCOMPARE(f.statusText()->text(), QStringLiteral("Sonarello"));
    QVERIFY(statisticsHidden(f.strip()));
  }

  void mouseAndAccessKey() {
    // A trace started by a mouse click, or by Alt+T, is stopped by a second
    // mouse click that arrives while the first click's handler still runs.
    for (const bool accessKey : {false, true}) {
      Trace t;
      PingForm& f = t.form();
      f.show();
      QVERIFY(QTest::qWaitForWindowActive(&f));
      bool stopped = false;
      t.ping2().queueEcho(
          ScriptedEchoEngine::hop(QStringLiteral("10.0.0.1"), QStringLiteral("10.0.0.1")));
      // After hop 1 every hop is silent, so the only line is hop 1's.
      t.ping2().setDefaultEchoAnswer(ScriptedEchoEngine::silent());
      // The first latency probe clicks Trace again; stopped records whether the flag had changed
      // by the time the click returned.
      t.ping3().queueEcho(with(probeAnswer(2), [&] {
        QTest::mouseClick(f.Command4(), Qt::LeftButton);
        stopped = t.controller().StopTrace() != 0;
      }));
      t.h.setHost(QStringLiteral("192.0.2.50"));
      if (accessKey) {
        QTest::keyClick(&f, Qt::Key_T, Qt::AltModifier);
      } else {
        QTest::mouseClick(f.Command4(), Qt::LeftButton);
      }
      // QTRY_VERIFY processes events until the stopped line is written.
      QTRY_VERIFY(t.pane().endsWith(kStopped));
      QVERIFY(stopped);
      // The probe the click came in, and those after it, end unanswered.
      QCOMPARE(t.pane(), head(QStringLiteral("192.0.2.50")) +
                             QStringLiteral("1   ****** ****** ****** - 10.0.0.1\r\n") + kStopped);
      QCOMPARE(controls(f), QStringLiteral("&Trace on, ping on, setup on, host on"));
      QVERIFY(!pointer::isBusy());
    }
  }

  void keyboardStops_data() {
    QTest::addColumn<QString>("keys");
    QTest::newRow("Alt+S anywhere in the window") << "alt+s";
    QTest::newRow("Escape anywhere in the window") << "escape";
    QTest::newRow("Space on the focused Stop button") << "space";
    QTest::newRow("Enter on the focused Stop button") << "enter";
  }
  void keyboardStops() {
    // The keys ask for the stop from inside a latency probe, as a click
    // would; the trace ends after that hop with the written stop line.
    QFETCH(QString, keys);
    Trace t;
    PingForm& f = t.form();
    f.show();
    QVERIFY(QTest::qWaitForWindowActive(&f));
    t.ping2().queueEcho(
        ScriptedEchoEngine::hop(QStringLiteral("10.0.0.1"), QStringLiteral("10.0.0.1")));
    t.ping2().setDefaultEchoAnswer(ScriptedEchoEngine::silent());
    bool stopped = false;
    t.ping3().queueEcho(with(probeAnswer(2), [&] {
      if (keys == QLatin1String("alt+s")) {
        // Alt+S and Escape go to the pane's editor, not to the button, so they stop the trace from
        // wherever the focus is.
        QTest::keyClick(f.PingOutput()->editor(), Qt::Key_S, Qt::AltModifier);
      } else if (keys == QLatin1String("escape")) {
        QTest::keyClick(f.PingOutput()->editor(), Qt::Key_Escape);
      } else {
        // Space and Return act on the focused button, so focus moves to it first.
        f.Command4()->setFocus();
        QTest::keyClick(f.Command4(),
                        keys == QLatin1String("space") ? Qt::Key_Space : Qt::Key_Return);
      }
      // An animated press lands at the trace's next point.
      QTRY_VERIFY(t.controller().StopTrace() != 0);
      stopped = true;
    }));
    t.h.setHost(QStringLiteral("192.0.2.50"));
    QTest::mouseClick(f.Command4(), Qt::LeftButton);
    QTRY_VERIFY(t.pane().endsWith(kStopped));
    QVERIFY(stopped);
    // All three of hop 1's probes end unanswered.
    QCOMPARE(t.pane(), head(QStringLiteral("192.0.2.50")) +
                           QStringLiteral("1   ****** ****** ****** - 10.0.0.1\r\n") + kStopped);
    QCOMPARE(controls(f), QStringLiteral("&Trace on, ping on, setup on, host on"));
  }

  void keysStopTheTargetsLookup_data() {
    QTest::addColumn<QString>("key");
    QTest::newRow("Escape") << "escape";
    QTest::newRow("Alt+S") << "alt+s";
  }
  void keysStopTheTargetsLookup() {
    // The button reads "Stop" but stays off while the name is looked up;
    // the keys end the lookup in the engine, and the trace ends with no
    // hop line. The next trace looks the name up again.
    QFETCH(QString, key);
    Trace t;
    PingForm& f = t.form();
    f.show();
    QVERIFY(QTest::qWaitForWindowActive(&f));
    QString during;
    // The callback runs while the engine looks this name up; it records the controls and sends the
    // key.
    t.ping2().setSlowLookup(QStringLiteral("slow.example"), [&] {
      during = controls(f);
      if (key == QLatin1String("escape"))
        QTest::keyClick(f.PingOutput()->editor(), Qt::Key_Escape);
      else
        QTest::keyClick(f.PingOutput()->editor(), Qt::Key_S, Qt::AltModifier);
    });
    QStringList calls;
    t.logCalls(&calls);
    t.run(QStringLiteral("slow.example"));
    // During the lookup every control is off, Stop included.
    QCOMPARE(during, QStringLiteral("Stop off, ping off, setup off, host off"));
    // A header with no address and the stopped line, with no hop line between.
    QCOMPARE(t.pane(), head(QStringLiteral("slow.example")) + kStopped);
    QVERIFY(!calls.contains(QStringLiteral("Ping2 Echo")));
    QVERIFY(!calls.contains(QStringLiteral("Ping3 Echo")));
    // The engine's lookup was ended.
    QVERIFY(t.ping2().lookupStopped());
    // Alt+S did not open the Setup menu.
    QCOMPARE(QApplication::activePopupWidget(), nullptr);
    QVERIFY(!pointer::isBusy());
    QCOMPARE(controls(f), QStringLiteral("&Trace on, ping on, setup on, host on"));

    // Clears the slow lookup so the next trace resolves at once.
    t.ping2().setSlowLookup(QString(), {});
    t.ping2().queueEcho(
        ScriptedEchoEngine::target(QStringLiteral("slow.example"), QStringLiteral("192.0.2.9")));
    t.ping2().setResolution(QStringLiteral("slow.example"), QStringLiteral("192.0.2.9"));
    t.clickTrace();
    // The new trace writes Stopped=0, which clears the engine's lookup stop.
    QVERIFY(calls.contains(QStringLiteral("Ping2 Stopped=0")));
    QVERIFY(!t.ping2().lookupStopped());
    QVERIFY(t.pane().endsWith(kComplete));
  }

  void traceAfterAStoppedTrace() {
    Trace t;
    PingForm& f = t.form();
    // The click inside hop 1's silent echo is a stop request, so the trace ends at hop 1 with no
    // hop line.
    t.ping2().queueEcho(with(ScriptedEchoEngine::silent(), [&f] { f.Command4()->click(); }));
    t.run(QStringLiteral("192.0.2.8"));
    QCOMPARE(t.pane(), head(QStringLiteral("192.0.2.8")) + kStopped);
    QCOMPARE(t.controller().StopTrace(), qint16(-1));
    QCOMPARE(t.controller().CurrentHop(), qint16(1));

    t.ping2().queueEcho(
        ScriptedEchoEngine::target(QStringLiteral("192.0.2.8"), QStringLiteral("192.0.2.8")));
    // Starts at -1 so the comparison with 0 fails if HopLimit=1 is never written.
    qint16 stopAtStart = -1;
    t.ping2().onCall = [&](const QString& c) {
      if (c == QLatin1String("HopLimit=1")) stopAtStart = t.controller().StopTrace();
    };
    t.clickTrace();
    // The flag is already back to 0 when the first hop starts.
    QCOMPARE(stopAtStart, qint16(0));
    QCOMPARE(t.pane(), head(QStringLiteral("192.0.2.8")) +
                           line(QStringLiteral("1   "), kFast, QStringLiteral("192.0.2.8")) +
                           kComplete);
    QCOMPARE(t.controller().StopTrace(), qint16(0));
    QVERIFY(!pointer::isBusy());
    QCOMPARE(controls(f), QStringLiteral("&Trace on, ping on, setup on, host on"));
  }

  void hopProberErrorWritesItsOwnLine_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("node");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("lines");
    const QString h1 = line("1   ", kFast, "10.0.0.1");
    const QString h3 = line("3   ", kFast, "192.0.2.4");
    // The error handler measures the reporting node: 4 ms, no answer, 6 ms.
    const QString err2 = line("2   ", "   4ms ******    6ms ", "10.0.0.2");
    // The same fields, labelled with the node name the error carries.
    const QString named2 = line("2   ", "   4ms ******    6ms ", "r2.example");
    QTest::newRow("unreachable, reported by an address")
        << int(EchoEngine::kStatusUnreachable) << "10.0.0.2"
        << "10.0.0.2" << h1 + err2 + h3;
    QTest::newRow("unreachable, reported by a named node")
        << int(EchoEngine::kStatusUnreachable) << "r2.example"
        << "10.0.0.2" << h1 + named2 + h3;
    // Raised by an Echo() whose status is usable: the loop adds its own line
    // for the same hop after the handler's.
    QTest::newRow("error with a usable status")
        << int(EchoEngine::kStatusHopLimitExpired) << "10.0.0.2"
        << "10.0.0.2" << h1 + err2 + line("2   ", kFast, "10.0.0.2") + h3;
  }

  void hopProberErrorWritesItsOwnLine() {
    QFETCH(int, status);
    QFETCH(QString, node);
    QFETCH(QString, address);
    QFETCH(QString, lines);
    Trace t;
    // The error answer carries the reporting node's name and address; the hop prober hands it to
    // the handler for hop 2.
    Answer error;
    error.status = qint16(status);
    error.event = Answer::Error;
    error.message = QStringLiteral("Destination net unreachable, reported by 10.0.0.2.");
    error.host = node;
    error.address = address;
    t.ping2().queueEcho(
        ScriptedEchoEngine::hop(QStringLiteral("10.0.0.1"), QStringLiteral("10.0.0.1")));
    t.ping2().queueEcho(error);
    t.ping2().queueEcho(
        ScriptedEchoEngine::target(QStringLiteral("192.0.2.4"), QStringLiteral("192.0.2.4")));
    // Ping3 answers hop 1's three probes, then the handler's three; later probes get the 1 ms
    // default.
    for (int i = 0; i < 3; ++i) t.ping3().queueEcho(probeAnswer(1));
    t.ping3().queueEcho(probeAnswer(4));
    t.ping3().queueEcho(lost());
    t.ping3().queueEcho(probeAnswer(6));
    QStringList log;
    t.logCalls(&log);
    t.run(QStringLiteral("192.0.2.4"));
    QCOMPARE(t.pane(), head(QStringLiteral("192.0.2.4")) + lines + kComplete);
    // The handler probes the reporting node by its address, back to back.
    const int at = log.indexOf(QStringLiteral("Ping2 HopLimit=2"));
    QCOMPARE(log.mid(at, 9),
             (QStringList{"Ping2 HopLimit=2", "Ping2 Echo", "Ping3 Address=10.0.0.2",
                          "Ping3 StartRun=1", "Ping3 PacketSize=64", "Ping3 Timeout=6000",
                          "Ping3 Echo", "Ping3 Echo", "Ping3 Echo"}));
    // Disabled right after the third probe; value() gives an empty string past the end of the log.
    QCOMPARE(log.value(at + 9), QStringLiteral("Ping3 Enabled=0"));
  }

  void hopProberErrorOutsideATrace() {
    // The handler writes its line whenever the event comes, labelled with
    // whatever hop the field holds, and leaves the flag alone.
    Trace t;
    // Ping2 is given a host directly, with no trace running.
    t.ping2().setHost(QStringLiteral("192.0.2.6"));
    const qint16 flag = t.ping2().emitError(QStringLiteral("Network is unreachable."));
    QCOMPARE(flag, qint16(-1));
    // No trace has run, so the hop field still holds 0 and the line starts "0   "; the three
    // fields are Ping3's 1 ms default.
    QCOMPARE(t.pane(),
             QStringLiteral("Sonarello v1.0\r\n0   ") + kFast + QStringLiteral("- 192.0.2.6\r\n"));
  }

  void hopProberThatCannotProbeEndsTheTrace_data() {
    QTest::addColumn<bool>("stopRequested");
    QTest::newRow("no stop") << false;
    QTest::newRow("stop requested during the failing hop") << true;
  }
  void hopProberThatCannotProbeEndsTheTrace() {
    // An unknown name (or no socket) fails every hop the same way: one hop
    // line from the error handler, then the reason, instead of 255 equal
    // lines and "Trace complete.".
    QFETCH(bool, stopRequested);
    Trace t(false);
    Answer failed;
    failed.status = EchoEngine::kStatusFailed;
    failed.event = Answer::Error;
    failed.message = QStringLiteral("Unknown host nosuch.invalid.");
    // With this set the trace ends after this one hop, as the single Echo call checked below
    // shows.
    failed.fatal = true;
    // In the second row Trace is clicked inside the failing echo, asking for a stop; the pane is
    // the same in both rows.
    if (stopRequested) failed.during = [&t] { t.clickTrace(); };
    t.ping2().setDefaultEchoAnswer(failed);
    t.ping3().setDefaultEchoAnswer(probeError());
    t.run(QStringLiteral("nosuch.invalid"));
    // One echo only: the trace ends at hop 1.
    QCOMPARE(t.ping2().echoCalls(), 1);
    // The header has " []" because the name resolves to nothing; the hop line shows the typed name
    // and three failed probes, then the error's message on its own line.
    QCOMPARE(t.pane(), head(QStringLiteral("nosuch.invalid"), QString("")) +
                           line("1   ", "****** ****** ****** ", "nosuch.invalid") +
                           QStringLiteral("Unknown host nosuch.invalid.\r\n"));
    QCOMPARE(controls(t.form()), QStringLiteral("&Trace on, ping on, setup on, host on"));
    QVERIFY(!pointer::isBusy());
    QCOMPARE(t.form().statusText()->text(), QStringLiteral("Sonarello"));

    // The next trace starts afresh and ends as usual.
    t.ping2().setDefaultEchoAnswer(
        ScriptedEchoEngine::target(QStringLiteral("192.0.2.4"), QStringLiteral("192.0.2.4")));
    t.ping3().setDefaultEchoAnswer(probeAnswer(1));
    t.run(QStringLiteral("192.0.2.4"));
    QVERIFY(t.pane().endsWith(kComplete));
  }

  void eventsRunOnlyAtTheTracesPoints() {
    Trace t;
    PingForm& f = t.form();
    QStringList log;
    t.logCalls(&log);
    // Returns a callback that queues a log entry behind a zero timer; where the entry lands in the
    // log shows where the trace next let events run.
    const auto tickLater = [&log, &f](const QString& name) {
      return [&log, &f, name] { QTimer::singleShot(0, &f, [&log, name] { log << name; }); };
    };
    // Queued before the click: runs at the first point, while the Trace
    // button is still disabled.
    QTimer::singleShot(0, &f, [&log, &f] { log << QStringLiteral("tick start ") + controls(f); });
    t.ping2().queueEcho(
        with(ScriptedEchoEngine::hop(QStringLiteral("10.0.0.1"), QStringLiteral("10.0.0.1")),
             tickLater(QStringLiteral("tick hop 1"))));
    t.ping2().queueEcho(
        with(ScriptedEchoEngine::silent(), tickLater(QStringLiteral("tick silent"))));
    t.ping2().queueEcho(
        ScriptedEchoEngine::target(QStringLiteral("10.0.0.3"), QStringLiteral("10.0.0.3")));
    t.ping3().queueEcho(with(probeAnswer(1), tickLater(QStringLiteral("tick probe 1"))));
    t.ping3().queueEcho(with(probeAnswer(1), tickLater(QStringLiteral("tick probe 2"))));
    t.ping3().queueEcho(with(probeAnswer(1), tickLater(QStringLiteral("tick probe 3"))));
    t.ping3().queueEcho(probeAnswer(1));
    t.ping3().queueEcho(probeAnswer(1));
    t.ping3().queueEcho(with(probeAnswer(1), tickLater(QStringLiteral("tick last probe"))));
    t.run(QStringLiteral("10.0.0.3"));
    // The log places the points: the first before any engine write; none between the hop prober's
    // echo and the first probe, as "tick hop 1" follows the first Ping3 Echo; one after each
    // latency probe; and none inside a silent hop.
    QCOMPARE(log, (QStringList{
                      "tick start Stop off, ping on, setup off, host on",
                      "Ping2 DontFragment=0",
                      "Ping3 DontFragment=0",
                      "Ping2 ResolveNames=1",
                      "Ping2 StartRun=1",
                      "Ping2 Host=10.0.0.3",
                      "Ping2 Host=10.0.0.3",
                      "Ping2 HopLimit=1",
                      "Ping2 Echo",
                      "Ping3 Host=10.0.0.1",
                      "Ping3 StartRun=1",
                      "Ping3 PacketSize=64",
                      "Ping3 Timeout=6000",
                      "Ping3 Echo",
                      "tick hop 1",
                      "tick probe 1",
                      "Ping3 Echo",
                      "tick probe 2",
                      "Ping3 Echo",
                      "tick probe 3",  // after the hop line
                      "Ping3 Enabled=0",
                      "Ping2 Host=10.0.0.3",
                      "Ping2 HopLimit=2",
                      "Ping2 Echo",  // silent: no point in this hop
                      "Ping2 Host=10.0.0.3",
                      "Ping2 HopLimit=3",
                      "Ping2 Echo",
                      "Ping3 Host=10.0.0.3",
                      "Ping3 StartRun=1",
                      "Ping3 PacketSize=64",
                      "Ping3 Timeout=6000",
                      "Ping3 Echo",
                      "tick silent",
                      "Ping3 Echo",
                      "Ping3 Echo",
                      "tick last probe",
                      "Ping3 Enabled=0",
                  }));
  }

  void pointAfterAnIntermediateHop() {
    // After a router's line the trace lets events in once more, before the
    // stop test; after the target's line it does not.
    Trace t;
    PingForm& f = t.form();
    QStringList log;
    t.logCalls(&log);
    bool ticked = false;
    // Replaces logCalls' Ping3 hook, so it logs the write itself before queueing the tick.
    t.ping3().onCall = [&](const QString& c) {
      log << QStringLiteral("Ping3 ") + c;
      if (c == QLatin1String("Enabled=0"))
        QTimer::singleShot(0, &f, [&log, &ticked] {
          ticked = true;
          log << QStringLiteral("tick");
        });
    };
    t.ping2().queueEcho(
        ScriptedEchoEngine::hop(QStringLiteral("10.0.0.1"), QStringLiteral("10.0.0.1")));
    t.ping2().queueEcho(
        ScriptedEchoEngine::target(QStringLiteral("10.0.0.2"), QStringLiteral("10.0.0.2")));
    t.run(QStringLiteral("10.0.0.2"));
    const int first = log.indexOf(QStringLiteral("Ping3 Enabled=0"));
    // The tick queued at hop 1's Enabled=0 runs before hop 2's first write.
    QCOMPARE(log.value(first + 1), QStringLiteral("tick"));
    QCOMPARE(log.value(first + 2), QStringLiteral("Ping2 Host=10.0.0.2"));
    QCOMPARE(log.last(),
             QStringLiteral("Ping3 Enabled=0"));  // the second one's tick is still queued
    // Only one tick ran while the trace was on the stack; QTRY_COMPARE then processes events until
    // the second one comes.
    QCOMPARE(log.count(QStringLiteral("tick")), 1);
    QTRY_COMPARE(log.count(QStringLiteral("tick")), 2);
    QVERIFY(ticked);
  }

  // Select All and a click in the pane at each point where the trace lets
  // the user in: the pane ends with exactly the trace's output, and a
  // selection the user made is still selected.
  void userInThePaneDuringATrace_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("where");
    // Two actions at eight places give sixteen rows.
    for (const char* action : {"select all", "click"}) {
      for (const char* where : {"start", "hop prober", "probe", "third probe", "between probes",
                                "after line", "after hop", "error line"}) {
        QTest::addRow("%s, %s", action, where) << action << where;
      }
    }
  }
  void userInThePaneDuringATrace() {
    QFETCH(QString, action);
    QFETCH(QString, where);
    Trace t;
    PingForm& f = t.form();
    f.show();
    QVERIFY(QTest::qWaitForWindowActive(&f));
    OutputPane* pane = f.PingOutput();
    qint64 selectedLength = -1;
    QString selectedText;
    // Ctrl+A selects the whole pane text and the selection is recorded; a click at (3, 3) lands
    // near the top left of the text.
    const auto act = [&] {
      if (action == QLatin1String("select all")) {
        QTest::keyClick(pane->editor(), Qt::Key_A, Qt::ControlModifier);
        selectedLength = pane->selLength();
        selectedText = pane->selText();
        QCOMPARE(selectedLength, pane->textLength());
      } else {
        QTest::mouseClick(pane->editor()->viewport(), Qt::LeftButton, {}, QPoint(3, 3));
      }
    };
    // Queued behind a zero timer, it runs at the trace's next point.
    const auto actLater = [&] { QTimer::singleShot(0, &f, act); };

    auto& p2 = t.ping2();
    auto& p3 = t.ping3();
    const QString h1 = QStringLiteral("1      3ms    3ms    3ms - 10.0.0.1\r\n");
    QString first = h1;
    Answer hop1 = ScriptedEchoEngine::hop(QStringLiteral("10.0.0.1"), QStringLiteral("10.0.0.1"));
    if (where == QLatin1String("hop prober")) hop1.during = act;
    // Hop 1 arrives as an error from the hop prober; its handler writes hop 1's line, with the
    // action inside its second, unanswered probe.
    if (where == QLatin1String("error line")) {
      Answer error = ScriptedEchoEngine::failed(QStringLiteral("Destination host unreachable."));
      error.host = error.address = QStringLiteral("10.0.0.1");
      p2.queueEcho(error);
      first = QStringLiteral("1      3ms ******    3ms - 10.0.0.1\r\n");
      p3.queueEcho(probeAnswer(3));
      p3.queueEcho(with(lost(), act));
      p3.queueEcho(probeAnswer(3));
    } else {
      p2.queueEcho(hop1);
      p3.queueEcho(where == QLatin1String("between probes") ? with(probeAnswer(3), actLater)
                                                            : probeAnswer(3));
      p3.queueEcho(where == QLatin1String("probe") ? with(probeAnswer(3), act) : probeAnswer(3));
      if (where == QLatin1String("third probe")) {
        p3.queueEcho(with(probeAnswer(3), act));
      } else if (where == QLatin1String("after line")) {
        p3.queueEcho(with(probeAnswer(3), actLater));
      } else {
        p3.queueEcho(probeAnswer(3));
      }
      if (where == QLatin1String("after hop")) {
        p3.onCall = [&](const QString& c) {
          // Only at hop 1's Enabled=0, while Ping2 has made one echo call.
          if (c == QLatin1String("Enabled=0") && p2.echoCalls() == 1) actLater();
        };
      }
    }
    p2.queueEcho(
        ScriptedEchoEngine::target(QStringLiteral("10.0.0.2"), QStringLiteral("10.0.0.2")));
    // Queued behind the click: the trace's first point runs it.
    t.h.setHost(QStringLiteral("10.0.0.2"));
    if (where == QLatin1String("start")) QTimer::singleShot(0, &f, act);
    t.clickTrace();

    // The pane holds exactly the trace's output, whatever the user did.
    QCOMPARE(t.pane(), head(QStringLiteral("10.0.0.2")) + first +
                           line(QStringLiteral("2   "), kFast, QStringLiteral("10.0.0.2")) +
                           kComplete);
    // A selection made with Select All survives with the same start, length and text; otherwise
    // the caret is at the end of the text with nothing selected.
    if (action == QLatin1String("select all") && selectedLength > 0) {
      QCOMPARE(pane->selStart(), qint64(0));
      QCOMPARE(pane->selLength(), selectedLength);
      QCOMPARE(pane->selText(), selectedText);
    } else {
      QCOMPARE(pane->selLength(), qint64(0));
      QCOMPARE(pane->selStart(), pane->textLength());
    }
  }

  // Start step 5 lets window events in while the Ping button and the host
  // box are still enabled: a Ping click or Enter waiting there does nothing.
  void pingWaitingAtTheTracesStartDoesNothing_data() {
    QTest::addColumn<bool>("enter");
    QTest::newRow("Ping button") << false;
    QTest::newRow("Enter in the host box") << true;
  }
  void pingWaitingAtTheTracesStartDoesNothing() {
    QFETCH(bool, enter);
    Trace t;
    PingForm& f = t.form();
    f.show();
    QVERIFY(QTest::qWaitForWindowActive(&f));
    t.ping2().queueEcho(
        ScriptedEchoEngine::target(QStringLiteral("10.0.0.2"), QStringLiteral("10.0.0.2")));
    QString seen;
    // Runs at the trace's first point, while Ping and the host box are still enabled; it records
    // the controls, then tries to ping.
    QTimer::singleShot(0, &f, [&] {
      seen = controls(f);
      if (enter) {
        QTest::keyClick(f.PingHostname()->lineEdit(), Qt::Key_Return);
      } else {
        QTest::mouseClick(f.Command1(), Qt::LeftButton);
      }
    });
    t.run(QStringLiteral("10.0.0.2"));
    QCOMPARE(seen, QStringLiteral("Stop off, ping on, setup off, host on"));
    // The waiting click or Enter caused no Ping1 write and added nothing to the history.
    QCOMPARE(t.h.ping1().calls, QStringList{});
    QCOMPARE(t.h.history(), QStringList{});
    QCOMPARE(t.pane(), head(QStringLiteral("10.0.0.2")) +
                           line(QStringLiteral("1   "), kFast, QStringLiteral("10.0.0.2")) +
                           kComplete);
    QCOMPARE(f.Command1()->text(), QStringLiteral("Pin&g"));
    // Ping1 stays disabled after the trace.
    QVERIFY(!f.Ping1()->Enabled());
  }

  // After a trace the keyboard is back in the host box: typed keys land
  // there and Enter pings.
  void focusBackInTheHostBox_data() {
    QTest::addColumn<bool>("stop");
    QTest::newRow("trace complete") << false;
    QTest::newRow("stopped with the mouse") << true;
  }
  void focusBackInTheHostBox() {
    QFETCH(bool, stop);
    Trace t;
    PingForm& f = t.form();
    f.show();
    QVERIFY(QTest::qWaitForWindowActive(&f));
    t.ping2().queueEcho(
        ScriptedEchoEngine::hop(QStringLiteral("10.0.0.1"), QStringLiteral("10.0.0.1")));
    t.ping2().queueEcho(
        ScriptedEchoEngine::target(QStringLiteral("10.0.0.2"), QStringLiteral("10.0.0.2")));
    if (stop) {
      // In the stop row the first latency probe of hop 1 clicks the button, ending the trace after
      // that hop.
      t.ping3().queueEcho(
          with(probeAnswer(1), [&f] { QTest::mouseClick(f.Command4(), Qt::LeftButton); }));
    }
    t.h.setHost(QStringLiteral("10.0.0.2"));
    QTest::mouseClick(f.Command4(), Qt::LeftButton);
    QTRY_VERIFY(t.pane().endsWith(stop ? kStopped : kComplete));
    QTRY_VERIFY(f.PingHostname()->hasFocus());
    // The whole host text is selected, so the first typed key replaces it.
    QCOMPARE(f.PingHostname()->lineEdit()->selectedText(), QStringLiteral("10.0.0.2"));
    // Ping1 resolves the new host to itself so the ping can start.
    t.h.ping1().setResolveUnknownToSelf(true);
    // Keys go to the window, which hands them to the focused widget; the text arriving in the host
    // box shows the focus is there.
    for (char c : QByteArrayLiteral("10.0.0.9")) QTest::keyClick(f.windowHandle(), c);
    QCOMPARE(f.PingHostname()->currentText(), QStringLiteral("10.0.0.9"));
    // Enter in the host box starts a ping: Ping's caption turns to "&Stop" and Ping1 is aimed at
    // the typed host.
    QTest::keyClick(f.windowHandle(), Qt::Key_Return);
    QCOMPARE(f.Command1()->text(), QStringLiteral("&Stop"));
    QCOMPARE(t.h.ping1().calls.filter(QStringLiteral("Host=")),
             QStringList{QStringLiteral("Host=10.0.0.9")});
  }

  void closingTheWindowMidTrace_data() {
    QTest::addColumn<QString>("where");
    QTest::newRow("at the first point") << "start";
    QTest::newRow("inside the hop prober's wait") << "hop prober";
    QTest::newRow("inside a latency probe") << "probe";
    QTest::newRow("inside the third latency probe") << "third probe";
    QTest::newRow("at a point between probes") << "between probes";
    QTest::newRow("inside the hop prober's error line") << "error line";
    QTest::newRow("at the point after a hop line") << "after line";
    QTest::newRow("at the point after a router's hop") << "after hop";
  }

  void closingTheWindowMidTrace() {
    QFETCH(QString, where);
    Trace t;
    PingForm& f = t.form();
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    bool unloadedSignal = false;
    connect(&f, &PingForm::unloaded, this, [&unloadedSignal] { unloadedSignal = true; });

    // What the window shows and what the engines were told at the close.
    bool closed = false;
    QString paneAtClose;
    qsizetype ping2Calls = -1, ping3Calls = -1;
    // Closes the window and records the pane and both engines' write counts at that moment, for
    // the checks after the loop.
    const auto closeNow = [&] {
      f.close();
      closed = true;
      paneAtClose = t.pane();
      ping2Calls = t.ping2().calls.size();
      ping3Calls = t.ping3().calls.size();
    };
    // Queued behind a zero timer, so the close runs at the trace's next point.
    const auto closeLater = [&] { QTimer::singleShot(0, &f, closeNow); };

    auto& p2 = t.ping2();
    auto& p3 = t.ping3();
    Answer hop1 = ScriptedEchoEngine::hop(QStringLiteral("10.0.0.1"), QStringLiteral("10.0.0.1"));
    if (where == QLatin1String("hop prober")) {
      p2.queueEcho(hop1);
      p2.queueEcho(with(ScriptedEchoEngine::silent(), closeNow));
    } else if (where == QLatin1String("probe")) {
      p2.queueEcho(hop1);
      p3.queueEcho(probeAnswer(3));
      p3.queueEcho(with(probeAnswer(3), closeNow));
    } else if (where == QLatin1String("third probe")) {
      p2.queueEcho(hop1);
      p3.queueEcho(probeAnswer(3));
      p3.queueEcho(probeAnswer(3));
      p3.queueEcho(with(probeAnswer(3), closeNow));
    } else if (where == QLatin1String("between probes")) {
      p2.queueEcho(hop1);
      p3.queueEcho(with(probeAnswer(3), closeLater));
    } else if (where == QLatin1String("error line")) {
      // Hop 1 is an error from the hop prober, and the window closes inside the first probe its
      // handler makes.
      p2.queueEcho(ScriptedEchoEngine::failed(QStringLiteral("Destination host unreachable.")));
      p3.queueEcho(with(probeAnswer(3), closeNow));
    } else if (where == QLatin1String("after hop")) {
      p2.queueEcho(hop1);
      p3.onCall = [&](const QString& c) {
        if (c == QLatin1String("Enabled=0")) closeLater();
      };
    } else if (where == QLatin1String("after line")) {
      p2.queueEcho(hop1);
      p3.queueEcho(probeAnswer(3));
      p3.queueEcho(probeAnswer(3));
      p3.queueEcho(with(probeAnswer(3), closeLater));
    }
    // Every hop after the queued ones is a router, so the trace would run on to hop 255 if the
    // close did not end it.
    p2.setDefaultEchoAnswer(
        ScriptedEchoEngine::hop(QStringLiteral("10.0.0.9"), QStringLiteral("10.0.0.9")));

    bool traceReturned = false;
    t.h.setHost(QStringLiteral("192.0.2.99"));
    // The trace starts from inside the running event loop, as a user's click would, so the close
    // happens while the click is still on the stack.
    QTimer::singleShot(0, &f, [&] {
      t.clickTrace();
      traceReturned = true;
    });
    // Queued behind the click: the trace's first point runs it.
    if (where == QLatin1String("start")) QTimer::singleShot(0, &f, closeNow);
    // 0 means the loop ended on its own, not through the watchdog's 99.
    QCOMPARE(runEventLoop(), 0);
    QVERIFY(traceReturned);
    QVERIFY(unloadedSignal);
    // Both the signal and the window's own flag show it was unloaded although the trace was still
    // running.
    QVERIFY(f.isUnloaded());
    QVERIFY(closed);
    // Nothing was written or asked of the engines after the close.
    QCOMPARE(t.pane(), paneAtClose);
    QCOMPARE(t.ping2().calls.size(), ping2Calls);
    QCOMPARE(t.ping3().calls.size(), ping3Calls);
    // No complete line was written after the close.
    QVERIFY(!t.pane().contains(QStringLiteral("Trace complete.")));
    // The caption still reads "Stop": nothing reset the controls after the close.
    QCOMPARE(f.Command4()->text(), QStringLiteral("Stop"));
  }
};

QTEST_MAIN(TestTrace)
#include "tst_trace.moc"
