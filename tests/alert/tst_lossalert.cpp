// When the loss over the last minute calls for an alert: the threshold
// reached, the minimum of cycles, one alert per spell, the sliding minute.

#include <QSignalSpy>
#include <QtTest>

#include "alert/LossAlert.h"
#include "alert/LossNotification.h"

using sonarello::alert::LossAlert;

namespace {

// One cycle per character, 1 s after the one before: '.' answered, 'x'
// lost. '_' puts the next cycle exactly 60 s after the previous one,
// '-' 59 s after it.
struct Fired {
  int at = 0;  // index of the cycle's character
  int lost = 0;
  int sent = 0;
};

QList<Fired> play(LossAlert& alert, const QString& pattern) {
  QList<Fired> fired;
  int index = 0;
  QObject::connect(&alert, &LossAlert::alert, &alert, [&](double, int lost, int sent) {
    fired.append(Fired{index, lost, sent});
  });
  qint64 t = 1'700'000'000'000;
  qint64 step = 1000;
  for (index = 0; index < pattern.size(); ++index) {
    const QChar c = pattern.at(index);
    if (c == QLatin1Char('_') || c == QLatin1Char('-')) {
      step = c == QLatin1Char('_') ? LossAlert::kWindowMs : LossAlert::kWindowMs - 1000;
      continue;
    }
    t += step;
    step = 1000;
    alert.addCycle(t, c == QLatin1Char('.'));
  }
  QObject::disconnect(&alert, &LossAlert::alert, &alert, nullptr);
  return fired;
}

QString text(const QList<Fired>& fired) {
  QStringList out;
  for (const Fired& f : fired) out << QStringLiteral("%1:%2/%3").arg(f.at).arg(f.lost).arg(f.sent);
  return out.join(QLatin1Char(' '));
}

}  // namespace

class TestLossAlert : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void fires_data() {
    QTest::addColumn<int>("threshold");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("fired");  // "index:lost/sent ..."
    QTest::addColumn<int>("lost");       // in the last minute, at the end
    QTest::addColumn<int>("sent");

    QTest::newRow("fewer than the minimum never alarm") << 50 << "xxxx"
                                                        << "" << 4 << 4;
    QTest::newRow("the minimum reached") << 50 << "xxxxx"
                                         << "4:5/5" << 5 << 5;
    QTest::newRow("reaching the threshold is enough") << 40 << ".x.x."
                                                      << "4:2/5" << 2 << 5;
    QTest::newRow("just below it is not") << 41 << ".x.x."
                                          << "" << 2 << 5;
    QTest::newRow("off") << 0 << "xxxxxxxx"
                         << "" << 8 << 8;
    QTest::newRow("one alert per spell") << 20 << "xxxxxxxxxxxx"
                                         << "4:5/5" << 12 << 12;
    // 5 of 10 is still at the threshold; 5 of 11 is below: armed again.
    QTest::newRow("re-armed only below the threshold") << 50 << "xxxxx......x"
                                                       << "4:5/5 11:6/12" << 6 << 12;
    QTest::newRow("equal to it keeps it quiet") << 50 << "xxxxx.....x"
                                                << "4:5/5" << 6 << 11;
    // The losses of the first 10 s leave the minute: 5 of the last 60.
    QTest::newRow("old losses slide out")
        << 50 << QStringLiteral("xxxxxxxxxx") + QString(55, QLatin1Char('.')) << "4:5/5" << 5 << 60;
    // 60 s later the cycles before are out of the minute; 59 s later the
    // last of them is still in.
    QTest::newRow("a minute later the window is empty") << 50 << "xxxx_x"
                                                        << "" << 1 << 1;
    QTest::newRow("59 s later the last one is in") << 50 << "xxxx-x"
                                                   << "" << 2 << 2;
    // Only answers re-arm it: a pause in the cycles does not.
    QTest::newRow("a pause alone does not re-arm") << 50 << "xxxxx_xxxxx"
                                                   << "4:5/5" << 5 << 5;
  }
  void fires() {
    QFETCH(int, threshold);
    QFETCH(QString, pattern);
    QFETCH(QString, fired);
    QFETCH(int, lost);
    QFETCH(int, sent);
    LossAlert alert;
    alert.setThreshold(threshold);
    QCOMPARE(text(play(alert, pattern)), fired);
    QCOMPARE(alert.lostLastMinute(), lost);
    QCOMPARE(alert.sentLastMinute(), sent);
    QCOMPARE(alert.lossLastMinute(), 100.0 * lost / sent);
  }

  // A new threshold, or a new watch, arms it again; a new watch forgets.
  void newThresholdAndResetRearm() {
    LossAlert alert;
    alert.setThreshold(20);
    QSignalSpy spy(&alert, &LossAlert::alert);
    play(alert, QStringLiteral("xxxxx"));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toDouble(), 100.0);
    QVERIFY(!alert.armed());
    alert.setThreshold(30);
    QVERIFY(alert.armed());
    alert.addCycle(1'700'000'006'000, false);
    QCOMPARE(spy.count(), 2);
    alert.reset();
    QCOMPARE(alert.sentLastMinute(), 0);
    QCOMPARE(alert.lossLastMinute(), 0.0);
    QVERIFY(alert.armed());
  }

  void notificationText_data() {
    QTest::addColumn<double>("loss");
    QTest::addColumn<int>("lost");
    QTest::addColumn<int>("sent");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("critical");
    QTest::newRow("part lost") << 35.0 << 21 << 60 << "Loss to example.net: 35 %"
                               << "Over the last minute, 21 of 60 probes lost." << false;
    QTest::newRow("rounded") << 100.0 / 3 << 2 << 6 << "Loss to example.net: 33 %"
                             << "Over the last minute, 2 of 6 probes lost." << false;
    QTest::newRow("all lost") << 100.0 << 5 << 5 << "Loss to example.net: 100 %"
                              << "Over the last minute, 5 of 5 probes lost." << true;
  }
  void notificationText() {
    QFETCH(double, loss);
    QFETCH(int, lost);
    QFETCH(int, sent);
    const auto n =
        sonarello::alert::lossNotification(QStringLiteral("example.net"), loss, lost, sent);
    QTEST(n.summary, "summary");
    QTEST(n.body, "body");
    QTEST(n.critical, "critical");
  }
};

QTEST_GUILESS_MAIN(TestLossAlert)
#include "tst_lossalert.moc"
