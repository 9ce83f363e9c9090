// The timeline view over a scripted source, offscreen, on a fixed local
// clock two hours ahead of UTC.
#include <QtTest>

#include <ctime>

#include "ScriptedTimelineSource.h"
#include "timeline/TimeAxis.h"
#include "timeline/TimelineView.h"
#include "window/LossAccent.h"

using namespace sonarello;
using namespace sonarello::timeline;
using Fate = ScriptedTimelineSource::Fate;

namespace {

constexpr qint64 kMin = 60'000;
constexpr qint64 kHour = 60 * kMin;
// 2026-12-01 14:00 UTC, 16:00 on the test's local clock.
constexpr qint64 kStart = 1796083200000 + 14 * kHour;
constexpr qint64 kEnd = kStart + 2 * kHour;  // the data's last second: kEnd - 1 s

// Hops 1 to 3 for two hours; hop 2 loses every probe for 30 s at +100 min
// (an outage) and one probe at +60 min.
struct Fixture {
  ScriptedTimelineSource source;
  TimelineView view;
  Fixture() {
    source.steady({1, 2, 3}, kStart, kEnd);
    source.mark(2, kStart + 100 * kMin, kStart + 100 * kMin + 30'000, Fate::Lost);
    source.mark(2, kStart + 60 * kMin, kStart + 60 * kMin + 1000, Fate::Lost);
    source.setLastMs(kEnd);
    view.resize(800, 300);
    view.setSource(&source);
  }
};

}  // namespace

class TestTimelineView : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void drawsALanePerHopAndLossWhereItHappened() {
    Fixture f;
    f.view.setVisiblePeriod(kStart + 90 * kMin, kStart + 110 * kMin);
    const QImage image = f.view.renderImage(f.view.size());
    const QColor loss = lossAccent(f.view.palette());
    const QColor base = f.view.palette().color(QPalette::Base);

    QRect previous;
    for (const int hop : {1, 2, 3}) {
      const QRect lane = f.view.laneRect(hop);
      QVERIFY(lane.isValid());
      QVERIFY(lane.top() > previous.bottom());
      previous = lane;
      // Every lane has its band drawn somewhere across.
      int drawn = 0;
      for (int x = lane.left(); x <= lane.right(); ++x)
        for (int y = lane.top(); y <= lane.bottom(); ++y) drawn += image.pixelColor(x, y) != base;
      QVERIFY2(drawn > lane.width(), qPrintable(QString::number(hop)));
    }

    // The outage at hop 2 fills its lane where it was sent, and only there.
    const int x = f.view.xOf(kStart + 100 * kMin + 15'000);
    const QRect lane2 = f.view.laneRect(2);
    QCOMPARE(image.pixelColor(x, lane2.top() + 1), loss);
    QCOMPARE(image.pixelColor(x, lane2.center().y()), loss);
    for (const int hop : {1, 3})
      QVERIFY(image.pixelColor(x, f.view.laneRect(hop).top() + 1) != loss);
    const int before = f.view.xOf(kStart + 95 * kMin);
    QVERIFY(image.pixelColor(before, lane2.top() + 1) != loss);

    // One probe lost of a slice: a mark at the top of the lane, not a block.
    f.view.setVisiblePeriod(kStart + 50 * kMin, kStart + 70 * kMin);
    const QImage one = f.view.renderImage(f.view.size());
    const int x1 = f.view.xOf(kStart + 60 * kMin);
    QCOMPARE(one.pixelColor(x1 + 1, lane2.top() + 1), loss);
    QVERIFY(one.pixelColor(x1 + 1, lane2.bottom() - 1) != loss);
  }

  void clockLabels_data() {
    QTest::addColumn<qint64>("from");
    QTest::addColumn<qint64>("to");
    QTest::addColumn<qint64>("step");
    QTest::addColumn<QStringList>("labels");
    QTest::newRow("an hour in tens of minutes")
        << kStart - 5 * kMin << kStart + 55 * kMin << 10 * kMin
        << QStringList{"16:00", "16:10", "16:20", "16:30", "16:40", "16:50"};
    QTest::newRow("across midnight, the date at midnight")
        << kStart + 7 * kHour << kStart + 11 * kHour << kHour
        << QStringList{"23:00", "2 Dec", "01:00", "02:00", "03:00"};
    QTest::newRow("days") << kStart << kStart + 3 * 24 * kHour << 24 * kHour
                          << QStringList{"2 Dec", "3 Dec", "4 Dec"};
  }
  void clockLabels() {
    QFETCH(qint64, from);
    QFETCH(qint64, to);
    QFETCH(qint64, step);
    QFETCH(QStringList, labels);
    QStringList texts;
    for (const TimeTick& t : timeTicks(from, to, step)) texts << t.text;
    QCOMPARE(texts, labels);
  }

  void viewLabelsAreTheLocalClock() {
    Fixture f;
    f.view.setVisiblePeriod(kStart, kStart + kHour);
    const QStringList labels = f.view.axisLabels();
    QVERIFY(labels.size() >= 3);
    QCOMPARE(labels.first(), QStringLiteral("16:00"));
    QCOMPARE(labels.last(), QStringLiteral("17:00"));
  }

