// The watch window's loss alert: the table's counted cycles (their send
// times and the target's answers) feeding the minute's figure, and the
// window's View > Alert on Loss... over a scripted path, new windows
// following the choice.

#include <QAction>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

#include "ScriptedPathTransport.h"
#include "alert/LossAlert.h"
#include "alert/Notifier.h"
#include "settings/PingSettings.h"
#include "watch/WatchTable.h"
#include "watchwindow/WatchAlert.h"
#include "watchwindow/WatchWindow.h"
#include "watchwindow/WatchWindows.h"
#include "window/InputBox.h"
#include "window/MessageBox.h"

using namespace sonarello;
using namespace sonarello::watchwindow;

namespace {

class Recorder final : public alert::Notifier {
 public:
  QList<alert::Notification> got;
  void notify(const alert::Notification& n) override { got.append(n); }
};

constexpr qint64 kSecondNs = 1'000'000'000;
constexpr qint64 kUtcBaseMs = 1'700'000'000'000;

watch::WatchProbe answer(watch::WatchProbe::Fate fate, quint8 last) {
  watch::WatchProbe p;
  p.fate = fate;
  p.from = net::IpAddress::v4(10, 0, 0, last);
  p.address = QStringLiteral("10.0.0.%1").arg(last);
  p.rttNs = 1'000'000;
  p.fromTarget = fate == watch::WatchProbe::Fate::Target;
  return p;
}

// Two routers and a target that never answers.
std::unique_ptr<probe::ProbeCore> silentTargetCore() {
  std::vector<ScriptedPathTransport::Node> nodes(3);
  for (size_t i = 0; i < nodes.size(); ++i)
    nodes[i].address = net::IpAddress::v4(10, 0, static_cast<uint8_t>(i + 1), 1);
  nodes.back().address = net::IpAddress::v4(10, 0, 99, 1);
  nodes.back().silent = true;
  auto core = std::make_unique<probe::ProbeCore>();
  core->setTransport(probe::TransportKind::Icmp,
                     std::make_unique<ScriptedPathTransport>(std::move(nodes)));
  return core;
}

}  // namespace

class TestWatchAlert : public QObject {
  Q_OBJECT

  PingSettings m_settings;

 private Q_SLOTS:
  void initTestCase() {
    m_settings.PingInterval = 1;  // the 2 ms floor
    m_settings.PingTimeout = 40;
    m_settings.PingSize = 32;
  }
  void cleanup() {
    setInputBoxHandler({});
    setMessageBoxHandler({});
  }

  // Cycles 1 s apart: ".x.x." reaches 40 % at the fifth; two cycles
  // counted at once are both fed; 70 cycles leave the last 60 in the
  // minute, as their send times say (the counting comes later).
  void tableFeedsTheAlert() {
    using Fate = watch::WatchProbe::Fate;
    watch::WatchTable table(2);
    WatchAlert alert;
    Recorder recorder;
    alert.setNotifier(&recorder);
    alert.setThreshold(40);
    alert.restart(QStringLiteral("example.net"));
    const auto countAt = [&](qint64 cycle, qint64 counted) {
      QVERIFY(counted > 0);
      // Counted a while after the cycle left: its time is the send time.
      const qint64 nowNs = cycle * kSecondNs + kSecondNs / 2;
      alert.counted(table, counted, nowNs, kUtcBaseMs + nowNs / 1'000'000);
    };
    const QString pattern = QStringLiteral(".x.x.") + QString(65, QLatin1Char('.'));
    for (qint64 c = 1; c <= pattern.size(); ++c) {
      const bool lost = pattern.at(c - 1) == QLatin1Char('x');
      if (c == 7) {
        // 7 and 8 out together; 8 settles first, 7's last probe counts both.
        QCOMPARE(table.beginCycle(2, 7 * kSecondNs), 7);
        QCOMPARE(table.beginCycle(2, 8 * kSecondNs), 8);
        QCOMPARE(table.settle(7, 1, answer(Fate::Node, 1)), 0);
        QCOMPARE(table.settle(8, 1, answer(Fate::Node, 1)), 0);
        QCOMPARE(table.settle(8, 2, answer(Fate::Target, 2)), 0);
        countAt(8, table.settle(7, 2, answer(Fate::Target, 2)));
        QCOMPARE(table.cyclesCounted(), 8);
        QCOMPARE(alert.loss().sentLastMinute(), 8);
        ++c;
        continue;
      }
      QCOMPARE(table.beginCycle(2, c * kSecondNs), c);
      QCOMPARE(table.settle(c, 1, answer(Fate::Node, 1)), 0);
      countAt(c, table.settle(c, 2, lost ? watch::WatchProbe{} : answer(Fate::Target, 2)));
      if (c == 5) {
        QCOMPARE(recorder.got.size(), 1);
        QCOMPARE(recorder.got.at(0).summary, QStringLiteral("Loss to example.net: 40 %"));
        QCOMPARE(recorder.got.at(0).body,
                 QStringLiteral("Over the last minute, 2 of 5 probes lost."));
        QVERIFY(!recorder.got.at(0).critical);
      }
    }
    QCOMPARE(recorder.got.size(), 1);
    QCOMPARE(alert.loss().sentLastMinute(), 60);
    QCOMPARE(alert.loss().lostLastMinute(), 0);

    // What the table keeps of its counted cycles.
    QCOMPARE(table.countedCycle(2)->targetAnswered, false);
    QCOMPARE(table.countedCycle(3)->targetAnswered, true);
    QCOMPARE(table.countedCycle(3)->sentNs, 3 * kSecondNs);
    QVERIFY(!table.countedCycle(0));
    QVERIFY(!table.countedCycle(table.cyclesCounted() + 1));
  }

