// The report's pane model and round-trip figures: small pure units.

#include <QtTest>

#include "report/ReportPane.h"
#include "stats/RoundTripStatistics.h"

using namespace sonarello::report;
using sonarello::stats::RoundTripStatistics;

namespace {

// Operations on the pane: "T:text" sets the text, "E" moves the caret to
// the end, "I:text" inserts at the caret, "F" finishes.
struct Played {
  QStringList pieces;  // what the sink got, in order
};

// Runs the ops on a fresh pane whose sink appends each piece it is handed. The result is exactly
// what the pane let out, in order.
Played play(const QStringList& ops) {
  Played p;
  ReportPane pane([&p](const QString& t) { p.pieces << t; });
  for (const QString& op : ops) {
    // The text after the "X:" prefix; for "E" and "F" it is empty and unused.
    const QString arg = op.mid(2);
    switch (op.front().toLatin1()) {
      case 'T': pane.setText(arg); break;
      case 'E': pane.moveCaretToEnd(); break;
      case 'I': pane.insertAtCaret(arg); break;
      case 'F': pane.finish(); break;
    }
  }
  return p;
}

}  // namespace

class TestReportPane : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void released_data() {
    QTest::addColumn<QStringList>("ops");
    QTest::addColumn<QStringList>("pieces");
    QTest::newRow("appending passes each piece on at once")
        << QStringList{"T:head\r\n", "E", "I:a\r\n", "E", "I:b\r\n", "F"}
        << QStringList{"head\r\n", "a\r\n", "b\r\n"};
    // Without E or F the caret stays in front of the text, so nothing is let out.
    QTest::newRow("a set text waits while the caret is before it")
        << QStringList{"T:head\r\n"} << QStringList{};
    // An insert before the held text goes out first, and the held text goes out only at F.
    QTest::newRow("an insert at 0 lands before the held text")
        << QStringList{"T:head\r\n", "I:summary", "F"} << QStringList{"summary", "head\r\n"};
    QTest::newRow("inserts at the caret follow each other")
        << QStringList{"T:", "I:1   ", "I:  5ms ", "I:- node\r\n", "E"}
        << QStringList{"1   ", "  5ms ", "- node\r\n"};
    // The second set text replaces the first, which was never let out.
    QTest::newRow("clearing what is held")
        << QStringList{"T:old", "T:new", "E"} << QStringList{"new"};
    QTest::newRow("finishing twice passes nothing twice")
        << QStringList{"T:x", "F", "F"} << QStringList{"x"};
  }
  void released() {
    QFETCH(QStringList, ops);
    QFETCH(QStringList, pieces);
    QCOMPARE(play(ops).pieces, pieces);
  }

  void figures_data() {
    QTest::addColumn<QList<qint64>>("rtts");
    QTest::addColumn<QList<qint64>>("minAvgMaxJitter");
    QTest::newRow("none") << QList<qint64>{} << QList<qint64>{-1, -1, -1, -1};
    // With one reply there is no consecutive difference, so jitter stays -1.
    QTest::newRow("one: no jitter")
        << QList<qint64>{250'000} << QList<qint64>{250'000, 250'000, 250'000, -1};
    // The differences are 200, 100 and 400, whose mean is 233; the average of the four values is
    // 300.
    QTest::newRow("jitter: mean of consecutive differences")
        << QList<qint64>{100, 300, 200, 600} << QList<qint64>{100, 300, 600, (200 + 100 + 400) / 3};
    // The average, 43'200'000'000'000.5, rounds up to 43'200'000'000'001, and the one difference
    // is 86'399'999'999'999.
    QTest::newRow("a day-long round trip does not overflow")
        << QList<qint64>{86'400'000'000'000, 1}
        << QList<qint64>{1, 43'200'000'000'001, 86'400'000'000'000, 86'399'999'999'999};
  }
  void figures() {
    QFETCH(QList<qint64>, rtts);
    QFETCH(QList<qint64>, minAvgMaxJitter);
    RoundTripStatistics s;
    for (qint64 r : rtts) s.addReply(r);
    QCOMPARE(s.received(), rtts.size());
    QCOMPARE((QList<qint64>{s.minimumNs(), s.averageNs(), s.maximumNs(), s.jitterNs()}),
             minAvgMaxJitter);
  }

  void microseconds_data() {
    QTest::addColumn<qint64>("ns");
    QTest::addColumn<qint64>("us");
    QTest::newRow("none") << qint64{-1} << qint64{-1};
    QTest::newRow("0") << qint64{0} << qint64{0};
    // toUs rounds to the nearest microsecond with halves going up, and passes -1 through
    // unchanged.
    QTest::newRow("below a half") << qint64{230'499} << qint64{230};
    QTest::newRow("a half rounds up") << qint64{230'500} << qint64{231};
  }
  void microseconds() {
    QFETCH(qint64, ns);
    QFETCH(qint64, us);
    QCOMPARE(RoundTripStatistics::toUs(ns), us);
  }
};

QTEST_MAIN(TestReportPane)
#include "tst_reportpane.moc"
