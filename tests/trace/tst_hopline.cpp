/*
 * Table-driven checks of the hop-line text helpers: hopColumn pads a hop number into a
 * four-character column, latencyField right-aligns milliseconds into a field ending in "ms " that
 * widens past four digits, and the header constants keep fixed widths and offsets.
 */
#include <QtTest>

#include "trace/HopLine.h"

using namespace sonarello::trace;

class TestHopLine : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void columns_data() {
    QTest::addColumn<qint32>("hop");
    QTest::addColumn<QString>("text");
    QTest::newRow("1") << 1 << "1   ";
    QTest::newRow("9") << 9 << "9   ";
    QTest::newRow("10") << 10 << "10  ";
    QTest::newRow("100") << 100 << "100 ";
    QTest::newRow("255") << 255 << "255 ";
    QTest::newRow("256") << 256 << "256 ";
  }
  void columns() {
    QFETCH(qint32, hop);
    QFETCH(QString, text);
    QCOMPARE(hopColumn(hop), text);
  }

  void latency_data() {
    QTest::addColumn<qint32>("ms");
    QTest::addColumn<QString>("text");
    QTest::newRow("7") << 7 << "   7ms ";
    QTest::newRow("0") << 0 << "   0ms ";
    QTest::newRow("42") << 42 << "  42ms ";
    QTest::newRow("1234") << 1234 << "1234ms ";
    QTest::newRow("9999") << 9999 << "9999ms ";
    QTest::newRow("10000 keeps its digits") << 10000 << "10000ms ";
  }
  void latency() {
    QFETCH(qint32, ms);
    QFETCH(QString, text);
    QCOMPARE(latencyField(ms), text);
  }

  void headerLine() {
    // The width 31 is the separator's offset 25 (a 4-character hop column plus three 7-character
    // fields) plus the six characters of "- Node".
    QCOMPARE(kColumnHeader.size(), 31);
    // "Latency" sits over the second field, "- Node" over the separator.
    QCOMPARE(kColumnHeader.indexOf(QStringLiteral("Latency")), 11);
    QCOMPARE(kColumnHeader.indexOf(QStringLiteral("- Node")), 25);
    // Seven characters, the same width as a short time such as "   7ms ".
    QCOMPARE(kNoAnswerField.size(), 7);
  }
};

QTEST_MAIN(TestHopLine)
#include "tst_hopline.moc"
