// A report's text is the window's pane text. The same scripted run goes
// through the main window (offscreen, scripted engines) and through the
// report runner, and the two texts must be equal byte for byte; the text
// format must print that text with the platform's line ends.

#include <QHash>
#include <QTimer>
#include <QtTest>
#include <functional>

#include "../app/PingFormHarness.h"
#include "CaptureWriter.h"
#include "echo/SystemEchoEngine.h"
#include "report/PingReport.h"
#include "report/TraceReport.h"
#include "settings/PingSettings.h"

using namespace sonarello;
using Answer = ScriptedEchoEngine::EchoAnswer;

namespace {

// One step of a scripted ping run, played one per event-loop turn.
struct Step {
  // Sent, Reply, Timeout and Error each become one emit call on the engine. Stop instead calls the
  // side's stop callback, so it plays the user's Stop rather than an engine event.
  enum Kind { Sent, Reply, Timeout, Error, Stop } kind = Sent;
  // Only Reply steps read ms, and only Error steps read message and flag; the helpers below zero
  // the rest.
  qint32 ms = 0;
  QString message;
  // Passed as the last argument of emitError. In the rows, -1 goes with the cases where the engine
  // cannot run or the name does not resolve, and 0 goes with an error about one request.
  qint16 flag = 0;
};
Step sent() { return {Step::Sent, 0, {}, 0}; }
Step reply(qint32 ms) { return {Step::Reply, ms, {}, 0}; }
Step timeout() { return {Step::Timeout, 0, {}, 0}; }
Step error(const QString& message, qint16 flag) { return {Step::Error, 0, message, flag}; }
Step stop() { return {Step::Stop, 0, {}, 0}; }

// One ping row. hostText is what is typed into the host box, while name and address are what both
// engines are told to resolve, so a cleaned host can differ from what was typed.
struct PingCase {
  QString hostText;
  QString name;     // the cleaned name the engine resolves...
  QString address;  // ...to this address ("" when it does not resolve)
  // Used for counted runs; the continuous rows pass 0 with continuous set.
  qint32 count = 4;
  bool continuous = false;
  QList<Step> steps;
  // Checked only against the window's text. The report's text must then equal it byte for byte, so
  // the premise holds for both.
  QString premise;  // a pattern the window's text must match: what the case is about
};

struct TraceCase {
  QString hostText;
  QString name;
  QString address;
  QList<Answer> hops;    // the hop prober's answers; silent after them
  QList<Answer> probes;  // the latency prober's; 1 ms replies after them
  // One-based: setUpTrace attaches the stop to the hop answer at index stopAtHop - 1, so 2 picks
  // the second answer and 0 matches none.
  int stopAtHop = 0;     // a stop request while this hop is probed
  QString premise;
};

// Plays a ping script on an engine while its run is on. The stop step is
// whatever a user's Stop is on that side.
class Player {
 public:
  // The zero-interval timer fires once per event-loop turn, so nothing plays until control returns
  // to the loop. Building the Player before the click or the run call therefore loses no step.
  Player(ScriptedEchoEngine& engine, QList<Step> steps, std::function<void()> stopClick)
      : engine_(engine), steps_(std::move(steps)), stop_(std::move(stopClick)) {
    timer_.setInterval(0);
    // The slot captures this, so a Player must stay where it was built while its timer runs.
    QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    timer_.start();
  }
  bool done() const { return done_; }
  // The script ran out while the run was still on: it would never end.
  bool ranOut() const { return ranOut_; }

 private:
  // Ends when the run is off or the steps are used up. If the steps run out while the run is still
  // on, ranOut is set and the stop callback is called, so the wait ends and the test fails on
  // ranOut instead of hanging.
  void tick() {
    if (!engine_.Enabled() || steps_.isEmpty()) {
      timer_.stop();
      done_ = true;
      if (engine_.Enabled()) {
        ranOut_ = true;
        stop_();
      }
      return;
    }
    // One step per turn, so the side under test handles each event before the next one comes.
    const Step s = steps_.takeFirst();
    switch (s.kind) {
      case Step::Sent: engine_.emitSent(); break;
      case Step::Reply: engine_.emitReply(s.ms); break;
      case Step::Timeout: engine_.emitTimeout(); break;
      case Step::Error: engine_.emitError(s.message, 0, s.flag); break;
      case Step::Stop: stop_(); break;
    }
  }