  // The menu entry asks for the percent (a wrong text is refused, a
  // cancelled box changes nothing); a silent target then alerts once,
  // critical, however many cycles follow; new windows take the percent.
  void windowAlertsOnceAndNewWindowsFollow() {
    Recorder recorder;  // outlives the windows
    WatchWindows windows(m_settings, silentTargetCore);
    windows.setLookUpNames(false);
    QPointer<WatchWindow> w = windows.open(QStringLiteral("10.0.99.1"));
    QVERIFY(w);
    w->lossAlert()->setNotifier(&recorder);
    QCOMPARE(w->lossAlert()->threshold(), 0);
    QCOMPARE(w->alertAction()->text(), QStringLiteral("Alert on &Loss..."));
    QSignalSpy chosen(&windows, &WatchWindows::alertThresholdChanged);

    QString answerText;
    InputBoxCall asked;
    setInputBoxHandler([&](const InputBoxCall& call) {
      asked = call;
      return answerText;
    });
    QStringList messages;
    setMessageBoxHandler([&](const MessageBoxCall& call) { messages << call.text; });
    answerText = QStringLiteral("150");
    w->alertAction()->trigger();
    QCOMPARE(messages, QStringList{QStringLiteral("Please enter a whole percent from 0 to 100.")});
    answerText.clear();  // cancelled
    w->alertAction()->trigger();
    QCOMPARE(chosen.count(), 0);
    QCOMPARE(w->lossAlert()->threshold(), 0);
    answerText = QStringLiteral(" 30 ");
    w->alertAction()->trigger();
    QCOMPARE(asked.title, QStringLiteral("Alert on Loss"));
    QVERIFY(asked.prompt.contains(QStringLiteral("10.0.99.1")));
    QCOMPARE(asked.defaultText, QStringLiteral("0"));
    QCOMPARE(w->lossAlert()->threshold(), 30);
    QCOMPARE(chosen.count(), 1);
    QCOMPARE(chosen.at(0).at(0).toInt(), 30);
    QCOMPARE(windows.alertThreshold(), 30);

    QTRY_COMPARE_WITH_TIMEOUT(recorder.got.size(), 1, 10000);
    QCOMPARE(recorder.got.at(0).summary, QStringLiteral("Loss to 10.0.99.1: 100 %"));
    QCOMPARE(recorder.got.at(0).body, QStringLiteral("Over the last minute, 5 of 5 probes lost."));
    QVERIFY(recorder.got.at(0).critical);
    // Many more lost cycles, no second alert.
    QTRY_VERIFY_WITH_TIMEOUT(w->lossAlert()->loss().sentLastMinute() >= 20, 10000);
    QCOMPARE(recorder.got.size(), 1);

    w->stop();
    QTRY_VERIFY_WITH_TIMEOUT(!w->isWatching(), 5000);
    QPointer<WatchWindow> next = windows.open(QStringLiteral("10.0.99.2"));
    QVERIFY(next);
    QCOMPARE(next->lossAlert()->threshold(), 30);
    next->lossAlert()->setNotifier(&recorder);
    windows.closeAll();
    QTRY_VERIFY(w.isNull() && next.isNull());
  }
};

QTEST_MAIN(TestWatchAlert)
#include "tst_watchalert.moc"
