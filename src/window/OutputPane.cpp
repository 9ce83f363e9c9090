/*
 * Wraps an OutputView in a margin-free layout and forwards the classic text-box calls to it,
 * reading the text and lengths from its LineStore.
 */
#include "window/OutputPane.h"

#include <QVBoxLayout>

namespace sonarello {

OutputPane::OutputPane(QWidget* parent) : QWidget(parent), view_(new OutputView(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view_);
  // Focus given to the pane passes on to the view.
  setFocusProxy(view_);
}

QString OutputPane::text() const { return view_->store().text(); }

void OutputPane::setText(const QString& text) { view_->setText(text); }

bool OutputPane::isEmpty() const { return view_->store().isEmpty(); }

qint64 OutputPane::textLength() const { return view_->store().length(); }

qint64 OutputPane::selStart() const { return view_->selectionStart(); }

// The view clamps pos through its store, so a position past the end lands at the end.
void OutputPane::setSelStart(qint64 pos) { view_->setSelection(pos, pos); }

qint64 OutputPane::selLength() const { return view_->selectionEnd() - view_->selectionStart(); }

void OutputPane::setSelLength(qint64 len) {
  const qint64 start = view_->selectionStart();
  // A negative length selects nothing; the view cuts the end at the text's length.
  view_->setSelection(start, start + qMax<qint64>(len, 0));
}

QString OutputPane::selText() const { return view_->selectedText(); }

void OutputPane::insertAtCaret(const QString& text) { view_->insertAtCaret(text); }

void OutputPane::moveCaretToEnd() {
  const qint64 end = view_->store().length();
  view_->setSelection(end, end);
}

void OutputPane::append(const QString& text) {
  // Unlike appendAtEnd(), this drops any selection first.
  moveCaretToEnd();
  insertAtCaret(text);
}

void OutputPane::appendAtEnd(const QString& text) { view_->appendAtEnd(text); }

}  // namespace sonarello