  // Held by reference, so the engine must outlive the Player; in both tests the engine is declared
  // before it.
  ScriptedEchoEngine& engine_;
  QList<Step> steps_;
  std::function<void()> stop_;
  QTimer timer_;
  bool done_ = false;
  bool ranOut_ = false;
};

// Both sides resolve through this, so the window's engine and the report's engine map the same
// name to the same address.
void resolveLike(ScriptedEchoEngine& e, const QString& name, const QString& address) {
  e.setResolution(name, address);
}

// A successful reply of ms milliseconds. setUpTrace makes probeAnswer(1) the latency prober's
// answer once its queue is spent.
Answer probeAnswer(qint32 ms) {
  Answer a;
  a.status = EchoEngine::kStatusSuccess;
  a.event = Answer::Reply;
  a.ms = ms;
  return a;
}
Answer probeError(const QString& message) {
  Answer a;
  a.status = EchoEngine::kStatusFailed;
  a.event = Answer::Error;
  a.message = message;
  return a;
}
// Same as probeError with fatal set. The row that uses it expects the text to end right after hop
// 1's line, with the message as the last line.
Answer fatal(const QString& message) {
  Answer a = probeError(message);
  a.fatal = true;
  return a;
}

// Scripts a trace on a pair of engines the same way for either side. The hop prober gets the
// name's resolution and its queued answers, with the stop callback hung on one of them. The
// latency prober gets its queued answers, followed by 1 ms replies.
void setUpTrace(ScriptedEchoEngine& ping2, ScriptedEchoEngine& ping3, const TraceCase& c,
                const std::function<void()>& stopClick) {
  resolveLike(ping2, c.name, c.address);
  for (int i = 0; i < c.hops.size(); ++i) {
    // A copy, so the case's own answers keep no callback and each side gets its own.
    Answer a = c.hops.at(i);
    if (i + 1 == c.stopAtHop) a.during = stopClick;
    ping2.queueEcho(a);
  }
  for (const Answer& a : c.probes) ping3.queueEcho(a);
  ping3.setDefaultEchoAnswer(probeAnswer(1));
}

// An engine's member writes from the last start of a run on, without
// the request limit.
QStringList runCalls(const QStringList& calls) {
  // lastIndexOf finds the last run's start, so writes made before it are left out of the
  // comparison.
  QStringList run = calls.mid(calls.lastIndexOf(QStringLiteral("DontFragment=0")));
  // RequestLimit writes are dropped because the report limits a counted run to its count while the
  // window does not, as the comment in ping() says.
  run.removeIf([](const QString& c) { return c.startsWith(QLatin1String("RequestLimit=")); });
  return run;
}

// The text format: the pane's text with the platform's line ends, ending
// with one.
QByteArray printed(const QString& pane) {
  QString text = pane;
  // Each CR LF first becomes LF, then a final LF is added if one is missing. For example, "a\r\nb"
  // gives "a\nb\n", while an empty pane stays empty with no line end.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  if (!text.isEmpty() && !text.endsWith(QLatin1Char('\n'))) text += QLatin1Char('\n');
  return text.toLocal8Bit();
}

}  // namespace

// QFETCH of a case struct needs the struct registered as a metatype.
Q_DECLARE_METATYPE(PingCase)
Q_DECLARE_METATYPE(TraceCase)

