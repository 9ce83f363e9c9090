// When the requests of a run leave, with made-up times: the grid, missed
// turns, a new interval, and the floor under tiny intervals.

#include <QtTest>

#include "echo/RunSchedule.h"

using echo::RunSchedule;

namespace {
constexpr qint64 kMs = 1000000;
}

class TestRunSchedule : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void turns_data() {
    QTest::addColumn<qint32>("interval");
    QTest::addColumn<QList<qint64>>("takenAtMs");  // when each turn is actually taken
    QTest::addColumn<QList<qint64>>("nextAtMs");   // the next turn each one fixes
    QTest::newRow("on time") << 1000 << QList<qint64>{0, 1000, 2000}
                             << QList<qint64>{1000, 2000, 3000};
    QTest::newRow("late turns keep the grid")
        << 1000 << QList<qint64>{0, 1300, 2001} << QList<qint64>{1000, 2000, 3000};
    QTest::newRow("missed turns are skipped")
        << 1000 << QList<qint64>{0, 3500} << QList<qint64>{1000, 4000};
    QTest::newRow("0 ms runs at the floor")
        << 0 << QList<qint64>{0, 2, 4} << QList<qint64>{2, 4, 6};
    QTest::newRow("negative runs at the floor") << -5 << QList<qint64>{0, 2} << QList<qint64>{2, 4};
    QTest::newRow("1 ms runs at the floor") << 1 << QList<qint64>{0, 2} << QList<qint64>{2, 4};
  }

  void turns() {
    QFETCH(qint32, interval);
    QFETCH(QList<qint64>, takenAtMs);
    QFETCH(QList<qint64>, nextAtMs);
    RunSchedule s;
    s.start(0);
    QVERIFY(s.due(0));
    for (int i = 0; i < takenAtMs.size(); ++i) {
      QVERIFY(s.due(takenAtMs[i] * kMs));
      s.advance(takenAtMs[i] * kMs, interval);
      QCOMPARE(s.nextTurn(), nextAtMs[i] * kMs);
      QVERIFY(!s.due(takenAtMs[i] * kMs));
    }
  }

  void aNewIntervalStartsANewGrid() {
    RunSchedule s;
    s.start(0);
    s.advance(0, 1000);
    s.advance(1000 * kMs, 1000);
    QCOMPARE(s.nextTurn(), 2000 * kMs);
    // Taken at its time with a new interval: the new grid starts there.
    s.advance(2000 * kMs, 300);
    QCOMPARE(s.nextTurn(), 2300 * kMs);
  }

  void stoppedRunsHaveNoTurn() {
    RunSchedule s;
    s.start(5 * kMs);
    s.stop();
    QVERIFY(!s.due(100 * kMs));
    QVERIFY(!s.sending());
  }
};

QTEST_GUILESS_MAIN(TestRunSchedule)
#include "tst_run_schedule.moc"
