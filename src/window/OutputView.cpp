/*
 * Shows a LineStore in a QPlainTextEdit subclass that paints and hit-tests the text itself, using
 * the base for its scroll area, focus and key routing. Each store line gets a QTextLayout wrapped
 * to the viewport width, built on demand by layoutOf() and cached in layouts_, which
 * forgetLayouts() trims to the lines near the view and the last ones. The vertical scroll bar
 * counts store lines, and its value is the top line painted. The selection is two classic
 * positions, anchor_ and caret_; text changes end in textChangedHere() and selection changes in
 * selectionChangedHere(), which repaint and notify screen readers, whose interface
 * OutputViewAccessible maps onto the same positions.
 */
#include "window/OutputView.h"

#include <QAbstractTextDocumentLayout>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QTextLayout>

namespace sonarello {

// What a screen reader reads: the store's text, the caret and the
// selection, in the pane's positions.
class OutputViewAccessible final : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  explicit OutputViewAccessible(OutputView* view)
      : QAccessibleWidget(view, QAccessible::EditableText) {}

  // Hands out the text interface from this same object, so screen readers reach the methods below.
  void* interface_cast(QAccessible::InterfaceType t) override {
    if (t == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.readOnly = true;
    s.multiLine = true;
    s.selectableText = true;
    return s;
  }
  QString text(QAccessible::Text t) const override {
    // Builds the whole store text with CR LF breaks on each call.
    if (t == QAccessible::Value) return view()->store().text();
    return QAccessibleWidget::text(t);
  }

  void selection(int selectionIndex, int* startOffset, int* endOffset) const override {
    *startOffset = *endOffset = 0;
    if (selectionIndex != 0 || !view()->hasSelection()) return;
    *startOffset = clamp(view()->selectionStart());
    *endOffset = clamp(view()->selectionEnd());
  }
  int selectionCount() const override { return view()->hasSelection() ? 1 : 0; }
  void addSelection(int startOffset, int endOffset) override {
    view()->setSelection(startOffset, endOffset);
  }
  void removeSelection(int selectionIndex) override {
    if (selectionIndex == 0) view()->setSelection(view()->caret(), view()->caret());
  }
  void setSelection(int selectionIndex, int startOffset, int endOffset) override {
    if (selectionIndex == 0) view()->setSelection(startOffset, endOffset);
  }
  int cursorPosition() const override { return clamp(view()->caret()); }
  void setCursorPosition(int position) override { view()->setSelection(position, position); }
  QString text(int startOffset, int endOffset) const override {
    const LineStore& s = view()->store();
    // Offsets go through place(), so an offset past the end lands at the end and one inside a CR
    // LF lands before the CR.
    return s.text(s.place(startOffset), s.place(endOffset));
  }
  int characterCount() const override { return clamp(view()->store().length()); }
  QRect characterRect(int offset) const override {
    OutputView* v = view();
    const LineStore::Place p = v->store().place(offset);
    const qint64 top = v->verticalScrollBar()->value();
    // A character above the top line, or one whose line starts below the viewport, has no
    // rectangle on screen.
    if (p.line < top) return {};
    qreal y = OutputView::kMargin;
    for (qint64 line = top; line < p.line; ++line) {
      y += v->lineHeight(line);
      if (y > v->viewport()->height()) return {};
    }
    const QTextLayout* layout = v->layoutOf(p.line);
    const QTextLine tl = layout->lineForTextPosition(static_cast<int>(p.column));
    if (!tl.isValid()) return {};
    const int column = static_cast<int>(p.column);
    const qreal x = tl.cursorToX(column);
    // A character's width runs to the next cursor position; at the end of a visual line, where
    // none follows, it is one pixel.
    const qreal next = column < tl.textStart() + tl.textLength() ? tl.cursorToX(column + 1) : x + 1;
    const QRectF r(OutputView::kMargin + x, y + tl.y(), next - x, tl.height());
    // Screen readers take global coordinates, so the rectangle's corner is mapped from the
    // viewport.
    return QRect(v->viewport()->mapToGlobal(r.topLeft().toPoint()), r.size().toSize());
  }
  int offsetAtPoint(const QPoint& point) const override {
    return clamp(view()->hitTest(view()->viewport()->mapFromGlobal(point)));
  }
  void scrollToSubstring(int startIndex, int /*endIndex*/) override {
    view()->ensureVisible(startIndex);
  }
  QString attributes(int offset, int* startOffset, int* endOffset) const override {
    *startOffset = *endOffset = offset;
    return {};
  }

 private:
  OutputView* view() const { return static_cast<OutputView*>(object()); }
  // The interface speaks int offsets; positions past INT_MAX report as INT_MAX.
  static int clamp(qint64 v) { return static_cast<int>(qMin<qint64>(v, INT_MAX)); }
};

namespace {

QAccessibleInterface* accessibleFor(const QString& key, QObject* object) {
  // The key is the class name Qt asks for; any other object gets nullptr, so other factories and
  // the defaults serve it.
  if (key == QLatin1String("sonarello::OutputView") && object && object->isWidgetType()) {
    return new OutputViewAccessible(static_cast<OutputView*>(object));
  }
  return nullptr;
}

// Text with CR LF (or lone CR, lone LF) breaks as a document's plain text.
QString withLf(QString text) {
  // CR LF goes first so that it becomes one LF, then each lone CR does: "a\r\nb\rc" gives
  // "a\nb\nc".
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return text;
}

}  // namespace

OutputView::OutputView(QWidget* parent) : QPlainTextEdit(parent) {
  static const bool factoryInstalled = [] {
    QAccessible::installFactory(accessibleFor);
    return true;
  }();
  Q_UNUSED(factoryInstalled);

  // Read-only for the user, yet the caret and the selection still work
  // from the mouse and the keyboard; the base's flags also decide which
  // keys this view claims before any shortcut.
  setReadOnly(true);
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  setUndoRedoEnabled(false);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The base would page its own (empty) document on scroll bar clicks.
  QObject::disconnect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this, nullptr);
  // One step is one store line, since the bar's value is the top line's number.
  verticalScrollBar()->setSingleStep(1);
  updateScrollBar();
}

