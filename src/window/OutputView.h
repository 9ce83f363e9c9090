#pragma once

#include <QBasicTimer>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QtGlobal>
#include <map>
#include <memory>

#include "window/LineStore.h"

class QTextDocument;
class QTextLayout;

namespace sonarello {

// The output pane's view: a read-only text view over a LineStore that lays
// out and draws only the lines on screen, so a pane of a million lines
// costs what its text costs.
//
// It derives from QPlainTextEdit for the interface callers know (the
// textChanged() signal, the read-only flag, palette, scroll bars, Tab
// moving the focus, which keys it claims before shortcuts) but keeps none
// of its text there: the base's document stays empty, and painting, the
// caret, selection, keys, mouse and accessibility are this class's own.
//
// Positions are the store's: a CR LF counts two and the caret never lies
// inside one. The vertical scroll bar counts lines (its value is the top
// line); long lines wrap at the width, laid out only when visible. Output
// appended at the end is drawn at most every kRepaintMs, however fast it
// comes; everything else (the user's moves, setText) is drawn at once.
class OutputView final : public QPlainTextEdit {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(OutputView)

 public:
  explicit OutputView(QWidget* parent = nullptr);
  ~OutputView() override;

  const LineStore& store() const { return store_; }

  // Replaces the text; caret at the start.
  void setText(QStringView text);
  // Appends text at the end. While the view is following (isFollowing())
  // it scrolls to the new end and a caret without a selection goes there;
  // scrolled away, the view, the caret and any selection stay put.
  void appendAtEnd(QStringView text);
  // The view shows the end of the text (its scroll bar at the end) and no
  // drag is selecting: new output is followed. Scrolling back to the end,
  // or Ctrl+End, makes it follow again.
  bool isFollowing() const;
  // Replaces the selection (or inserts at the caret); caret after it.
  void insertAtCaret(QStringView text);

  qint64 anchor() const { return anchor_; }
  qint64 caret() const { return caret_; }
  qint64 selectionStart() const { return qMin(anchor_, caret_); }
  qint64 selectionEnd() const { return qMax(anchor_, caret_); }
  bool hasSelection() const { return anchor_ != caret_; }
  // Both ends snap to the text (see LineStore::place()); the view scrolls
  // to the caret.
  void setSelection(qint64 anchor, qint64 caret);
  QString selectedText() const;

  void selectAll();
  // The selection on the clipboard, CR LF breaks.
  void copy();

  // The caret and selection as a QTextCursor, for code written against a
  // text edit: positions count a break as one, over a document holding a
  // copy of the text made on the call (costs the whole text).
  QTextCursor textCursor() const;
  void setTextCursor(const QTextCursor& cursor);

 protected:
  bool event(QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void changeEvent(QEvent* e) override;
  void scrollContentsBy(int dx, int dy) override;
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;
  void inputMethodEvent(QInputMethodEvent* e) override;
  void timerEvent(QTimerEvent* e) override;

 private:
  friend class OutputViewAccessible;

  // A line's layout at the current width and font, cached while visible.
  QTextLayout* layoutOf(qint64 line) const;
  void dropLayouts();
  void forgetLayouts(qint64 keepFrom, qint64 keepTo) const;
  qreal lineHeight(qint64 line) const;
  qreal textWidth() const;
  // Scroll range from the line count and the lines that fit at the bottom.
  void updateScrollBar();
  void scrollToLine(qint64 line);
  // The viewport's repaint: at once, or gathered while output arrives.
  void updateView();
  void ensureVisible(qint64 pos);
  void textChangedHere(qint64 changedFrom);
  void selectionChangedHere();
  // The position under a point of the viewport.
  qint64 hitTest(const QPoint& p) const;
  // Moves the caret (and the anchor unless extending).
  void moveTo(qint64 pos, bool extend);
  qint64 wordBoundary(qint64 pos, bool forward) const;
  qint64 verticalMove(qint64 pos, int rows) const;

  LineStore store_;
  qint64 anchor_ = 0;
  qint64 caret_ = 0;
  mutable std::map<qint64, std::unique_ptr<QTextLayout>> layouts_;
  mutable std::unique_ptr<QTextDocument> cursorDocument_;
  qint64 dragAnchor_ = -1;
  int autoScrollTimer_ = 0;
  QBasicTimer repaintTimer_;
  bool outputArriving_ = false;
  int autoScrollStep_ = 0;
  static constexpr qreal kMargin = 4;      // the editor's document margin
  static constexpr qint64 kKeptTail = 64;  // last lines whose layouts stay
  static constexpr int kRepaintMs = 40;    // as often as the live strip redraws
};

}  // namespace sonarello