class TestReportVsWindow : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void ping_data() {
    QTest::addColumn<PingCase>("c");
    const QString name = QStringLiteral("www.example.com");
    const QString address = QStringLiteral("192.0.2.7");
    // The rows built by make share one name and address, typed as is, so only count, mode, steps
    // and premise vary.
    const auto make = [&](qint32 count, bool continuous, QList<Step> steps, const char* premise) {
      return PingCase{
          name, name, address, count, continuous, std::move(steps), QString::fromUtf8(premise)};
    };
    QTest::newRow("counted, every request answered")
        << make(4, false, {sent(), reply(5), sent(), reply(7), sent(), reply(6), sent(), reply(9)},
                "Lost : 0\\.00%");
    // The premise checks the order: a timeout line, then request 2's 12 ms reply, then another
    // timeout.
    QTest::newRow("counted, timeouts among replies")
        << make(3, false, {sent(), timeout(), sent(), reply(12), sent(), timeout()},
                "Timeout occured.*icmp_seq= 2, time= 12 ms.*Timeout occured");
    QTest::newRow("counted, every request lost")
        << make(2, false, {sent(), timeout(), sent(), timeout()}, "Lost : 100\\.00%");
    QTest::newRow("long round trip") << make(1, false, {sent(), reply(12345)}, "time= 12345 ms");
    // The stop comes after the third request goes out unanswered, so the summary counts 3 sent and
    // 2 received.
    QTest::newRow("continuous, stopped")
        << make(0, true, {sent(), reply(3), sent(), reply(4), sent(), stop()},
                "Sent    : 3\\r\\nPackets Received: 2");
    // With nothing sent, the summary must follow the header directly after blank lines and must
    // end the text.
    QTest::newRow("stopped before any request: summary at the end") << make(
        0, true, {stop()}, "^Pinging .*\\r\\n\\r\\n\\r\\n\\r\\nPing Results.*Received: 0\\r\\n$");
    // The outstanding second request is counted as sent but not received.
    QTest::newRow("stopped with an answer outstanding") << make(
        5, false, {sent(), reply(2), sent(), stop()}, "Sent    : 2\\r\\nPackets Received: 1");
    QTest::newRow("an error about one request ends the run") << make(
        5, false,
        {sent(), reply(8), sent(), error(QStringLiteral("Destination host unreachable."), 0)},
        "unreachable\\.\\r\\n\\r\\n\\r\\nPing Results");
    QTest::newRow("the engine cannot run")
        << make(4, false, {error(QStringLiteral("Cannot send ICMP echo requests: refused."), -1)},
                "refused\\.\\r\\n\\r\\n\\r\\nPing Results.*Received: 0\\r\\n$");
    // The typed, cleaned and resolved forms are all the address, so the header shows it without a
    // bracketed address.
    QTest::newRow("numeric host: no bracket") << PingCase{address,
                                                          address,
                                                          address,
                                                          2,
                                                          false,
                                                          {sent(), reply(1), sent(), reply(2)},
                                                          "^Pinging 192\\.0\\.2\\.7\\r\\n"};
    // The typed URL differs from the name the engine resolves; the header must show that name with
    // its address in brackets.
    QTest::newRow("web address cleaned")
        << PingCase{QStringLiteral("https://www.example.com/index.html"),
                    name,
                    address,
                    1,
                    false,
                    {sent(), reply(30)},
                    "^Pinging www\\.example\\.com \\[192\\.0\\.2\\.7\\]"};
    // The address is empty, so the header shows empty brackets before the resolve error.
    QTest::newRow("unknown host") << PingCase{
        QStringLiteral("nowhere.invalid"),
        QStringLiteral("nowhere.invalid"),
        QString(),
        4,
        false,
        {error(QStringLiteral("Cannot resolve nowhere.invalid: unknown host."), -1)},
        "^Pinging nowhere\\.invalid \\[\\]\\r\\n\\r\\nCannot resolve"};
  }

  void ping() {
    QFETCH(PingCase, c);

    // Through the window.
    PingFormHarness h;
    // Settings are written on the window's form; a copy of them is taken below, so the report runs
    // with the very same values.
    resolveLike(h.ping1(), c.name, c.address);
    h.form->settings().PingCount = c.count;
    h.form->settings().PingContinuous = c.continuous;
    h.setHost(c.hostText);
    // Clicking Ping again is the window's Stop. The label check below confirms the button reads
    // Ping again once the run is over.
    Player windowPlayer(h.ping1(), c.steps, [&h] { h.clickPing(); });
    h.clickPing();
    // Spins the event loop until the Player is done, which is when the window's run has ended or
    // the script ran out.
    QTRY_VERIFY(windowPlayer.done());
    QVERIFY(!windowPlayer.ranOut());
    QCOMPARE(h.form->Command1()->text(), QStringLiteral("Pin&g"));
    const QString windowText = h.pane();
    QVERIFY2(QRegularExpression(c.premise, QRegularExpression::DotMatchesEverythingOption)
                 .match(windowText)
                 .hasMatch(),
             qPrintable(windowText));

    // Through the report.
    ScriptedEchoEngine engine;
    // Auto play is turned off here, so the Player's steps are the events this engine sends.
    engine.setAutoPlay(false);
    resolveLike(engine, c.name, c.address);
    PingSettings settings = h.form->settings();
    CaptureWriter writer;
    report::PingReport run(engine, settings, writer);
    // requestStop is the report's counterpart of the second click on the window's side.
    Player reportPlayer(engine, c.steps, [&run] { run.requestStop(); });
    // The checks after this read the writer, so they rely on run() returning only once the run has
    // ended.
    run.run(c.hostText);
    QVERIFY(!reportPlayer.ranOut());

    QCOMPARE(writer.pane, windowText);
    // The text format's bytes must equal the window text as printed() turns it into bytes.
    QCOMPARE(writer.textBytes(), printed(windowText));
    // The engine was driven the same way from the start of the run on
    // (the report also limits a counted run to its count of requests).
    QCOMPARE(runCalls(engine.calls), runCalls(h.ping1().calls));
  }

  void trace_data() {
    QTest::addColumn<TraceCase>("c");
    const QString name = QStringLiteral("www.example.com");
    const QString address = QStringLiteral("192.0.2.7");
    const Answer target = ScriptedEchoEngine::target(name, address, 4);
    QTest::newRow("named and unnamed hops, then the target") << TraceCase{
        name,
        name,
        address,
        {ScriptedEchoEngine::hop(QStringLiteral("r1.lab"), QStringLiteral("10.0.0.1")),
         ScriptedEchoEngine::hop(QStringLiteral("10.0.1.1"), QStringLiteral("10.0.1.1")), target},
        {probeAnswer(1), probeAnswer(2), probeAnswer(3)},
        0,
        "1   .*- r1\\.lab\\r\\n2   .*- 10\\.0\\.1\\.1\\r\\n3   .*- www\\.example\\.com\\r\\nTrace "
        "complete"};
    // Hops 1 and 3 are silent. The premise wants hop 2's line right after the header and then a
    // line for hop 4, with no line for either silent hop.
    QTest::newRow("silent hops leave no line")
        << TraceCase{name,
                     name,
                     address,
                     {ScriptedEchoEngine::silent(),
                      ScriptedEchoEngine::hop(QStringLiteral("r2.lab"), QStringLiteral("10.0.1.1")),
                      ScriptedEchoEngine::silent(), target},
                     {},
                     0,
                     "Node\\r\\n2   .*- r2\\.lab\\r\\n4   "};
    // The target answers at hop 1. A default Answer and an error probe both print as asterisks,
    // and a 12345 ms reply is printed whole.
    QTest::newRow("latency fields: timeout, error, wide reply")
        << TraceCase{name,
                     name,
                     address,
                     {target},
                     {Answer{}, probeError(QStringLiteral("General failure.")), probeAnswer(12345)},
                     0,
                     "1   \\*\\*\\*\\*\\*\\* \\*\\*\\*\\*\\*\\* 12345ms - "};
    // Hop 2's answer is a failure from 10.0.1.1. It still gives a hop line naming that address,
    // and the trace goes on to hop 3.
    QTest::newRow("the hop prober's error line")
        << TraceCase{name,
                     name,
                     address,
                     {ScriptedEchoEngine::hop(QStringLiteral("r1.lab"), QStringLiteral("10.0.0.1")),
                      [] {
                        Answer a = ScriptedEchoEngine::failed(
                            QStringLiteral("Destination net unreachable from 10.0.1.1."));
                        a.host = a.address = QStringLiteral("10.0.1.1");
                        return a;
                      }(),
                      target},
                     {},
                     0,
                     "2   .*- 10\\.0\\.1\\.1\\r\\n3   "};
    QTest::newRow("the hop prober cannot probe") << TraceCase{
        name,
        name,
        address,
        {fatal(QStringLiteral("Cannot send ICMP echo requests: refused."))},
        {},
        0,
        "Node\\r\\n1   [^\\r]*\\r\\nCannot send ICMP echo requests: refused\\.\\r\\n$"};
    // The click rides on the second hop answer. Hop 2's line is still printed before the stop line
    // that ends the text.
    QTest::newRow("stop request during hop 2") << TraceCase{
        name,
        name,
        address,
        {ScriptedEchoEngine::hop(QStringLiteral("r1.lab"), QStringLiteral("10.0.0.1")),
         ScriptedEchoEngine::hop(QStringLiteral("r2.lab"), QStringLiteral("10.0.1.1")), target},
        {},
        2,
        "2   .*- r2\\.lab\\r\\nTrace stopped by User\\.\\r\\n$"};
    // The stop comes in the same hop the target answers, and the stop line wins over a completion
    // line.
    QTest::newRow("stop request in the hop the target answers") << TraceCase{
        name, name, address, {target}, {}, 1, "1   .*\\r\\nTrace stopped by User\\.\\r\\n$"};
    QTest::newRow("numeric target: no bracket")
        << TraceCase{address,
                     address,
                     address,
                     {ScriptedEchoEngine::target(address, address, 1)},
                     {},
                     0,
                     "^Running Trace on 192\\.0\\.2\\.7\\r\\n"};
    // With no hops queued the hop prober stays silent, so no hop line is printed and the trace
    // still ends as complete.
    QTest::newRow("never reached: 255 silent hops")
        << TraceCase{name, name, address, {}, {}, 0, "Node\\r\\nTrace complete\\.\\r\\n$"};
  }

  // No wait follows the click; the label check right after it means the window's trace has ended
  // by the time click() returns.
  void trace() {
    QFETCH(TraceCase, c);

    PingFormHarness h;
    setUpTrace(h.ping2(), h.ping3(), c, [&h] { h.form->Command4()->click(); });
    h.setHost(c.hostText);
    h.form->Command4()->click();
    QCOMPARE(h.form->Command4()->text(), QStringLiteral("&Trace"));
    const QString windowText = h.pane();
    QVERIFY2(QRegularExpression(c.premise, QRegularExpression::DotMatchesEverythingOption)
                 .match(windowText)
                 .hasMatch(),
             qPrintable(windowText));

    ScriptedEchoEngine ping2, ping3;
    // The stop callback has to exist before the runner it stops. It reaches the runner through
    // this pointer, which is set before run() starts.
    report::TraceReport* runner = nullptr;
    setUpTrace(ping2, ping3, c, [&runner] { runner->requestStop(); });
    PingSettings settings = h.form->settings();
    CaptureWriter writer;
    report::TraceReport run(ping2, ping3, settings, writer);
    runner = &run;
    run.run(c.hostText);

    QCOMPARE(writer.pane, windowText);
    QCOMPARE(writer.textBytes(), printed(windowText));
    QCOMPARE(runCalls(ping2.calls), runCalls(h.ping2().calls));
    QCOMPARE(runCalls(ping3.calls), runCalls(h.ping3().calls));
  }

  // With the real engine, on loopback only: the same counted run through
  // the window and through the report (times aside: they differ from run
  // to run).
  void pingLoopbackWithTheRealEngine() {
    QTemporaryDir dir;
    // The settings file lives in a temporary directory, so the test writes nothing where a user's
    // settings are kept.
    PingForm form({createSystemEchoEngine, dir.filePath(QStringLiteral("Sonarello.ini"))});
    PingSettings& settings = form.settings();
    settings.PingCount = 3;
    settings.PingInterval = 100;
    settings.PingTimeout = 2000;
    form.PingHostname()->setEditText(QStringLiteral("127.0.0.1"));
    form.Command1()->click();
    // Real requests take real time, so this allows up to 20 s for the counted run of three to end.
    QTRY_COMPARE_WITH_TIMEOUT(form.Command1()->text(), QStringLiteral("Pin&g"), 20000);
    const QString windowText = form.PingOutput()->text();
    // An engine that may not send echo requests makes the comparison meaningless, so the test is
    // skipped.
    if (windowText.contains(QStringLiteral("Cannot send ICMP")))
      QSKIP("this user may not send ICMP echo requests");

    std::unique_ptr<EchoEngine> engine(createSystemEchoEngine(nullptr));
    CaptureWriter writer;
    const report::RunEnd end =
        report::PingReport(*engine, settings, writer).run(QStringLiteral("127.0.0.1"));
    QCOMPARE(end.why, report::RunEnd::Why::Complete);
    QCOMPARE(end.received, 3);
    // The numbers after the time labels are replaced by N, and the optional space goes with them:
    // "time= 0" becomes "time=N". This way only the times may differ between the two texts.
    static const QRegularExpression times(
        QStringLiteral("(time=|Minimum:|Average:|Maximum:) ?\\d+"));
    QCOMPARE(QString(writer.pane).replace(times, QStringLiteral("\\1N")),
             QString(windowText).replace(times, QStringLiteral("\\1N")));
    // Without this check, two texts that both failed alike would still compare equal.
    QVERIFY(windowText.contains(QStringLiteral(" Packet received, icmp_seq= 3")));
  }
};

QTEST_MAIN(TestReportVsWindow)
#include "tst_report_vs_window.moc"
