#include <QtTest>

#include "window/LineStore.h"

using namespace sonarello;
using Place = LineStore::Place;

// The pane's lines without a widget: what goes in comes back with CR LF
// breaks, positions count a break as two, across chunks and encodings.
class TestLineStore : public QObject {
  Q_OBJECT

 private:
  // A plain reference for the same text: lines split at CR LF.
  static void checkAgainst(const LineStore& store, const QString& expected) {
    QCOMPARE(store.text(), expected);
    QCOMPARE(store.length(), qint64(expected.size()));
    const QStringList lines = expected.split(QStringLiteral("\r\n"));
    QCOMPARE(store.lineCount(), qint64(lines.size()));
    qint64 start = 0;
    for (qint64 i = 0; i < lines.size(); ++i) {
      QCOMPARE(store.lineStart(i), start);
      QCOMPARE(store.line(i), lines.at(i));
      QCOMPARE(store.lineLength(i), qint64(lines.at(i).size()));
      QCOMPARE(store.place(start), (Place{i, 0}));
      start += lines.at(i).size() + 2;
    }
  }

 private Q_SLOTS:
  void breaksComeBackAsCrLf_data() {
    QTest::addColumn<QStringList>("appends");
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("lines");
    QTest::newRow("nothing") << QStringList{} << "" << 1LL;
    QTest::newRow("one line, no break") << QStringList{"abc"} << "abc" << 1LL;
    QTest::newRow("CR LF") << QStringList{"a\r\nb\r\n"} << "a\r\nb\r\n" << 3LL;
    QTest::newRow("lone LF and lone CR") << QStringList{"a\nb\rc"} << "a\r\nb\r\nc" << 3LL;
    QTest::newRow("blank lines") << QStringList{"\r\n\r\nx"} << "\r\n\r\nx" << 3LL;
    QTest::newRow("a line in pieces") << QStringList{"1   ", "3ms", "\r\n"} << "1   3ms\r\n" << 2LL;
    // Each call is read alone: a CR ending one call and an LF starting the
    // next are two breaks.
    QTest::newRow("CR and LF in two calls") << QStringList{"a\r", "\nb"} << "a\r\n\r\nb" << 3LL;
    QTest::newRow("beyond Latin-1")
        << QStringList{"é ok\r\n", "Ω здесь\r\n", "x"} << "é ok\r\nΩ здесь\r\nx" << 3LL;
  }
  void breaksComeBackAsCrLf() {
    QFETCH(QStringList, appends);
    QFETCH(QString, text);
    QFETCH(qint64, lines);
    LineStore store;
    for (const QString& a : appends) store.append(a);
    QCOMPARE(store.lineCount(), lines);
    QCOMPARE(store.isEmpty(), text.isEmpty());
    checkAgainst(store, text);
  }

  void placesOfPositions_data() {
    QTest::addColumn<qint64>("pos");
    QTest::addColumn<qint64>("line");
    QTest::addColumn<qint64>("column");
    // "ab\r\ncd\r\nef"
    QTest::newRow("start") << 0LL << 0LL << 0LL;
    QTest::newRow("before the CR") << 2LL << 0LL << 2LL;
    QTest::newRow("between CR and LF: before the CR") << 3LL << 0LL << 2LL;
    QTest::newRow("after the LF") << 4LL << 1LL << 0LL;
    QTest::newRow("last line") << 9LL << 2LL << 1LL;
    QTest::newRow("the end") << 10LL << 2LL << 2LL;
    QTest::newRow("past the end") << 65535LL << 2LL << 2LL;
    QTest::newRow("negative") << -5LL << 0LL << 0LL;
  }
  void placesOfPositions() {
    QFETCH(qint64, pos);
    QFETCH(qint64, line);
    QFETCH(qint64, column);
    LineStore store;
    store.append(u"ab\r\ncd\r\nef");
    QCOMPARE(store.place(pos), (Place{line, column}));
  }

  void replaceAnywhere_data() {
    QTest::addColumn<qint64>("from");
    QTest::addColumn<qint64>("to");
    QTest::addColumn<QString>("with");
    QTest::addColumn<QString>("text");
    // "one\r\ntwo\r\nthree"
    QTest::newRow("insert at the start") << 0LL << 0LL << "zero\r\n"
                                         << "zero\r\none\r\ntwo\r\nthree";
    QTest::newRow("insert mid-line") << 6LL << 6LL << "X"
                                     << "one\r\ntXwo\r\nthree";
    QTest::newRow("replace across a break") << 3LL << 8LL << " and 2"
                                            << "one and 2\r\nthree";
    QTest::newRow("insert a break before a break") << 3LL << 3LL << "\r"
                                                   << "one\r\n\r\ntwo\r\nthree";
    QTest::newRow("remove everything") << 0LL << 15LL << ""
                                       << "";
    QTest::newRow("insert at the end") << 15LL << 15LL << "!\r\n"
                                       << "one\r\ntwo\r\nthree!\r\n";
  }
  void replaceAnywhere() {
    QFETCH(qint64, from);
    QFETCH(qint64, to);
    QFETCH(QString, with);
    QFETCH(QString, text);
    LineStore store;
    store.append(u"one\r\ntwo\r\nthree");
    store.replace(store.place(from), store.place(to), with);
    checkAgainst(store, text);
  }

  // Enough lines for many chunks; some lines need two bytes a character,
  // which widens only their chunk; edits reach back into closed chunks.
  void manyChunks() {
    LineStore store;
    QString expected;
    for (int i = 0; i < 3000; ++i) {
      const QString line =
          (i % 997 == 5 ? QStringLiteral("Ω ") : QString()) +
          QStringLiteral("Reply from 192.0.2.1: bytes=32 time=%1ms TTL=64\r\n").arg(i % 50);
      store.append(line);
      expected += line;
    }
    // About the text itself: a byte a character (twice that in the three
    // chunks with a wide line, up to a chunk's worth each), four bytes a
    // line end, and the open chunk's room.
    QVERIFY(store.heapBytes() < expected.size() + 4 * 3000 + 5 * LineStore::kChunkChars);
    checkAgainst(store, expected);
    QCOMPARE(store.text(store.place(100), store.place(70000)), expected.mid(100, 69900));
    for (qint64 pos :
         {qint64(0), store.lineStart(333) + 3, store.lineStart(1002) + 5, store.length()}) {
      const Place p = store.place(pos);
      QCOMPARE(store.position(p), pos);
    }
    store.replace(store.place(50), store.place(100000), u"cut");
    expected.replace(50, 100000 - 50, QStringLiteral("cut"));
    checkAgainst(store, expected);
    store.clear();
    checkAgainst(store, QString());
  }
};

QTEST_MAIN(TestLineStore)
#include "tst_linestore.moc"
