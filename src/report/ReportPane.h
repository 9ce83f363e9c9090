#pragma once

#include <QString>
#include <functional>

namespace sonarello::report {

// The results pane as a report sees it: the classic text-box model that
// the window's ping and trace code writes through (set the whole text, move
// the caret to the end, insert at the caret), with no widget behind it.
//
// Inserting at the caret never changes the text before the caret, so that
// text is final: it is handed to the sink as soon as the caret has passed
// it, and only the text after the caret is held back. Right after
// setText() the caret is at 0 and the whole new text waits; a later insert
// may still land in front of it, as it would in the pane. The sink thus
// receives, in order, exactly the text the pane would hold; memory stays
// bounded by the text after the caret, however long a run lasts.
class ReportPane {
 public:
  using Sink = std::function<void(const QString& text)>;

  explicit ReportPane(Sink sink) : sink_(std::move(sink)) {}
  ReportPane(const ReportPane&) = delete;
  ReportPane& operator=(const ReportPane&) = delete;

  // Replaces the text that is still held (nothing passed on can be taken
  // back) and puts the caret at its start.
  void setText(const QString& text);
  void clear() { setText(QString()); }
  void moveCaretToEnd();
  // Inserts at the caret; the caret ends after the inserted text.
  void insertAtCaret(const QString& text);
  // Hands on whatever is still held (at the end of a run).
  void finish();

 private:
  void release();

  Sink sink_;
  QString held_;         // text after the last release point
  qsizetype caret_ = 0;  // within held_
};

}  // namespace sonarello::report
