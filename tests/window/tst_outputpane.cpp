/*
 * Tests OutputPane as a classic text box: text that setText and append give back with every break
 * as CR LF, positions that count a CR LF as two, a caret and selection kept inside the text, and
 * insertion at the caret. Each slot builds its own pane, so no state passes between slots.
 * Positions set through setSelStart and setSelLength are pulled back to the end of the text, or to
 * before the CR when they fall inside a CR LF. The editor's own QTextCursor is the same selection,
 * seen in editor positions where each break is one character. A plain append moves the caret to
 * the end, while appendAtEnd moves an empty caret to the end and leaves a real selection alone.
 */
#include <QPlainTextEdit>
#include <QtTest>

#include "window/OutputPane.h"

using namespace sonarello;

// The pane's classic text-box model: CR LF text, positions that count a
// CR LF as two, caret and selection, insert at the caret.
class TestOutputPane : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void textComesBackWithCrLf_data() {
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("one line, no break") << "abc"
                                        << "abc";
    QTest::newRow("CR LF kept") << "a\r\nb\r\n"
                                << "a\r\nb\r\n";
    QTest::newRow("blank lines") << "\r\n\r\nx"
                                 << "\r\n\r\nx";
    // A lone LF or a lone CR each becomes a whole CR LF, so "a\r\nb\nc\rd" goes in as 8 characters
    // and comes back as 10.
    QTest::newRow("lone LF") << "a\nb"
                             << "a\r\nb";
    QTest::newRow("lone CR") << "a\rb"
                             << "a\r\nb";
    QTest::newRow("mixed") << "a\r\nb\nc\rd"
                           << "a\r\nb\r\nc\r\nd";
  }
  void textComesBackWithCrLf() {
    QFETCH(QString, in);
    QFETCH(QString, out);
    OutputPane pane;
    pane.setText(in);
    QCOMPARE(pane.text(), out);
    // textLength counts each CR LF as two, so it always equals the length of the expected string.
    QCOMPARE(pane.textLength(), qint64(out.size()));
    QCOMPARE(pane.isEmpty(), out.isEmpty());
    // The same through insertion.
    OutputPane appended;
    // Appending to an empty pane must normalise the breaks exactly as setText does.
    appended.append(in);
    QCOMPARE(appended.text(), out);
  }

  void setTextPutsCaretAtStart() {
    OutputPane pane;
    pane.setText(QStringLiteral("one\r\ntwo\r\n"));
    QCOMPARE(pane.selStart(), qint64(0));
    QCOMPARE(pane.selLength(), qint64(0));
    pane.insertAtCaret(QStringLiteral("zero\r\n"));
    QCOMPARE(pane.text(), QStringLiteral("zero\r\none\r\ntwo\r\n"));
    // The caret was at 0, so the six inserted characters go before "one" and the caret ends just
    // after them.
    QCOMPARE(pane.selStart(), qint64(6));
  }

  void positionsCountCrLfAsTwo_data() {
    QTest::addColumn<qint64>("pos");
    QTest::addColumn<QString>("inserted");
    const QString base = QStringLiteral("ab\r\ncd\r\nef");
    // 3 and 7 are left out: they lie between a CR and its LF, where setSelStart moves the caret
    // back before the CR, so selStart would not equal pos.
    for (qint64 pos : {0, 1, 2, 4, 5, 6, 8, 10}) {
      // The expected text is a plain QString insert at the same index, which holds only because
      // pane positions match indices in the CR LF text.
      QTest::newRow(qPrintable(QStringLiteral("at %1").arg(pos)))
          << pos << QString(base).insert(pos, QStringLiteral("X"));
    }
  }
  void positionsCountCrLfAsTwo() {
    QFETCH(qint64, pos);
    QFETCH(QString, inserted);
    OutputPane pane;
    pane.setText(QStringLiteral("ab\r\ncd\r\nef"));
    pane.setSelStart(pos);
    QCOMPARE(pane.selStart(), pos);
    pane.insertAtCaret(QStringLiteral("X"));
    QCOMPARE(pane.text(), inserted);
    QCOMPARE(pane.selStart(), pos + 1);
  }

  void positionPastTheEndLandsAtTheEnd() {
    OutputPane pane;
    pane.setText(QStringLiteral("ab\r\ncd"));
    pane.setSelStart(65535);
    // 65535 is pulled back to the text's length, 6.
    QCOMPARE(pane.selStart(), qint64(6));
    pane.insertAtCaret(QStringLiteral("!"));
    QCOMPARE(pane.text(), QStringLiteral("ab\r\ncd!"));
  }

  void positionInsideCrLfLandsBeforeCr() {
    OutputPane pane;
    pane.setText(QStringLiteral("ab\r\ncd"));
    pane.setSelStart(3);  // between CR and LF
    QCOMPARE(pane.selStart(), qint64(2));
  }

  void selectionAcrossLines() {
    OutputPane pane;
    pane.setText(QStringLiteral("line one\r\nline two\r\nline three"));
    pane.setSelStart(5);
    pane.setSelLength(12);
    QCOMPARE(pane.selStart(), qint64(5));
    QCOMPARE(pane.selLength(), qint64(12));
    // Position 5 is the 'o' of "line one"; 12 characters take "one" (3), the CR LF (2) and "line
    // tw" (7).
    QCOMPARE(pane.selText(), QStringLiteral("one\r\nline tw"));

    // Select All: start 0, length = text length.
    pane.setSelStart(0);
    pane.setSelLength(pane.textLength());
    QCOMPARE(pane.selText(), pane.text());

    // A length past the end is cut at the end.
    pane.setSelStart(20);
    pane.setSelLength(1000);
    // Position 20 is where "line three" starts, and the length is cut to its 10 characters.
    QCOMPARE(pane.selText(), QStringLiteral("line three"));
  }

  void insertReplacesTheSelection() {
    OutputPane pane;
    pane.setText(QStringLiteral("one\r\ntwo\r\nthree"));
    pane.setSelStart(3);
    pane.setSelLength(5);  // "\r\ntwo"
    pane.insertAtCaret(QStringLiteral(" and 2"));
    QCOMPARE(pane.text(), QStringLiteral("one and 2\r\nthree"));
    QCOMPARE(pane.selLength(), qint64(0));
    // The new text replaces characters 3 to 8, and the caret lands after it at 3 + 6 = 9 with an
    // empty selection.
    QCOMPARE(pane.selStart(), qint64(9));
  }

  void appendGoesToTheEndWhateverTheCaret() {
    OutputPane pane;
    pane.setText(QStringLiteral("first\r\n"));
    pane.setSelStart(2);
    pane.setSelLength(2);
    pane.append(QStringLiteral("second\r\n"));
    QCOMPARE(pane.text(), QStringLiteral("first\r\nsecond\r\n"));
    // append ignores the selection at 2..4 and leaves the caret at the new end, 15.
    QCOMPARE(pane.selStart(), pane.textLength());
  }

  // What runs and traces write lands at the end; the user's selection,
  // however it lies, stays exactly where it was.
  void appendAtEndKeepsTheUsersSelection_data() {
    QTest::addColumn<qint64>("anchor");
    QTest::addColumn<qint64>("position");
    QTest::addColumn<qint64>("anchorAfter");
    QTest::addColumn<qint64>("positionAfter");
    // "one\r\ntwo\r\n" is 10 characters; "three\r\n" makes it 17.
    QTest::newRow("caret at the start: follows to the end") << 0LL << 0LL << 17LL << 17LL;
    // An empty selection follows the output to the end wherever it was, while a real one stays put
    // even when it touches the old end at 10.
    QTest::newRow("caret mid-line (a click): follows to the end") << 6LL << 6LL << 17LL << 17LL;
    QTest::newRow("caret at the end: stays at the end") << 10LL << 10LL << 17LL << 17LL;
    QTest::newRow("selection inside the text") << 1LL << 7LL << 1LL << 7LL;
    QTest::newRow("select all") << 0LL << 10LL << 0LL << 10LL;
    QTest::newRow("selected backwards from the end") << 10LL << 5LL << 10LL << 5LL;
    QTest::newRow("selection of the last line only") << 5LL << 10LL << 5LL << 10LL;
  }
  void appendAtEndKeepsTheUsersSelection() {
    QFETCH(qint64, anchor);
    QFETCH(qint64, position);
    QFETCH(qint64, anchorAfter);
    QFETCH(qint64, positionAfter);
    OutputPane pane;
    pane.setText(QStringLiteral("one\r\ntwo\r\n"));
    // Select as the user does, with the editor's own cursor (classic
    // positions here equal the editor's plus one per line before).
    const auto qtPos = [](qint64 classic) {
      // The editor holds one character per break, so one is taken off for each CR LF ending at or
      // before the position: classic 6 becomes editor 5.
      return int(classic - (classic >= 5) - (classic >= 10));
    };
    QTextCursor c = pane.editor()->textCursor();
    c.setPosition(qtPos(anchor));
    c.setPosition(qtPos(position), QTextCursor::KeepAnchor);
    pane.editor()->setTextCursor(c);
    const QString selected = pane.selText();

    pane.appendAtEnd(QStringLiteral("three\r\n"));
    QCOMPARE(pane.text(), QStringLiteral("one\r\ntwo\r\nthree\r\n"));
    const QTextCursor after = pane.editor()->textCursor();
    // The reverse mapping after the append, with breaks at editor positions 4, 8 and 14, so editor
    // 14 maps back to classic 17.
    const auto classic = [](int qt) { return qint64(qt + (qt >= 4) + (qt >= 8) + (qt >= 14)); };
    QCOMPARE(classic(after.anchor()), anchorAfter);
    QCOMPARE(classic(after.position()), positionAfter);
    // The text is compared only for a real selection, because an empty caret has moved to the end.
    if (anchor != position) QCOMPARE(pane.selText(), selected);
  }

  void userSelectionIsTheClassicSelection() {
    // The editor's own cursor is the pane's caret: what the user selects
    // with the mouse is what selText() reports.
    OutputPane pane;
    pane.setText(QStringLiteral("abc\r\ndef"));
    QTextCursor c = pane.editor()->textCursor();
    c.setPosition(2);
    c.setPosition(5, QTextCursor::KeepAnchor);
    pane.editor()->setTextCursor(c);
    // Editor positions 2 and 5 have one break between them, so the classic selection is 2 to 6
    // with length 4.
    QCOMPARE(pane.selStart(), qint64(2));
    QCOMPARE(pane.selLength(), qint64(4));
    QCOMPARE(pane.selText(), QStringLiteral("c\r\nd"));
  }

  void readOnlyForTheUser() {
    OutputPane pane;
    pane.setText(QStringLiteral("keep"));
    pane.show();
    pane.editor()->setFocus();
    QTest::keyClicks(pane.editor(), QStringLiteral("typed"));
    // The pane is read-only for the user, so key presses in the editor leave the text unchanged.
    QCOMPARE(pane.text(), QStringLiteral("keep"));
  }

  void clearEmptiesThePane() {
    OutputPane pane;
    pane.append(QStringLiteral("x\r\n"));
    pane.clear();
    QVERIFY(pane.isEmpty());
    QCOMPARE(pane.textLength(), qint64(0));
    QCOMPARE(pane.text(), QString());
  }
};

QTEST_MAIN(TestOutputPane)
#include "tst_outputpane.moc"
