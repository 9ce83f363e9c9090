/*
 * Holds the pane text after the caret and hands everything before it to the sink whenever the
 * caret moves.
 */
#include "report/ReportPane.h"

namespace sonarello::report {

void ReportPane::setText(const QString& text) {
  held_ = text;
  caret_ = 0;
}

void ReportPane::moveCaretToEnd() {
  caret_ = held_.size();
  release();
}

void ReportPane::insertAtCaret(const QString& text) {
  held_.insert(caret_, text);
  caret_ += text.size();
  release();
}

void ReportPane::finish() {
  caret_ = held_.size();
  release();
}

void ReportPane::release() {
  // With held_ "abc" and the caret at 2, the sink gets "ab" and "c" stays held.
  if (caret_ == 0) return;
  if (sink_) sink_(held_.left(caret_));
  held_.remove(0, caret_);
  caret_ = 0;
}

}  // namespace sonarello::report