OutputView::~OutputView() = default;

// ---- text ----

void OutputView::setText(QStringView text) {
  store_.clear();
  store_.append(text);
  anchor_ = caret_ = 0;
  textChangedHere(0);
  verticalScrollBar()->setValue(0);
  if (QAccessible::isActive()) {
    // Screen readers hear the whole new text as inserted at offset 0.
    QAccessibleTextUpdateEvent ev(this, 0, QString(), store_.text());
    QAccessible::updateAccessibility(&ev);
  }
}

bool OutputView::isFollowing() const {
  // By the scroll position, not the caret: a reader who scrolled back (by
  // the wheel, the bar or Ctrl+Home) keeps the place, and a drag in
  // progress keeps the lines under the pointer.
  // Unseen, there is no place to keep: the end is followed.
  if (!isVisible()) return true;
  const QScrollBar* bar = verticalScrollBar();
  // dragAnchor_ is -1 whenever no mouse drag is under way.
  return bar->value() >= bar->maximum() && dragAnchor_ < 0;
}

void OutputView::appendAtEnd(QStringView text) {
  if (text.isEmpty()) return;
  // Read before appending, since the new lines raise the bar's maximum.
  const bool following = isFollowing();
  const qint64 from = store_.length();
  store_.append(text);
  // The caret follows only when the view follows and nothing is selected; a selection keeps both
  // of its ends.
  if (following && !hasSelection()) anchor_ = caret_ = store_.length();
  // Output may stream faster than anyone reads: its repaints (and the
  // scrolling that follows it) are gathered, at most one each kRepaintMs.
  outputArriving_ = true;
  // Layouts from the old end's line on are dropped, since that line may have grown.
  textChangedHere(from);
  if (QAccessible::isActive()) {
    // The inserted text is reported with CR LF breaks, as the store gives it.
    QAccessibleTextInsertEvent ev(this, static_cast<int>(qMin<qint64>(from, INT_MAX)),
                                  store_.text(store_.place(from), store_.end()));
    QAccessible::updateAccessibility(&ev);
  }
  if (following) scrollToLine(verticalScrollBar()->maximum());
  outputArriving_ = false;
}