  void keysZoomAndPan() {
    Fixture f;
    QSignalSpy following(&f.view, &TimelineView::followingChanged);
    struct Step {
      Qt::Key key;
      qint64 from, to;
      bool following;
    };
    // Following at first: the right edge is the data's last moment.
    const Step steps[] = {
        {Qt::Key_2, kEnd - kHour, kEnd, true},                       // 1 h preset
        {Qt::Key_Plus, kEnd - 30 * kMin, kEnd, true},                // about the right edge
        {Qt::Key_Left, kEnd - 33 * kMin, kEnd - 3 * kMin, false},    // a tenth back
        {Qt::Key_Minus, kEnd - 48 * kMin, kEnd + 12 * kMin, false},  // about the centre
        {Qt::Key_Right, kEnd - 42 * kMin, kEnd + 18 * kMin, false},
        {Qt::Key_End, kEnd - kHour, kEnd, true},
        {Qt::Key_1, kEnd - 10 * kMin, kEnd, true},
    };
    for (const Step& s : steps) {
      QTest::keyClick(&f.view, s.key);
      QCOMPARE(f.view.visibleFromMs(), s.from);
      QCOMPARE(f.view.visibleToMs(), s.to);
      QCOMPARE(f.view.isFollowing(), s.following);
      QCOMPARE(f.view.nowAction()->isChecked(), s.following);
    }
    QCOMPARE(following.size(), 2);  // off at the pan, on at End

    // Following picks up new data on refresh; away from now it stays put.
    f.source.setLastMs(kEnd + kMin);
    f.view.refresh();
    QCOMPARE(f.view.visibleToMs(), kEnd + kMin);
    QTest::keyClick(&f.view, Qt::Key_Left);
    const qint64 to = f.view.visibleToMs();
    f.source.setLastMs(kEnd + 2 * kMin);
    f.view.refresh();
    QCOMPARE(f.view.visibleToMs(), to);
  }

  void keyboardSelectsAPeriodAndSaysSo() {
    Fixture f;
    f.view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.view));
    QTest::keyClick(&f.view, Qt::Key_2);  // 1 h: steps of 5 min
    QCOMPARE(f.view.selectionStepMs(), 5 * kMin);
    QSignalSpy selected(&f.view, &TimelineView::periodSelected);
    QSignalSpy cleared(&f.view, &TimelineView::selectionCleared);

    for (int i = 0; i < 5; ++i) QTest::keyClick(&f.view, Qt::Key_Left, Qt::ShiftModifier);
    QCOMPARE(selected.size(), 5);
    QCOMPARE(selected.last().at(0).toLongLong(), kEnd - 25 * kMin);
    QCOMPARE(selected.last().at(1).toLongLong(), kEnd - 0);
    QTest::keyClick(&f.view, Qt::Key_Right, Qt::ShiftModifier);
    QCOMPARE(selected.last().at(0).toLongLong(), kEnd - 20 * kMin);
    QCOMPARE(selected.last().at(1).toLongLong(), kEnd);
    QCOMPARE(f.view.accessibleName(), QStringLiteral("Timeline"));
    const QString said = f.view.accessibleDescription();
    QCOMPARE(said, f.view.summary());
    QVERIFY2(said.contains(QStringLiteral("selected 17:40:00 to 18:00:00: loss at hop 2 (30 of "
                                          "1200 probes)")),
             qPrintable(said));
    QVERIFY2(said.startsWith(QStringLiteral("From 17:00 to 18:00, 3 hops, following")),
             qPrintable(said));

    QTest::keyClick(&f.view, Qt::Key_Escape);
    QCOMPARE(cleared.size(), 1);
    QVERIFY(!f.view.hasSelection());
    QVERIFY(!f.view.accessibleDescription().contains(QStringLiteral("selected")));

    // With the mouse: a drag with Shift held.
    const int y = f.view.laneRect(1).center().y();
    const int x0 = f.view.xOf(kEnd - 30 * kMin);
    const int x1 = f.view.xOf(kEnd - 10 * kMin);
    QTest::mousePress(&f.view, Qt::LeftButton, Qt::ShiftModifier, QPoint(x0, y));
    QTest::mouseRelease(&f.view, Qt::LeftButton, Qt::ShiftModifier, QPoint(x1, y));
    QCOMPARE(selected.size(), 7);
    const qint64 msPerPx = kHour / f.view.plotRect().width() + 1;
    QVERIFY(qAbs(selected.last().at(0).toLongLong() - (kEnd - 30 * kMin)) <= msPerPx);
    QVERIFY(qAbs(selected.last().at(1).toLongLong() - (kEnd - 10 * kMin)) <= msPerPx);
  }

  void exportsAPng() {
    Fixture f;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("timeline.png"));
    QVERIFY(f.view.savePng(path));
    QImage back(path);
    QCOMPARE(back.size(), f.view.size());
  }
};

int main(int argc, char** argv) {
  // A clock two hours ahead of UTC, whatever the machine's.
  qputenv("TZ", "XST-2");
  tzset();
  QApplication app(argc, argv);
  TestTimelineView test;
  return QTest::qExec(&test, argc, argv);
}

#include "tst_timelineview.moc"
