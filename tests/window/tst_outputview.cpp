#include <QAccessible>
#include <QClipboard>
#include <QScrollBar>
#include <QWheelEvent>
#include <QtTest>

#include "window/OutputPane.h"
#include "window/OutputView.h"

using namespace sonarello;

namespace {

QString replyLine(int i) {
  return QStringLiteral("Reply from 192.0.2.1: bytes=32 time=%1ms TTL=64\r\n").arg(i % 50);
}

// A shown pane of `lines` reply lines, the view on screen with the focus.
struct ShownPane {
  explicit ShownPane(int lines) {
    QString text;
    text.reserve(lines * 48);
    for (int i = 0; i < lines; ++i) text += replyLine(i);
    pane.setText(text);
    pane.resize(472, 206);
    pane.show();
    pane.activateWindow();
    pane.editor()->setFocus();
  }
  OutputView* view() { return pane.editor(); }
  OutputPane pane;
};

}  // namespace

// The view's own input: keys and mouse as in a read-only text view, Copy
// with CR LF, Select All, and what assistive tools read, also on a pane
// of a million lines.
class TestOutputView : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void keysMoveAndSelect_data() {
    QTest::addColumn<qint64>("from");
    QTest::addColumn<QKeySequence>("keys");
    QTest::addColumn<qint64>("anchor");
    QTest::addColumn<qint64>("caret");
    // "ab cd\r\nef\r\nghij": lines start at 0, 7 and 11.
    QTest::newRow("Right steps over a CR LF") << 5LL << QKeySequence(Qt::Key_Right) << 7LL << 7LL;
    QTest::newRow("Left steps back over it") << 7LL << QKeySequence(Qt::Key_Left) << 5LL << 5LL;
    QTest::newRow("Shift+Right selects the break")
        << 5LL << QKeySequence(Qt::SHIFT | Qt::Key_Right) << 5LL << 7LL;
    QTest::newRow("Right at the end stays") << 15LL << QKeySequence(Qt::Key_Right) << 15LL << 15LL;
    QTest::newRow("Down keeps the column") << 1LL << QKeySequence(Qt::Key_Down) << 8LL << 8LL;
    QTest::newRow("Down on a short line lands at its end")
        << 4LL << QKeySequence(Qt::Key_Down) << 9LL << 9LL;
    QTest::newRow("Shift+Up selects up")
        << 12LL << QKeySequence(Qt::SHIFT | Qt::Key_Up) << 12LL << 8LL;
    QTest::newRow("Home") << 13LL << QKeySequence(Qt::Key_Home) << 11LL << 11LL;
    QTest::newRow("Shift+End") << 1LL << QKeySequence(Qt::SHIFT | Qt::Key_End) << 1LL << 5LL;
    QTest::newRow("Ctrl+End") << 1LL << QKeySequence(Qt::CTRL | Qt::Key_End) << 15LL << 15LL;
    QTest::newRow("Ctrl+Shift+Home")
        << 8LL << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Home) << 8LL << 0LL;
    QTest::newRow("Ctrl+Right to the next word")
        << 0LL << QKeySequence(Qt::CTRL | Qt::Key_Right) << 2LL << 2LL;
    QTest::newRow("Ctrl+A selects all") << 8LL << QKeySequence(Qt::CTRL | Qt::Key_A) << 0LL << 15LL;
    QTest::newRow("typing changes nothing") << 3LL << QKeySequence(Qt::Key_X) << 3LL << 3LL;
  }
  void keysMoveAndSelect() {
    QFETCH(qint64, from);
    QFETCH(QKeySequence, keys);
    QFETCH(qint64, anchor);
    QFETCH(qint64, caret);
    OutputPane pane;
    pane.setText(QStringLiteral("ab cd\r\nef\r\nghij"));
    pane.show();
    pane.editor()->setFocus();
    pane.setSelStart(from);
    QTest::keySequence(pane.editor(), keys);
    QCOMPARE(pane.editor()->anchor(), anchor);
    QCOMPARE(pane.editor()->caret(), caret);
    QCOMPARE(pane.text(), QStringLiteral("ab cd\r\nef\r\nghij"));
  }

  // Ctrl+C in the view puts the selection on the clipboard with CR LF.
  void copyKeepsCrLf() {
    OutputPane pane;
    pane.setText(QStringLiteral("one\r\ntwo\r\nthree"));
    pane.show();
    pane.setSelStart(1);
    pane.setSelLength(9);
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    QTest::keyClick(pane.editor(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("ne\r\ntwo\r\n"));
  }

  // Output streams in while the reader scrolls back: the view stays where
  // the reader put it until it is back at the end (by the bar or Ctrl+End),
  // then follows again.
  void scrollBackWhileOutputStreams_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("wheel") << "wheel";
    QTest::newRow("Ctrl+Home") << "ctrl+home";
    QTest::newRow("Page Up") << "pageup";
    QTest::newRow("scroll bar") << "bar";
  }
  void scrollBackWhileOutputStreams() {
    QFETCH(QString, how);
    ShownPane p(300);
    OutputView* view = p.view();
    QScrollBar* bar = view->verticalScrollBar();
    // The reader at the end, as while a run streams.
    QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
    p.pane.appendAtEnd(replyLine(300));
    QCOMPARE(bar->value(), bar->maximum());
    QVERIFY(view->isFollowing());
    if (how == QLatin1String("wheel")) {
      const QPoint at = view->viewport()->rect().center();
      QWheelEvent wheel(at, view->viewport()->mapToGlobal(at), QPoint(), QPoint(0, 360),
                        Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
      QApplication::sendEvent(view->viewport(), &wheel);
    } else if (how == QLatin1String("ctrl+home")) {
      QTest::keyClick(view, Qt::Key_Home, Qt::ControlModifier);
    } else if (how == QLatin1String("pageup")) {
      QTest::keyClick(view, Qt::Key_PageUp);
    } else {
      bar->setValue(bar->maximum() / 2);
    }
    const int place = bar->value();
    QVERIFY2(place < bar->maximum(), qPrintable(QString::number(place)));
    QVERIFY(!view->isFollowing());
    const qint64 caret = view->caret();
    for (int i = 0; i < 20; ++i) p.pane.appendAtEnd(replyLine(301 + i));
    QCOMPARE(bar->value(), place);
    QCOMPARE(view->caret(), caret);
    // A selection made up there (a click on a line in view, then
    // Shift+Down) stays too.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));
    QCOMPARE(bar->value(), place);
    QTest::keyClick(view, Qt::Key_Down, Qt::ShiftModifier);
    const QString selected = p.pane.selText();
    QVERIFY(!selected.isEmpty());
    p.pane.appendAtEnd(replyLine(321));
    QCOMPARE(p.pane.selText(), selected);
    QCOMPARE(bar->value(), place);

    // Back at the end by the bar: following again (the selection stays).
    bar->setValue(bar->maximum());
    p.pane.appendAtEnd(replyLine(322));
    QCOMPARE(bar->value(), bar->maximum());
    QCOMPARE(p.pane.selText(), selected);
    // Ctrl+End: the caret at the end, followed.
    bar->setValue(0);
    QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
    p.pane.appendAtEnd(replyLine(323));
    QCOMPARE(bar->value(), bar->maximum());
    QCOMPARE(view->caret(), p.pane.textLength());
  }

  // A drag selects the lines under the pointer though lines arrive while
  // the button is held: the view does not move under it.
  void dragWhileLinesArrive() {
    ShownPane p(300);
    OutputView* view = p.view();
    QScrollBar* bar = view->verticalScrollBar();
    QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
    const qint64 top = bar->value();
    const int row = view->fontMetrics().height();
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, QPoint(2, 6));
    for (int i = 0; i < 10; ++i) p.pane.appendAtEnd(replyLine(300 + i));
    QTest::mouseMove(view->viewport(), QPoint(2, 6 + 2 * row));
    for (int i = 0; i < 10; ++i) p.pane.appendAtEnd(replyLine(310 + i));
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, QPoint(2, 6 + 2 * row));
    QCOMPARE(bar->value(), top);
    QCOMPARE(p.pane.selText(), replyLine(int(top)) + replyLine(int(top + 1)));
  }

  // A million lines: the view follows the end, the mouse selects what is
  // on screen, the keyboard reaches both ends, and Select All + Copy hand
  // over the whole text.
  void millionLines() {
    ShownPane p(1'000'000);
    OutputView* view = p.view();
    const LineStore& store = view->store();
    QCOMPARE(store.lineCount(), qint64(1'000'001));
    QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(p.pane.selStart(), p.pane.textLength());
    QCOMPARE(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());
    const qint64 top = view->verticalScrollBar()->value();
    QVERIFY(top > 999'000);

    // A click on the top line's first characters, a drag two lines down.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(2, 6));
    QCOMPARE(p.pane.selStart(), store.lineStart(top));
    const int row = view->fontMetrics().height();
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, QPoint(2, 6));
    QTest::mouseMove(view->viewport(), QPoint(2, 6 + 2 * row));
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, QPoint(2, 6 + 2 * row));
    QCOMPARE(p.pane.selText(), replyLine(int(top)) + replyLine(int(top + 1)));
    // Shift+click extends from the same anchor.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ShiftModifier, QPoint(2, 6 + row));
    QCOMPARE(p.pane.selText(), replyLine(int(top)));
    // A double click selects the word under the pointer.
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, QPoint(12, 6));
    QCOMPARE(p.pane.selText(), QStringLiteral("Reply"));

    QTest::keyClick(view, Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(p.pane.selStart(), qint64(0));
    QCOMPARE(view->verticalScrollBar()->value(), 0);
    QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(p.pane.selLength(), p.pane.textLength());
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    const QString copied = QGuiApplication::clipboard()->text();
    QCOMPARE(qint64(copied.size()), p.pane.textLength());
    QVERIFY(copied.startsWith(replyLine(0) + replyLine(1)));
    QVERIFY(copied.endsWith(replyLine(999'999)));

    // Output arriving keeps the selection.
    p.pane.appendAtEnd(replyLine(7));
    QCOMPARE(p.pane.selLength(), p.pane.textLength() - replyLine(7).size());
  }

  // What a screen reader gets: the text, the caret and the selection in
  // the pane's positions, and a selection it sets is the user's.
  void accessibleText() {
    OutputPane pane;
    pane.setText(QStringLiteral("one\r\ntwo\r\nthree"));
    pane.show();
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(pane.editor());
    QVERIFY(a);
    QCOMPARE(a->role(), QAccessible::EditableText);
    QVERIFY(a->state().readOnly);
    QAccessibleTextInterface* t = a->textInterface();
    QVERIFY(t);
    QCOMPARE(t->characterCount(), 15);
    QCOMPARE(t->text(0, t->characterCount()), pane.text());
    QCOMPARE(a->text(QAccessible::Value), pane.text());
    pane.setSelStart(5);
    pane.setSelLength(3);
    QCOMPARE(t->cursorPosition(), 8);
    QCOMPARE(t->selectionCount(), 1);
    int start = -1;
    int end = -1;
    t->selection(0, &start, &end);
    QCOMPARE(start, 5);
    QCOMPARE(end, 8);
    t->setSelection(0, 10, 15);
    QCOMPARE(pane.selText(), QStringLiteral("three"));
    t->setCursorPosition(3);
    QCOMPARE(pane.selStart(), qint64(3));
    QCOMPARE(t->selectionCount(), 0);
  }
};

QTEST_MAIN(TestOutputView)
#include "tst_outputview.moc"