void OutputView::insertAtCaret(QStringView text) {
  const qint64 start = selectionStart();
  const qint64 removed = selectionEnd() - start;
  if (text.isEmpty() && removed == 0) return;
  const qint64 before = store_.length();
  store_.replace(store_.place(start), store_.place(selectionEnd()), text);
  // The inserted length is the change in length plus what was removed: replacing 3 selected
  // characters with "ab\n" adds 4 (a break counts 2), so the caret ends at start + 1 + 3.
  anchor_ = caret_ = start + (store_.length() - before + removed);
  textChangedHere(start);
  if (QAccessible::isActive()) {
    QAccessibleTextUpdateEvent ev(this, static_cast<int>(qMin<qint64>(start, INT_MAX)), QString(),
                                  store_.text(store_.place(start), store_.place(caret_)));
    QAccessible::updateAccessibility(&ev);
  }
  ensureVisible(caret_);
}

void OutputView::textChangedHere(qint64 changedFrom) {
  // Layouts of the lines from the change on are stale.
  layouts_.erase(layouts_.lower_bound(store_.place(changedFrom).line), layouts_.end());
  updateScrollBar();
  updateView();
  Q_EMIT textChanged();
}

// ---- caret and selection ----

void OutputView::setSelection(qint64 anchor, qint64 caret) {
  // The round trip through place() snaps a position past the end to the end, and one inside a CR
  // LF to before the CR.
  const qint64 a = store_.position(store_.place(anchor));
  const qint64 c = store_.position(store_.place(caret));
  // Repaints and notifies only on a change, yet the caret is scrolled into view either way.
  if (a != anchor_ || c != caret_) {
    anchor_ = a;
    caret_ = c;
    selectionChangedHere();
  }
  // As the editor did on every cursor it was given: the caret comes into view.
  ensureVisible(caret_);
}

void OutputView::selectionChangedHere() {
  viewport()->update();
  if (QAccessible::isActive()) {
    // The caret event goes first, then the selection range; both clamp to INT_MAX.
    QAccessibleTextCursorEvent cursor(this, static_cast<int>(qMin<qint64>(caret_, INT_MAX)));
    QAccessible::updateAccessibility(&cursor);
    QAccessibleTextSelectionEvent sel(this,
                                      static_cast<int>(qMin<qint64>(selectionStart(), INT_MAX)),
                                      static_cast<int>(qMin<qint64>(selectionEnd(), INT_MAX)));
    QAccessible::updateAccessibility(&sel);
  }
}

QString OutputView::selectedText() const {
  return store_.text(store_.place(selectionStart()), store_.place(selectionEnd()));
}

void OutputView::selectAll() {
  // The caret ends at the end, as the editor's Select All leaves it.
  setSelection(0, store_.length());
}

void OutputView::copy() {
  if (!hasSelection()) return;
  if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(selectedText());
}

// Extending keeps the anchor and moves only the caret; otherwise both go to pos.
void OutputView::moveTo(qint64 pos, bool extend) { setSelection(extend ? anchor_ : pos, pos); }

QTextCursor OutputView::textCursor() const {
  if (!cursorDocument_) cursorDocument_ = std::make_unique<QTextDocument>();
  // The document is rebuilt from the whole store on every call, with LF breaks.
  cursorDocument_->setPlainText(withLf(store_.text()));
  const auto editorPos = [this](qint64 classic) {
    return static_cast<int>(classic - store_.place(classic).line);
  };
  QTextCursor c(cursorDocument_.get());
  c.setPosition(editorPos(anchor_));
  c.setPosition(editorPos(caret_), QTextCursor::KeepAnchor);
  return c;
}

