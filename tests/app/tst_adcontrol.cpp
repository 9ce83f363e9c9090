/*
 * Tests the AdControl banner widget. Members set or called by numeric id land in its call log in
 * order, and unknown ids are logged without effect. The house banner is drawn only after kStart;
 * kStop with true keeps it showing, and kStop with false blanks it. The house lines rotate on a
 * timer that kStop halts.
 */
#include <QImage>
#include <QtTest>

#include "app/AdControl.h"

using namespace sonarello;

class TestAdControl : public QObject {
  Q_OBJECT

  static QImage grab(AdControl& ad) { return ad.grab().toImage(); }
  // An image counts as blank when every pixel equals the top-left one, so any drawing in a second
  // colour makes it non-blank.
  static bool blank(const QImage& image) {
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        if (image.pixel(x, y) != first) return false;
      }
    }
    return true;
  }

 private Q_SLOTS:
  void callsAreTakenByIdInOrder() {
    AdControl ad;
    ad.resize(468, 60);
    QVERIFY(!ad.isShowing());
    ad.setMember(0x6803000F, 0);
    ad.setMember(0x68030000, 17);
    ad.callMember(0x6003000A);
    ad.callMember(0x6003000B, {QVariant::fromValue<qint16>(4096)});
    QVERIFY(ad.isShowing());
    QCOMPARE(ad.currentLine(), AdControl::houseLines().first());
    ad.callMember(0x6003000E, {QVariant(false)});
    QVERIFY(!ad.isShowing());
    // Each log entry is "set" or "call", the id in upper-case hex without a prefix, then the
    // arguments in order.
    QCOMPARE(ad.callLog(), (QStringList{"set 6803000F 0", "set 68030000 17", "call 6003000A",
                                        "call 6003000B 4096", "call 6003000E false"}));
  }

  void unknownMembersAreRecordedAndIgnored() {
    AdControl ad;
    ad.setMember(0x12345678, 5);
    ad.callMember(0x6003FFFF, {QVariant(1), QVariant(true)});
    QVERIFY(!ad.isShowing());
    QCOMPARE(ad.callLog(), (QStringList{"set 12345678 5", "call 6003FFFF 1 true"}));
  }

  void showsTheHouseBannerOnlyWhileStarted() {
    AdControl ad;
    ad.resize(468, 60);
    QVERIFY(blank(grab(ad)));
    ad.callMember(AdControl::kStart);
    const QImage shown = grab(ad);
    QVERIFY(!blank(shown));
    // Dark art with the program's green in it.
    bool green = false;
    // Both loops end at the first pixel that is bright green with little red or blue.
    for (int x = 0; x < shown.width() && !green; ++x) {
      for (int y = 0; y < shown.height() && !green; ++y) {
        const QColor c = shown.pixelColor(x, y);
        green = c.green() > 200 && c.red() < 80 && c.blue() < 80;
      }
    }
    QVERIFY(green);
    ad.callMember(AdControl::kStop, {QVariant(true)});  // keep the picture
    QVERIFY(ad.isShowing());
    ad.callMember(AdControl::kStop, {QVariant(false)});
    QVERIFY(blank(grab(ad)));
  }

  void houseLinesChangeQuietly() {
    AdControl ad;
    ad.setMember(AdControl::kRotateSeconds, 1);
    ad.callMember(AdControl::kStart);
    const QString first = ad.currentLine();
    // With a rotation of 1 s, polling for up to 3 s leaves room for at least one change of line.
    QTRY_VERIFY_WITH_TIMEOUT(ad.currentLine() != first, 3000);
    ad.callMember(AdControl::kStop, {QVariant(true)});
    const QString stopped = ad.currentLine();
    // The 1.3 s wait is longer than one rotation, so a timer still running would change the line.
    QTest::qWait(1300);
    QCOMPARE(ad.currentLine(), stopped);
  }
};

QTEST_MAIN(TestAdControl)
#include "tst_adcontrol.moc"
