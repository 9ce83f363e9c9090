#pragma once

#include <QString>
#include <QWidget>
#include <QtGlobal>

// Complete here: callers use the view through editor() as a QPlainTextEdit.
#include "window/OutputView.h"

namespace sonarello {

// The results pane: a read-only multi-line text box with the classic
// text-box model that the ping and trace code is written against. Its text
// uses CR LF line breaks, and every position and length counts a CR LF as
// two characters. The caret and the selection are the user's visible ones.
//
// Inside, the text lives in a LineStore (lines in compact chunks, a
// classic position found by binary search) shown by an OutputView that
// lays out only the lines on screen; CR LF, a lone CR and a lone LF all
// become one break on the way in. Nothing is ever dropped: a week's run
// stays whole for Save As, Copy and Print. Appending costs the text
// appended however long the pane already is; a position's conversion is
// logarithmic; text() and selText() cost what they return; inserting
// before the end costs the text after the caret.
//
// Runs and traces write through appendAtEnd(): their text always lands at
// the end, and what the user selected meanwhile stays selected.
class OutputPane final : public QWidget {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(OutputPane)

 public:
  explicit OutputPane(QWidget* parent = nullptr);

  // The whole text with CR LF breaks (a copy: for readers such as Save As
  // and Print, not for writers).
  QString text() const;
  // Replaces the text; the caret goes to position 0 with no selection.
  void setText(const QString& text);
  void clear() { setText(QString()); }
  bool isEmpty() const;
  // Length of text(), counted without building it.
  qint64 textLength() const;

  // Start of the selection (the caret when nothing is selected).
  qint64 selStart() const;
  // Puts the caret at pos with no selection; a position past the end lands
  // at the end. A position between a CR and its LF lands before the CR.
  void setSelStart(qint64 pos);
  qint64 selLength() const;
  // Selects len characters from selStart(), cut at the end of the text.
  void setSelLength(qint64 len);
  // The selected text with CR LF breaks.
  QString selText() const;

  // Replaces the selection (or inserts at the caret) with text; the caret
  // ends after the inserted text.
  void insertAtCaret(const QString& text);
  // Caret to the end of the text, no selection.
  void moveCaretToEnd();
  // Caret to the end, then insert there.
  void append(const QString& text);
  // Inserts text at the end of the pane whatever the user did to the caret
  // or the selection. A selection stays exactly as it was (also when it
  // reached the end); a caret without one moves to the end, so the view
  // follows the output.
  void appendAtEnd(const QString& text);

  // The view inside, for focus, palette and the edit commands.
  OutputView* editor() const { return view_; }

 private:
  OutputView* view_;
};

}  // namespace sonarello