void OutputView::setTextCursor(const QTextCursor& cursor) {
  const QTextDocument* doc = cursor.document();
  const auto classic = [doc](int pos) {
    const QTextBlock block = doc ? doc->findBlock(pos) : QTextBlock();
    // The reverse: each block before the cursor adds one for the second break character; a cursor
    // without a document is taken as it is.
    return static_cast<qint64>(pos) + (block.isValid() ? block.blockNumber() : 0);
  };
  setSelection(classic(cursor.anchor()), classic(cursor.position()));
}

// ---- layout and scrolling ----

qreal OutputView::textWidth() const { return qMax<qreal>(1, viewport()->width() - 2 * kMargin); }

QTextLayout* OutputView::layoutOf(qint64 line) const {
  auto it = layouts_.find(line);
  if (it != layouts_.end()) return it->second.get();
  auto layout = std::make_unique<QTextLayout>(store_.line(line), font());
  QTextOption option;
  // Words longer than the width are split rather than overflowing.
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout->setTextOption(option);
  layout->setCacheEnabled(true);
  layout->beginLayout();
  qreal y = 0;
  // Visual lines are stacked from y 0, so each layout is relative to its own top.
  for (QTextLine tl = layout->createLine(); tl.isValid(); tl = layout->createLine()) {
    tl.setLineWidth(textWidth());
    tl.setPosition(QPointF(0, y));
    y += tl.height();
  }
  layout->endLayout();
  // The layout stays until a text change, a resize, a font change or forgetLayouts() drops it.
  return layouts_.emplace(line, std::move(layout)).first->second.get();
}

qreal OutputView::lineHeight(qint64 line) const {
  const QTextLayout* layout = layoutOf(line);
  const int n = layout->lineCount();
  // The height is the bottom of the last visual line; a layout with none is 0 high.
  return n == 0 ? 0 : layout->lineAt(n - 1).y() + layout->lineAt(n - 1).height();
}

void OutputView::dropLayouts() { layouts_.clear(); }

void OutputView::forgetLayouts(qint64 keepFrom, qint64 keepTo) const {
  // Kept: the lines from keepFrom to keepTo and the last ones, which the
  // scroll range reads on every append.
  const qint64 tail = store_.lineCount() - kKeptTail;
  const auto at = [this](qint64 line) { return layouts_.lower_bound(line); };
  if (keepTo < tail) layouts_.erase(at(keepTo), at(tail));
  // A keepFrom past the tail still keeps the whole tail.
  layouts_.erase(layouts_.begin(), at(qMin(keepFrom, tail)));
}

void OutputView::updateScrollBar() {
  const qreal room = viewport()->height() - 2 * kMargin;
  const qint64 lines = store_.lineCount();
  // The last lines that fit: the range ends where they fill the view.
  qint64 fit = 0;
  qreal used = 0;
  // Walks up from the last line adding heights until they overflow; the first line counted is kept
  // even when it alone is taller than the view.
  for (qint64 line = lines - 1; line >= 0; --line) {
    used += lineHeight(line);
    if (used > room && fit > 0) break;
    ++fit;
  }
  const qreal row = QFontMetricsF(font()).height();
  QScrollBar* bar = verticalScrollBar();
  bar->setPageStep(qMax(1, static_cast<int>(room / qMax<qreal>(row, 1))));
  bar->setRange(0, static_cast<int>(qMin<qint64>(lines - fit, INT_MAX)));
  const qint64 top = bar->value();
  // Layouts above the top line and beyond two pages below it are released.
  forgetLayouts(top, top + 2 * bar->pageStep());
}

void OutputView::scrollToLine(qint64 line) {
  verticalScrollBar()->setValue(static_cast<int>(qMin<qint64>(line, INT_MAX)));
}

