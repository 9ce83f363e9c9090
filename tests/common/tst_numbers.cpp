/*
 * Checks number formatting and twip conversion helpers with QtTest's table-driven style: each
 * *_data slot adds rows, and the slot of the same name reads them through QFETCH. One table
 * compares two decimal renderings of the same value. Another checks the loss percentage text
 * across ordinary counts and counts near the 64-bit limit, and a separate slot covers the case of
 * nothing sent. The twip slot checks single conversions and a whole rectangle.
 */
#include <QtTest>

#include "common/Numbers.h"
#include "common/Twips.h"

using namespace sonarello;

class TestNumbers : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void forms_data() {
    QTest::addColumn<qint64>("value");
    QTest::addColumn<QString>("plain");
    QTest::addColumn<QString>("str");
    // strForm puts a space where the sign would go, so zero and positive values read " 0" and "
    // 23", while -5 keeps its minus. plainDecimal never adds the space.
    QTest::newRow("zero") << qint64(0) << "0"
                          << " 0";
    QTest::newRow("positive") << qint64(23) << "23"
                              << " 23";
    QTest::newRow("negative") << qint64(-5) << "-5"
                              << "-5";
    // 40000 is beyond the signed 16-bit range, so any narrowing on the way would show.
    QTest::newRow("past 16 bits") << qint64(40000) << "40000"
                                  << " 40000";
  }
  void forms() {
    QFETCH(qint64, value);
    QFETCH(QString, plain);
    QFETCH(QString, str);
    QCOMPARE(plainDecimal(value), plain);
    QCOMPARE(strForm(value), str);
  }

  void loss_data() {
    QTest::addColumn<qint64>("received");
    QTest::addColumn<qint64>("sent");
    QTest::addColumn<QString>("text");
    // The text is the lost share of sent, as a percentage with two decimals. 2 of 3 received loses
    // 1/3, giving 33.33; 1 of 3 loses 66.666…, which rounds to 66.67.
    QTest::newRow("none lost") << qint64(15) << qint64(15) << "0.00";
    QTest::newRow("all lost") << qint64(0) << qint64(4) << "100.00";
    QTest::newRow("one of three") << qint64(2) << qint64(3) << "33.33";
    QTest::newRow("two of three") << qint64(1) << qint64(3) << "66.67";
    // 40000 received of 50000 sent leaves 10000 lost, which is 20.00.
    QTest::newRow("past 16 bits") << qint64(40000) << qint64(50000) << "20.00";
    // received * 100 does not fit in 64 bits.
    QTest::newRow("past 2^62") << (qint64(1) << 62) << (qint64(1) << 62) << "0.00";
    // Equal counts at the largest qint64 must still give 0.00, so the computation may not overflow
    // on the way.
    QTest::newRow("largest counts")
        << std::numeric_limits<qint64>::max() << std::numeric_limits<qint64>::max() << "0.00";
  }
  void loss() {
    QFETCH(qint64, received);
    QFETCH(qint64, sent);
    QFETCH(QString, text);
    QString out;
    QVERIFY(lossText(received, sent, &out));
    QCOMPARE(out, text);
  }

  // With nothing sent there is no percentage. lossText returns false and leaves the output string
  // untouched.
  void lossWithNothingSent() {
    QString out = QStringLiteral("kept");
    QVERIFY(!lossText(1, 0, &out));
    QCOMPARE(out, QStringLiteral("kept"));
  }

  void twips() {
    // 7095 twips to 473 px is 15 twips per pixel by default. With 144.0 given, 1440 twips, one
    // inch, becomes 144 px.
    QCOMPARE(twipsToPx(7095), 473);
    QCOMPARE(twipsToPx(1440, 144.0), 144);
    // All four values use the same factor: 600, 1080, 3495 and 330 divided by 15 give x 40, y 72,
    // width 233 and height 22.
    QCOMPARE(twipsRect(600, 1080, 3495, 330), QRect(40, 72, 233, 22));
  }
};

QTEST_MAIN(TestNumbers)
#include "tst_numbers.moc"
