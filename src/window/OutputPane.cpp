#include "window/OutputPane.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

namespace sonarello {

namespace {

// CR LF, a lone CR and a lone LF each become one "\n", which the editor
// stores as a block break.
QString toBlocks(const QString& text) {
  if (!text.contains(QLatin1Char('\r'))) return text;
  QString out = text;
  out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  out.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return out;
}

// Block breaks as the editor reports them (U+2029) back to CR LF.
QString toCrLf(QString text) {
  text.replace(QChar::ParagraphSeparator, QStringLiteral("\r\n"));
  return text;
}

}  // namespace

OutputPane::OutputPane(QWidget* parent) : QWidget(parent), edit_(new QPlainTextEdit(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(edit_);
  setFocusProxy(edit_);

  // Read-only for the user, yet the caret and the selection still work
  // from the mouse and the keyboard.
  edit_->setReadOnly(true);
  edit_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  // Results only grow: an undo history would copy every line for nothing.
  edit_->setUndoRedoEnabled(false);
  edit_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  edit_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  edit_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

QString OutputPane::text() const { return toCrLf(edit_->document()->toRawText()); }

void OutputPane::setText(const QString& text) {
  edit_->setPlainText(toBlocks(text));
  QTextCursor c = edit_->textCursor();
  c.movePosition(QTextCursor::Start);
  edit_->setTextCursor(c);
}

bool OutputPane::isEmpty() const { return edit_->document()->isEmpty(); }

qint64 OutputPane::textLength() const {
  const QTextDocument* doc = edit_->document();
  // characterCount() includes the final block separator; every other
  // separator is one character here and two (CR LF) in the classic text.
  return static_cast<qint64>(doc->characterCount() - 1) + (doc->blockCount() - 1);
}

qint64 OutputPane::toClassic(int qtPos) const {
  const QTextBlock block = edit_->document()->findBlock(qtPos);
  return static_cast<qint64>(qtPos) + (block.isValid() ? block.blockNumber() : 0);
}

int OutputPane::toQt(qint64 classicPos) const {
  const QTextDocument* doc = edit_->document();
  if (classicPos <= 0) return 0;
  // The last block whose classic start is at or before classicPos.
  int lo = 0;
  int hi = doc->blockCount() - 1;
  while (lo < hi) {
    const int mid = lo + (hi - lo + 1) / 2;
    const qint64 start = static_cast<qint64>(doc->findBlockByNumber(mid).position()) + mid;
    if (start <= classicPos) {
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  const QTextBlock block = doc->findBlockByNumber(lo);
  const qint64 blockEnd = block.position() + block.length() - 1;  // before its break
  return static_cast<int>(qMin(classicPos - lo, blockEnd));
}

qint64 OutputPane::selStart() const { return toClassic(edit_->textCursor().selectionStart()); }

void OutputPane::setSelStart(qint64 pos) {
  QTextCursor c = edit_->textCursor();
  c.setPosition(toQt(pos));
  edit_->setTextCursor(c);
}

qint64 OutputPane::selLength() const {
  const QTextCursor c = edit_->textCursor();
  return toClassic(c.selectionEnd()) - toClassic(c.selectionStart());
}

void OutputPane::setSelLength(qint64 len) {
  QTextCursor c = edit_->textCursor();
  const qint64 start = toClassic(c.selectionStart());
  c.setPosition(toQt(start));
  c.setPosition(toQt(start + qMax<qint64>(len, 0)), QTextCursor::KeepAnchor);
  edit_->setTextCursor(c);
}

QString OutputPane::selText() const { return toCrLf(edit_->textCursor().selectedText()); }

void OutputPane::insertAtCaret(const QString& text) {
  QTextCursor c = edit_->textCursor();
  c.insertText(toBlocks(text));
  edit_->setTextCursor(c);
}

void OutputPane::moveCaretToEnd() {
  QTextCursor c = edit_->textCursor();
  if (!c.hasSelection() && c.atEnd()) return;  // already there: spare the editor the work
  c.movePosition(QTextCursor::End);
  edit_->setTextCursor(c);
}

void OutputPane::append(const QString& text) {
  moveCaretToEnd();
  insertAtCaret(text);
}

void OutputPane::appendAtEnd(const QString& text) {
  const QTextCursor user = edit_->textCursor();
  const bool selected = user.hasSelection();
  const int anchor = user.anchor();
  const int position = user.position();

  // A cursor of our own writes the text, so the user's never replaces
  // anything.
  QTextCursor end(edit_->document());
  end.movePosition(QTextCursor::End);
  end.insertText(toBlocks(text));
  if (!selected) {
    edit_->setTextCursor(end);
    return;
  }
  // A selection that reached the end grew with the insertion: put it back.
  QTextCursor now = edit_->textCursor();
  if (now.anchor() == anchor && now.position() == position) return;
  now.setPosition(anchor);
  now.setPosition(position, QTextCursor::KeepAnchor);
  edit_->setTextCursor(now);
}

}  // namespace sonarello