void OutputView::ensureVisible(qint64 pos) {
  const qint64 line = store_.place(pos).line;
  const qint64 top = verticalScrollBar()->value();
  if (line < top) {
    scrollToLine(line);
    return;
  }
  const qreal room = viewport()->height() - 2 * kMargin;
  // Each line is at least one row high, so only a line within a view's rows of the top is summed;
  // a farther one is known to be off screen without any layout.
  const qreal row = qMax<qreal>(QFontMetricsF(font()).height(), 1);
  // Each line takes a row at least: far below the view needs no layout.
  if ((line - top) * row < room) {
    qreal used = 0;
    for (qint64 l = top; l <= line; ++l) used += lineHeight(l);
    if (used <= room) return;
  }
  // The line at the bottom: the top where the lines up to it fill the view.
  qint64 first = line;
  // Walks up from the line while the line above still fits, giving the top that puts the line at
  // the bottom.
  qreal used = lineHeight(line);
  while (first > 0 && used + lineHeight(first - 1) <= room) used += lineHeight(--first);
  scrollToLine(first);
}

// The bar's value is the top line, not a pixel offset, so a scroll is only a repaint.
void OutputView::scrollContentsBy(int /*dx*/, int /*dy*/) { updateView(); }

void OutputView::updateView() {
  if (!outputArriving_) {
    // A direct repaint covers any gathered one, so the pending timer is stopped.
    repaintTimer_.stop();
    viewport()->update();
  } else if (!repaintTimer_.isActive()) {
    // While output arrives, repaints wait for the timer, which timerEvent() turns into one update.
    repaintTimer_.start(kRepaintMs, this);
  }
}

void OutputView::resizeEvent(QResizeEvent* e) {
  // Not the base's: it would size the scroll bar for its empty document.
  QAbstractScrollArea::resizeEvent(e);
  // A new width changes every line's wrapping, so all layouts go.
  dropLayouts();
  // Measured before updateScrollBar() moves the maximum.
  const bool following = isFollowing();
  updateScrollBar();
  if (following) scrollToLine(verticalScrollBar()->maximum());
}

void OutputView::showEvent(QShowEvent* e) {
  QAbstractScrollArea::showEvent(e);
  updateScrollBar();
}

void OutputView::changeEvent(QEvent* e) {
  QAbstractScrollArea::changeEvent(e);
  if (e->type() == QEvent::FontChange || e->type() == QEvent::ApplicationFontChange) {
    // A new font changes every layout and every line height.
    dropLayouts();
    updateScrollBar();
  }
  viewport()->update();
}

bool OutputView::event(QEvent* e) {
  // The base would move its own caret before a menu from the keyboard.
  if (e->type() == QEvent::ContextMenu) return QAbstractScrollArea::event(e);
  return QPlainTextEdit::event(e);
}

// ---- painting ----

void OutputView::paintEvent(QPaintEvent* /*e*/) {
  QPainter p(viewport());
  const QPalette::ColorGroup group = hasFocus() ? QPalette::Active : QPalette::Inactive;
  QTextCharFormat selected;
  selected.setBackground(palette().brush(group, QPalette::Highlight));
  selected.setForeground(palette().brush(group, QPalette::HighlightedText));
  const qint64 selStart = selectionStart();
  const qint64 selEnd = selectionEnd();
  const qint64 top = verticalScrollBar()->value();
  const qint64 lines = store_.lineCount();
  const qreal bottom = viewport()->height();
  p.setPen(palette().color(QPalette::Text));
  qreal y = kMargin;
  qint64 line = top;
  for (; line < lines && y < bottom; ++line) {
    QTextLayout* layout = layoutOf(line);
    const qint64 start = store_.lineStart(line);
    const qint64 length = store_.lineLength(line);
    QList<QTextLayout::FormatRange> ranges;
    // The selection's overlap with the line's characters becomes a format range, and a selection
    // running past the line's end also covers its CR LF, drawn after the line as a space-wide
    // block: line "ab" at 0 with a selection from 1 to 4 highlights "b" and the block.
    if (selStart < start + length && selEnd > start) {
      const qint64 from = qMax(selStart, start) - start;
      const qint64 to = qMin(selEnd, start + length) - start;
      ranges.append({static_cast<int>(from), static_cast<int>(to - from), selected});
    }
    const QPointF at(kMargin, y);
    layout->draw(&p, at, ranges);
    // A selected break shows as a space's width after the line.
    if (selStart <= start + length && selEnd > start + length && layout->lineCount() > 0) {
      const QTextLine last = layout->lineAt(layout->lineCount() - 1);
      const qreal width = QFontMetricsF(font()).horizontalAdvance(QLatin1Char(' '));
      p.fillRect(QRectF(at.x() + last.naturalTextWidth(), at.y() + last.y(), width, last.height()),
                 selected.background());
    }
    // The caret is drawn only with focus, on the line whose range, its end included, holds it.
    if (hasFocus() && caret_ >= start && caret_ <= start + length) {
      layout->drawCursor(&p, at, static_cast<int>(caret_ - start), 1);
    }
    y += lineHeight(line);
  }
  // Layouts outside the painted lines are released, keeping the last ones.
  forgetLayouts(top, line);
}

