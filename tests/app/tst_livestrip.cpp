// The live view in the main window's banner, on scripted engines
// (offscreen): it appears with the first run or trace, follows the
// engines' events, coalesces its repaints, draws nothing while hidden or
// minimised, names what is under the pointer, and leaves the pane's text
// exactly as it is without it.

#include <QAccessible>
#include <QElapsedTimer>
#include <QHelpEvent>
#include <QImage>
#include <QToolTip>
#include <QtTest>

#include "PingFormHarness.h"
#include "app/AdControl.h"
#include "app/LiveStrip.h"
#include "live/LiveFeed.h"
#include "live/LiveModel.h"
#include "live/LiveText.h"
#include "window/StatisticsStrip.h"

using namespace sonarello;
using Answer = ScriptedEchoEngine::EchoAnswer;
using Mode = LiveModel::Mode;

namespace {

constexpr qint64 kUs = 1'000;
constexpr qint64 kMs = 1'000'000;

struct Window {
  Window() : h([](ScriptedEchoEngine& e) { e.setResolveUnknownToSelf(true); }) {}

  PingForm& form() { return *h.form; }
  AdControl& banner() { return *h.form->AdControl1(); }
  const LiveModel& model() { return banner().liveModel(); }
  LiveStrip& strip() { return *banner().liveStrip(); }
  // The view off: the feed goes, and with it every connection to the engines.
  void viewOff() { delete h.form->findChild<LiveFeed*>(); }

  void startPing(int count) {
    form().settings().PingCount = count;
    h.setHost(QStringLiteral("192.0.2.1"));
    h.clickPing();
  }
  void reply(qint64 rttNs) {
    h.ping1().emitSent();
    h.ping1().emitReply(static_cast<qint32>((rttNs + kMs / 2) / kMs), 0, rttNs);
  }
  void timeout(const QString& reason = {}) {
    h.ping1().emitSent();
    h.ping1().emitTimeout(reason);
  }

  PingFormHarness h;
};

Answer probeAnswer(qint64 rttNs) {
  Answer a;
  a.status = EchoEngine::kStatusSuccess;
  a.event = Answer::Reply;
  a.ms = static_cast<qint32>((rttNs + kMs / 2) / kMs);
  a.rttNs = rttNs;
  return a;
}

// A trace to 192.0.2.9: hop 1 answers, hop 2 stays silent, hop 3 answers
// with one lost probe, hop 4 is the target.
void scriptTrace(Window& w) {
  ScriptedEchoEngine& p2 = w.h.ping2();
  ScriptedEchoEngine& p3 = w.h.ping3();
  p2.queueEcho(ScriptedEchoEngine::hop(QStringLiteral("r1.lab"), QStringLiteral("10.77.0.2")));
  p2.queueEcho(ScriptedEchoEngine::silent());
  p2.queueEcho(ScriptedEchoEngine::hop(QStringLiteral("10.77.2.2"), QStringLiteral("10.77.2.2")));
  p2.queueEcho(
      ScriptedEchoEngine::target(QStringLiteral("192.0.2.9"), QStringLiteral("192.0.2.9")));
  for (const qint64 ns : {200 * kUs, 250 * kUs, 210 * kUs}) p3.queueEcho(probeAnswer(ns));
  p3.queueEcho(probeAnswer(20 * kMs));
  p3.queueEcho(Answer{});
  p3.queueEcho(probeAnswer(24 * kMs));
  for (const qint64 ns : {21 * kMs, 22 * kMs, 23 * kMs}) p3.queueEcho(probeAnswer(ns));
}

void runTrace(Window& w) {
  scriptTrace(w);
  w.h.setHost(QStringLiteral("192.0.2.9"));
  w.form().Command4()->click();
}

// A ping run of four requests: three sub-millisecond replies and a loss.
void runPing(Window& w) {
  w.startPing(4);
  w.reply(230 * kUs);
  w.timeout(QStringLiteral("Destination host unreachable"));
  w.reply(1'500 * kUs);
  w.reply(400 * kUs);
}

QImage shot(LiveStrip& strip) { return strip.grab().toImage(); }

}  // namespace

class TestLiveStrip : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // The view changes nothing the pane shows: a ping run and a trace leave
  // the same text, byte for byte, with the view on and with it off.
  void paneIsTheSameWithTheViewOn_data() {
    QTest::addColumn<bool>("trace");
    QTest::newRow("ping run") << false;
    QTest::newRow("trace") << true;
  }
  void paneIsTheSameWithTheViewOn() {
    QFETCH(bool, trace);
    QString panes[2];
    for (const bool on : {true, false}) {
      Window w;
      if (!on) w.viewOff();
      trace ? runTrace(w) : runPing(w);
      QCOMPARE(w.model().mode(), on ? (trace ? Mode::Trace : Mode::Ping) : Mode::Idle);
      panes[on ? 0 : 1] = w.h.pane();
    }
    QVERIFY(panes[0].size() > 40);
    QCOMPARE(panes[0], panes[1]);
  }