// ---- mouse ----

qint64 OutputView::hitTest(const QPoint& point) const {
  const qint64 lines = store_.lineCount();
  qint64 line = verticalScrollBar()->value();
  qreal y = kMargin;
  // A point above the first margin lands at the start of the top line.
  if (point.y() < y) return store_.lineStart(line);
  for (; line < lines; ++line) {
    const qreal h = lineHeight(line);
    if (point.y() < y + h || line == lines - 1) break;
    y += h;
  }
  const QTextLayout* layout = layoutOf(line);
  QTextLine hit;
  for (int i = 0; i < layout->lineCount(); ++i) {
    hit = layout->lineAt(i);
    // Within the line, this finds the visual row under the point, or the last row when the point
    // is below all of them.
    if (point.y() < y + hit.y() + hit.height()) break;
  }
  const qint64 column = hit.isValid() ? hit.xToCursor(point.x() - kMargin) : 0;
  // xToCursor gives a column within the store line, which lineStart() turns into a classic
  // position.
  return store_.lineStart(line) + column;
}

void OutputView::mousePressEvent(QMouseEvent* e) {
  // Other buttons neither move the caret nor start a drag, so a right click keeps the selection
  // for the context menu.
  if (e->button() != Qt::LeftButton) {
    e->accept();
    return;
  }
  const qint64 pos = hitTest(e->position().toPoint());
  moveTo(pos, e->modifiers() & Qt::ShiftModifier);
  // Records the anchor for mouseMoveEvent() and makes isFollowing() false while the button is
  // down.
  dragAnchor_ = anchor_;
  e->accept();
}

void OutputView::mouseMoveEvent(QMouseEvent* e) {
  if (dragAnchor_ < 0 || !(e->buttons() & Qt::LeftButton)) return;
  const QPoint at = e->position().toPoint();
  // Beyond the top or the bottom the view scrolls while the button is held.
  autoScrollStep_ = at.y() < 0 ? -1 : (at.y() > viewport()->height() ? 1 : 0);
  // Above the viewport the step is -1 line, below it +1, inside it 0; a 50 ms timer applies the
  // step while it is nonzero.
  if (autoScrollStep_ != 0 && autoScrollTimer_ == 0) autoScrollTimer_ = startTimer(50);
  if (autoScrollStep_ == 0 && autoScrollTimer_ != 0) {
    killTimer(autoScrollTimer_);
    autoScrollTimer_ = 0;
  }
  setSelection(dragAnchor_, hitTest(at));
}

void OutputView::timerEvent(QTimerEvent* e) {
  // repaintTimer_ is stopped on each firing, so it gives one repaint per gathered batch.
  if (e->timerId() == repaintTimer_.timerId()) {
    repaintTimer_.stop();
    viewport()->update();
    return;
  }
  if (e->timerId() != autoScrollTimer_) {
    QPlainTextEdit::timerEvent(e);
    return;
  }
  QScrollBar* bar = verticalScrollBar();
  bar->setValue(bar->value() + autoScrollStep_);
  // The timer has no event position, so the pointer's current place extends the selection as the
  // view scrolls.
  const QPoint at = viewport()->mapFromGlobal(QCursor::pos());
  setSelection(dragAnchor_, hitTest(at));
}

void OutputView::mouseReleaseEvent(QMouseEvent* e) {
  if (autoScrollTimer_ != 0) {
    killTimer(autoScrollTimer_);
    autoScrollTimer_ = 0;
  }
  // Only a press that started a drag puts its selection in the selection buffer;
  // supportsSelection() is false where the desktop has none.
  if (dragAnchor_ >= 0 && hasSelection()) {
    // The desktop's selection buffer, where there is one, as text views do.
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard && clipboard->supportsSelection()) {
      clipboard->setText(selectedText(), QClipboard::Selection);
    }
  }
  dragAnchor_ = -1;
  e->accept();
}

qint64 OutputView::wordBoundary(qint64 pos, bool forward) const {
  const LineStore::Place place = store_.place(pos);
  const QString text = store_.line(place.line);
  QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
  finder.setPosition(static_cast<qsizetype>(place.column));
  const qsizetype to = forward ? finder.toNextBoundary() : finder.toPreviousBoundary();
  // No boundary left means the line's end going forward and its start going back.
  const qint64 column = to < 0 ? (forward ? text.size() : 0) : to;
  return store_.lineStart(place.line) + column;
}

void OutputView::mouseDoubleClickEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  const qint64 pos = hitTest(e->position().toPoint());
  const LineStore::Place place = store_.place(pos);
  const QString text = store_.line(place.line);
  // The word (or the run of spaces or the sign) under the pointer.
  QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
  finder.setPosition(static_cast<qsizetype>(place.column));
  qsizetype from = place.column;
  // Unless the pointer is at the start of an item, the start is the previous boundary: a click
  // inside "reply" at column 2 finds 0, and the next boundary, 5, ends the word.
  if (!finder.isAtBoundary() || !(finder.boundaryReasons() & QTextBoundaryFinder::StartOfItem)) {
    from = qMax<qsizetype>(0, finder.toPreviousBoundary());
  }
  finder.setPosition(from);
  qsizetype to = finder.toNextBoundary();
  if (to < 0) to = text.size();
  const qint64 start = store_.lineStart(place.line) + from;
  const qint64 end = store_.lineStart(place.line) + to;
  setSelection(start, end);
  // A double click starts no drag, so moves don't extend it and the release puts nothing in the
  // selection buffer.
  dragAnchor_ = -1;
  e->accept();
}

// ---- keyboard ----

qint64 OutputView::verticalMove(qint64 pos, int rows) const {
  LineStore::Place place = store_.place(pos);
  const QTextLayout* layout = layoutOf(place.line);
  QTextLine tl = layout->lineForTextPosition(static_cast<int>(place.column));
  // The caret's x on its visual row is kept, so a vertical move lands at the same horizontal
  // place.
  const qreal x = tl.isValid() ? tl.cursorToX(static_cast<int>(place.column)) : 0;
  int row = tl.isValid() ? tl.lineNumber() : 0;
  qint64 line = place.line;
  const int step = rows < 0 ? -1 : 1;
  for (int left = qAbs(rows); left > 0; --left) {
    row += step;
    if (row < 0) {
      // Moving above the first row goes to position 0; moving below the last row goes to the
      // text's end.
      if (line == 0) return 0;
      --line;
      row = layoutOf(line)->lineCount() - 1;
    } else if (row >= layoutOf(line)->lineCount()) {
      if (line == store_.lineCount() - 1) return store_.length();
      ++line;
      row = 0;
    }
  }
  // row is clamped at 0 for a layout with no visual lines, where it would be -1.
  const QTextLine target = layoutOf(line)->lineAt(qMax(row, 0));
  return store_.lineStart(line) + (target.isValid() ? target.xToCursor(x) : 0);
}