  void houseBannerUntilTheFirstRun() {
    Window w;
    w.form().show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.form()));
    QVERIFY(w.banner().isShowing());
    QVERIFY(!w.banner().isLive());
    QVERIFY(w.strip().isHidden());
    w.startPing(100);
    QVERIFY(w.banner().isLive());
    QVERIFY(w.strip().isVisible());
    QCOMPARE(w.strip().geometry(), w.banner().rect());
    // The window's five calls are still all the banner got.
    QCOMPARE(w.banner().callLog(), (QStringList{"set 6803000F 0", "set 68030000 17",
                                                "call 6003000A", "call 6003000B 4096"}));
  }

  void pingRunIsDrawnAsItGoes() {
    Window w;
    w.form().show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.form()));
    w.startPing(1000);
    w.reply(230 * kUs);
    QTRY_VERIFY(w.strip().paintCount() > 0);
    const QImage first = shot(w.strip());
    for (int i = 0; i < 20; ++i) w.reply((200 + 10 * i) * kUs);
    w.timeout();
    QVERIFY(shot(w.strip()) != first);

    // The bars' heights fit the slowest reply on screen: 0.39 ms on a
    // 0.5 ms scale.
    QCOMPARE(w.model().pingScaleNs(w.strip().pointRoom()), 500 * kUs);
    QCOMPARE(w.model().shownPoints(w.strip().pointRoom()).size(), size_t{22});
    QVERIFY(w.strip().pointRoom() >= 100);
    // Few requests get wide bars; a full graph, the narrowest.
    QCOMPARE(w.strip().pointWidth(), LiveStrip::kMaxPointWidth);

    // Newest at the right: the last request is under the plot's right edge.
    const QRect plot = w.strip().plotRect();
    QVERIFY(w.strip()
                .toolTipAt(QPoint(plot.right(), plot.center().y()))
                .startsWith(QStringLiteral("Request 22, sent ")));
    QVERIFY(w.strip()
                .toolTipAt(QPoint(plot.right(), 5))
                .endsWith(QStringLiteral(": lost (timed out)")));
    QVERIFY(w.strip()
                .toolTipAt(QPoint(plot.right() - w.strip().pointWidth(), 5))
                .endsWith(QStringLiteral(": 0.39 ms")));
    QCOMPARE(w.strip().toolTipAt(QPoint(plot.left(), 5)), QString());  // nothing there yet
    // Over a figure, what it measures.
    const QList<live::Figure> shown = live::pingFigures(w.model().stats());
    for (int i = 0; i < shown.size(); ++i) {
      const QString tip = w.strip().toolTipAt(w.strip().figureCell(i, int(shown.size())).center());
      QVERIFY2(!tip.isEmpty(), qPrintable(shown[i].label));
      QCOMPARE(tip, live::figureTip(shown[i]));
      QVERIFY(tip.endsWith(live::figureTip(shown[i].label)));
    }
    // Under the graph, the last loss's line whole, however narrow the strip.
    QVERIFY(plot.bottom() + 2 < w.strip().height());
    QCOMPARE(w.strip().toolTipAt(QPoint(plot.left() + 1, plot.bottom() + 2)),
             QStringLiteral("lost: timed out (#22)"));
    // The pointer's rest asks for the same text.
    const QPoint newest(plot.right(), 5);
    QHelpEvent help(QEvent::ToolTip, newest, w.strip().mapToGlobal(newest));
    QApplication::sendEvent(&w.strip(), &help);
    QTRY_COMPARE(QToolTip::text(), w.strip().toolTipAt(newest));
    QToolTip::hideText();

    // The figures reach assistive technology as text.
    QTRY_VERIFY(w.strip().accessibleDescription().contains(QStringLiteral("max 0.39 ms")));
    const QString description = w.strip().accessibleDescription();
    QVERIFY2(description.contains(QStringLiteral("22 sent, 21 replies, 1 lost")),
             qPrintable(description));
    QVERIFY2(description.contains(QStringLiteral("min 0.20 ms")), qPrintable(description));
    QVERIFY2(description.contains(QStringLiteral("jitter 0.01 ms")), qPrintable(description));
    QVERIFY2(description.contains(QStringLiteral("loss 4.5 %")), qPrintable(description));
    QVERIFY2(description.contains(QStringLiteral("lost: timed out (#22)")),
             qPrintable(description));
  }

  // Red for a loss: the newest bar of a run whose last request was lost.
  void lossesAreRed() {
    Window w;
    w.form().show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.form()));
    w.startPing(1000);
    w.reply(kMs);
    w.timeout(QStringLiteral("Destination host unreachable"));
    QTRY_VERIFY(w.strip().accessibleDescription().contains(
        QStringLiteral("lost: destination host unreachable (#2)")));
    const QImage image = shot(w.strip());
    const QRect plot = w.strip().plotRect();
    const QColor lost = image.pixelColor(plot.right(), plot.center().y());
    QVERIFY2(lost.red() > 200 && lost.green() < 80, qPrintable(lost.name()));
    const QColor reply = image.pixelColor(plot.right() - w.strip().pointWidth(), plot.bottom() - 2);
    QVERIFY2(reply.green() > 100 && reply.red() < 80, qPrintable(reply.name()));
  }

  void traceColumnsAndTheirTips() {
    Window w;
    w.form().show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.form()));
    runTrace(w);
    QCOMPARE(w.model().mode(), Mode::Trace);
    QList<int> numbers;
    for (const LiveHop& hop : w.model().hops()) numbers << hop.hop;
    QCOMPARE(numbers, (QList<int>{1, 3, 4}));
    const auto rise = w.model().largestRise();
    QVERIFY(rise.has_value());
    QCOMPARE(rise->from, 0);
    QCOMPARE(rise->to, 1);
    QCOMPARE(w.model().traceScaleNs(), 50 * kMs);

    const QRect plot = w.strip().plotRect();
    const int cw = w.strip().columnWidth();
    QCOMPARE(w.strip().toolTipAt(QPoint(plot.left() + cw / 2, 10)),
             QStringLiteral("Hop 1: r1.lab [10.77.0.2]\n0.20 ms, 0.25 ms, 0.21 ms"));
    QCOMPARE(w.strip().toolTipAt(QPoint(plot.left() + cw + 1, 10)),
             QStringLiteral("Hop 3: 10.77.2.2\n20.0 ms, lost, 24.0 ms"));
    QCOMPARE(w.strip().toolTipAt(QPoint(plot.left() + 2 * cw + 1, 10)),
             QStringLiteral("Hop 4: 192.0.2.9 (target)\n21.0 ms, 22.0 ms, 23.0 ms"));
    QCOMPARE(w.strip().toolTipAt(QPoint(plot.left() + 3 * cw + 1, 10)), QString());
    QTRY_VERIFY(w.strip().accessibleDescription().contains(
        QStringLiteral("rise +21.8 ms into hop 3; node 10.77.2.2")));
    QVERIFY(w.strip().accessibleDescription().contains(QStringLiteral("hops 3 of 4 answered")));

    // The rise is drawn in yellow on the column it leads to.
    QTRY_VERIFY(w.strip().paintCount() > 0);
    const QImage image = shot(w.strip());
    bool yellow = false;
    for (int x = plot.left() + cw; x < plot.left() + 2 * cw && !yellow; ++x) {
      for (int y = plot.top(); y <= plot.bottom() && !yellow; ++y) {
        const QColor c = image.pixelColor(x, y);
        yellow = c.red() > 200 && c.green() > 200 && c.blue() < 80;
      }
    }
    QVERIFY(yellow);
  }

  // A burst of events costs one repaint per refresh period at most,
  // also when every line lets window events run, as a counted run does.
  void repaintsAreCoalesced() {
    Window w;
    w.form().show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.form()));
    w.startPing(100'000);
    w.reply(kMs);
    QTRY_VERIFY(w.strip().paintCount() > 0);
    QTest::qWait(2 * LiveStrip::kRefreshMs);
    const int before = w.strip().paintCount();
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < 3000; ++i) w.reply((1 + i % 9) * kMs);  // each runs pending events
    QTest::qWait(3 * LiveStrip::kRefreshMs);
    const int paints = w.strip().paintCount() - before;
    QCOMPARE(w.strip().pointWidth(), LiveStrip::kMinPointWidth);  // a full graph
    const qint64 allowed = t.elapsed() / LiveStrip::kRefreshMs + 2;
    QVERIFY2(paints >= 1 && paints <= allowed,
             qPrintable(QStringLiteral("%1 paints in %2 ms").arg(paints).arg(t.elapsed())));
  }

  void nothingIsDrawnWhileHiddenOrMinimised() {
    Window w;
    w.startPing(100'000);  // never shown
    for (int i = 0; i < 50; ++i) w.reply(kMs);
    QTest::qWait(3 * LiveStrip::kRefreshMs);
    QCOMPARE(w.strip().paintCount(), 0);
    // The figures are there for whoever asks.
    QVERIFY(w.strip().accessibleDescription().contains(QStringLiteral("50 sent")));

    w.form().showMinimized();
    QTest::qWait(3 * LiveStrip::kRefreshMs);
    const int minimised = w.strip().paintCount();
    for (int i = 0; i < 50; ++i) w.reply(kMs);
    QTest::qWait(3 * LiveStrip::kRefreshMs);
    QCOMPARE(w.strip().paintCount(), minimised);

    w.form().showNormal();
    QVERIFY(QTest::qWaitForWindowExposed(&w.form()));
    QTRY_VERIFY(w.strip().paintCount() > minimised);
  }

  // The live loss figure never silently contradicts the strip's: while a
  // request is out it says so, and once the run ends both count it lost.
  void lossAgreesWithTheStrip() {
    Window w;
    w.form().settings().PingContinuous = true;
    w.startPing(0);
    w.reply(kMs);
    w.timeout();
    w.h.ping1().emitSent();
    const auto loss = [&w] {
      for (const live::Figure& f : live::pingFigures(w.model().stats()))
        if (f.label == QLatin1String("loss")) return f.value;
      return QString();
    };
    QCOMPARE(w.form().strip()->LossLabel->text(), QStringLiteral("50.00%"));
    QCOMPARE(loss(), QStringLiteral("50.0 % \u00b7 1 waiting"));
    w.h.clickPing();
    QVERIFY(w.h.pane().contains(QStringLiteral("Percentage Lost : 66.67%")));
    QCOMPARE(loss(), QStringLiteral("66.7 %"));
  }

  // Every figure fits its cell with the longest values it can take: five
  // digits of milliseconds, a loss past 99.9 % with 3000 requests waiting
  // (a 6 s timeout at the 2 ms floor), a long failure; by a shorter form
  // where needed, never cut, the whole value in the tooltip and the
  // description. At 2x the same check runs in a child at that scale.
  void figuresFitAtTheirLongest_data() {
    QTest::addColumn<QByteArray>("scale");
    QTest::newRow("1x") << QByteArray();
    QTest::newRow("2x") << QByteArray("2");
  }
  void figuresFitAtTheirLongest() {
    QFETCH(QByteArray, scale);
    if (!scale.isEmpty()) {
      QProcess child;
      QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
      env.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::fromLatin1(scale));
      child.setProcessEnvironment(env);
      child.setProcessChannelMode(QProcess::MergedChannels);
      child.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("figuresFitAtTheirLongest:1x")});
      QVERIFY(child.waitForFinished(120000));
      QVERIFY2(child.exitCode() == 0, child.readAll().constData());
      return;
    }
    Window w;
    w.form().show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.form()));
    w.form().settings().PingContinuous = true;
    w.startPing(0);
    w.reply(99'994 * kMs);
    w.reply(10'000 * kMs);
    for (int i = 0; i < 4000; ++i) w.timeout();
    for (int i = 0; i < 3000; ++i) w.h.ping1().emitSent();
    QTRY_VERIFY(w.strip().paintCount() > 0);
    const QList<live::Figure> shown = live::pingFigures(w.model().stats());
    QCOMPARE(shown.at(6).value, QStringLiteral(">99.9 % \u00b7 3000 waiting"));
    QCOMPARE(shown.at(3).value, QStringLiteral("99994 ms"));
    QCOMPARE(shown.at(4).value, QStringLiteral("89994 ms"));
    // Drawn is one of the figure's forms (only a form that fits is drawn
    // whole; anything else would be elided and match none).
    for (int i = 0; i < shown.size(); ++i) {
      const QString drawn = w.strip().shownFigure(i);
      QVERIFY2(shown[i].forms().contains(drawn),
               qPrintable(shown[i].label + QStringLiteral(": ") + drawn));
      const QString tip = w.strip().toolTipAt(w.strip().figureCell(i, int(shown.size())).center());
      QVERIFY2(tip.startsWith(shown[i].label + QStringLiteral(": ") + shown[i].value),
               qPrintable(tip));
    }
    QTRY_VERIFY(w.strip().accessibleDescription().contains(shown.at(6).value));
    QVERIFY(w.strip().accessibleDescription().contains(QStringLiteral("max 99994 ms")));
    // A picture for the docs (under Xvfb it shows what a user sees).
    const QString artifacts = QStringLiteral(SONARELLO_BINARY_DIR "/artifacts");
    QDir().mkpath(artifacts);
    const QByteArray atScale = qgetenv("QT_SCALE_FACTOR");
    QVERIFY(w.form().grab().save(artifacts + QStringLiteral("/main-window-long-loss-%1x.png")
                                                 .arg(atScale.isEmpty()
                                                          ? QStringLiteral("1")
                                                          : QString::fromLatin1(atScale))));

    w.h.clickPing();  // the continuous run stops
    // A lookup's failure fits by a shorter form; with a name too long for
    // any, the middle goes and the end still says what happened.
    for (const QString& host :
         {QStringLiteral("slow.example"),
          QStringLiteral("a-very-slow-name-server.far-away-department.example.com")}) {
      w.startPing(4);
      const QString failure =
          QStringLiteral("Looking up %1 took longer than 8 seconds; try again.").arg(host);
      w.h.ping1().emitError(failure, 0, -1);
      const QString below = w.strip().shownBelowLine();
      if (host.size() < 20)
        QVERIFY2(live::belowGraphForms(w.model()).contains(below), qPrintable(below));
      QVERIFY2(below.endsWith(QStringLiteral("took longer than 8 seconds")) &&
                   below.contains(QStringLiteral("Looking up ")),
               qPrintable(below));
      const QRect plot = w.strip().plotRect();
      QCOMPARE(w.strip().toolTipAt(QPoint(plot.left() + 1, plot.bottom() + 2)),
               QStringLiteral("failed: ") + failure);
      QTRY_VERIFY(w.strip().accessibleDescription().contains(failure));
    }
  }

  // A run that fails at once says why under the graph, in the tooltip
  // there and in the description, instead of leaving dashes alone.
  void aFailedRunSaysWhy() {
    Window w;
    w.form().show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.form()));
    w.startPing(4);
    w.h.ping1().emitError(QStringLiteral("Unknown host nosuch.invalid."), 0, -1);
    const QString line = QStringLiteral("failed: Unknown host nosuch.invalid.");
    QCOMPARE(live::belowGraphLine(w.model()), line);
    const QRect plot = w.strip().plotRect();
    QCOMPARE(w.strip().toolTipAt(QPoint(plot.left() + 1, plot.bottom() + 2)), line);
    QTRY_VERIFY(w.strip().accessibleDescription().contains(line));
    // The next run starts without it.
    w.startPing(1);
    QCOMPARE(live::belowGraphLine(w.model()), QString());
  }

  void anotherRunStartsAfresh() {
    Window w;
    runPing(w);
    QCOMPARE(w.model().stats().sent(), 4);
    QVERIFY(!w.h.form->Ping1()->Enabled());  // the counted run ended
    w.startPing(2);
    QCOMPARE(w.model().stats().sent(), 0);
    QVERIFY(!w.model().lastLoss());
    w.reply(50 * kUs);
    w.reply(40 * kUs);  // the run ends
    QCOMPARE(w.model().stats().maximumNs(), 50 * kUs);
    runTrace(w);
    QCOMPARE(w.model().mode(), Mode::Trace);
  }

  void shutdownClearsTheStrip() {
    Window w;
    w.form().show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.form()));
    w.startPing(100);
    w.reply(kMs);
    QVERIFY(w.strip().isVisible());
    QTimer::singleShot(0, &w.form(), [&w] { w.form().unload(); });
    QTimer watchdog;
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    watchdog.start(10000);
    QCOMPARE(QCoreApplication::exec(), 0);
    QCOMPARE(w.banner().callLog().last(), QStringLiteral("call 6003000E false"));
    QVERIFY(!w.banner().isLive());
    QVERIFY(w.strip().isHidden());
  }
};

QTEST_MAIN(TestLiveStrip)
#include "tst_livestrip.moc"