void OutputView::keyPressEvent(QKeyEvent* e) {
  const qint64 n = store_.length();
  const LineStore::Place place = store_.place(caret_);
  const qint64 lineStart = store_.lineStart(place.line);
  const qint64 lineEnd = lineStart + store_.lineLength(place.line);
  const int page = verticalScrollBar()->pageStep();
  // Moving one character steps over a whole CR LF.
  const qint64 next = caret_ == lineEnd ? (caret_ < n ? caret_ + 2 : n) : caret_ + 1;
  // At a line's edge one step covers the CR LF: in "ab\r\ncd", next from 2 is 4 and previous from
  // 4 is 2; at the text's end, next stays n.
  const qint64 previous = caret_ == lineStart ? qMax<qint64>(0, caret_ - 2) : caret_ - 1;
  struct Move {
    QKeySequence::StandardKey move;
    QKeySequence::StandardKey select;
    qint64 to;
  };
  // A to of -1 marks the line and page moves, whose targets verticalMove() computes with the rows
  // from rowsFor().
  const Move moves[] = {
      {QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar, next},
      {QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar, previous},
      {QKeySequence::MoveToNextWord, QKeySequence::SelectNextWord,
       caret_ == lineEnd ? next : wordBoundary(caret_, true)},
      {QKeySequence::MoveToPreviousWord, QKeySequence::SelectPreviousWord,
       caret_ == lineStart ? previous : wordBoundary(caret_, false)},
      {QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine, -1},
      {QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine, -1},
      {QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage, -1},
      {QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage, -1},
      {QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine, lineStart},
      {QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine, lineEnd},
      {QKeySequence::MoveToStartOfBlock, QKeySequence::SelectStartOfBlock, lineStart},
      {QKeySequence::MoveToEndOfBlock, QKeySequence::SelectEndOfBlock, lineEnd},
      {QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument, 0},
      {QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument, n},
  };
  const auto rowsFor = [page](QKeySequence::StandardKey k) {
    switch (k) {
      case QKeySequence::MoveToNextLine: return 1;
      case QKeySequence::MoveToPreviousLine: return -1;
      case QKeySequence::MoveToNextPage: return page;
      case QKeySequence::MoveToPreviousPage: return -page;
      default: return 0;
    }
  };
  for (const Move& m : moves) {
    const bool extend = e->matches(m.select);
    if (!extend && !e->matches(m.move)) continue;
    const int rows = rowsFor(m.move);
    moveTo(rows != 0 ? verticalMove(caret_, rows) : m.to, extend);
    e->accept();
    return;
  }
  if (e->matches(QKeySequence::SelectAll)) {
    selectAll();
  } else if (e->matches(QKeySequence::Copy)) {
    copy();
  } else if (e->key() == Qt::Key_Space && !(e->modifiers() & ~Qt::ShiftModifier)) {
    // As in a read-only editor: Space pages down, Shift+Space up.
    verticalScrollBar()->triggerAction(e->modifiers() & Qt::ShiftModifier
                                           ? QAbstractSlider::SliderPageStepSub
                                           : QAbstractSlider::SliderPageStepAdd);
  } else {
    // Typing and every other key: not this view's, so the window may have it.
    e->ignore();
    // Ignored keys go on to the parent widgets, where the window's shortcuts can take them.
    return;
  }
  e->accept();
}

// Key releases and input method text are left to the parent, as the view takes no typing.
void OutputView::keyReleaseEvent(QKeyEvent* e) { e->ignore(); }

void OutputView::inputMethodEvent(QInputMethodEvent* e) { e->ignore(); }

void OutputView::focusInEvent(QFocusEvent* e) {
  QAbstractScrollArea::focusInEvent(e);
  viewport()->update();
}

void OutputView::focusOutEvent(QFocusEvent* e) {
  QAbstractScrollArea::focusOutEvent(e);
  viewport()->update();
}

void OutputView::contextMenuEvent(QContextMenuEvent* e) {
  QMenu menu(this);
  QAction* copyAction = menu.addAction(tr("&Copy"), this, &OutputView::copy);
  copyAction->setShortcut(QKeySequence::Copy);
  // Copy is enabled only with a selection, and Select All only when the store holds text.
  copyAction->setEnabled(hasSelection());
  menu.addSeparator();
  QAction* all = menu.addAction(tr("Select All"), this, &OutputView::selectAll);
  all->setShortcut(QKeySequence::SelectAll);
  all->setEnabled(!store_.isEmpty());
  menu.exec(e->globalPos());
}

}  // namespace sonarello
