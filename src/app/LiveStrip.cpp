/*
 * Draws the live view of a ping run or trace on a black strip. A plot on the left shows one bar
 * per request or one column per hop, with a text row below it. On the right is a grid of figures
 * filled column by column, kFigureRows per column. Model changes are coalesced by a single-shot
 * timer into one refresh. A refresh skipped while hidden or minimized marks the strip stale, and a
 * filter on the top-level window repaints it when the window state changes back. The geometry
 * helpers derive every rectangle from the current size, and painting and tooltips share them, so a
 * tooltip names what is drawn under the cursor.
 */
#include "app/LiveStrip.h"

#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>

#include "live/LiveModel.h"
#include "live/LiveText.h"

namespace sonarello {

namespace {

const QColor kBackground(0, 0, 0);
const QColor kGreen(0, 255, 0);
const QColor kBar(0, 150, 0);
const QColor kDim(0, 90, 0);
const QColor kLabel(0, 190, 0);
const QColor kAverage(190, 255, 190);
const QColor kLost(255, 48, 48);
const QColor kRise(255, 220, 0);
constexpr int kMargin = 2;
constexpr int kMaxColumn = 36;

// The first of forms (longest first) that fits width; the shortest elided
// when none does.
QString fitted(const QStringList& forms, const QFontMetrics& fm, int width,
               Qt::TextElideMode elide = Qt::ElideRight) {
  // The forms are tried in order, and the first whose width fits wins.
  for (const QString& form : forms)
    if (fm.horizontalAdvance(form) <= width) return form;
  // An empty list gives an empty string.
  return forms.isEmpty() ? QString() : fm.elidedText(forms.constLast(), elide, width);
}

// Height in pixels of value within a plot of the given height, at least 1.
int barHeight(double value, qint64 scale, int height) {
  // A scale of 0 or less draws the minimum and avoids dividing by it.
  if (scale <= 0) return 1;
  const double h = value / static_cast<double>(scale) * height;
  // The height is rounded and clamped. Value 30 ms, scale 100 ms, height 40 gives 12 px; a value
  // above the scale fills the plot, and a tiny one still shows 1 px.
  return std::clamp(static_cast<int>(h + 0.5), 1, height);
}

}  // namespace

LiveStrip::LiveStrip(const LiveModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  // The strip is opaque because paintEvent fills the whole rect first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(false);
  setAccessibleName(QStringLiteral("Live view"));
  refresh_.setSingleShot(true);
  refresh_.setInterval(kRefreshMs);
  connect(&refresh_, &QTimer::timeout, this, &LiveStrip::refresh);
  // A burst of changes gives one refresh. A running timer is not restarted, so the first change
  // sets the deadline and later changes do not postpone it.
  connect(&model_, &LiveModel::changed, this, &LiveStrip::scheduleRefresh);
  connect(&model_, &LiveModel::modeChanged, this, &LiveStrip::scheduleRefresh);
}

void LiveStrip::scheduleRefresh() {
  if (!refresh_.isActive()) refresh_.start();
}

void LiveStrip::refresh() {
  // The accessible description is kept current even when nothing is painted.
  setAccessibleDescription(live::description(model_));
  // Nothing is drawn for nobody; the window's return paints the latest state.
  stale_ = !isVisible() || window()->isMinimized();
  if (!stale_) update();
}

void LiveStrip::showEvent(QShowEvent* event) {
  // A restored window is not always exposed anew: watch for its return.
  if (window() != watchedWindow_) {
    // When the strip moves to another window, the old window loses the filter.
    if (watchedWindow_) watchedWindow_->removeEventFilter(this);
    watchedWindow_ = window();
    watchedWindow_->installEventFilter(this);
  }
  QWidget::showEvent(event);
}

bool LiveStrip::eventFilter(QObject* watched, QEvent* event) {
  // This repaints only if a refresh was skipped while the window was away.
  if (watched == watchedWindow_ && event->type() == QEvent::WindowStateChange && stale_ &&
      !window()->isMinimized()) {
    stale_ = false;
    update();
  }
  // The event is passed on and never consumed here.
  return QWidget::eventFilter(watched, event);
}

QFont LiveStrip::stripFont() const {
  QFont f(QStringLiteral("Arial"));
  // The font follows the height: a 60 px strip gets 10 px text, and the minimum is 8 px.
  f.setPixelSize(std::max(8, height() / 6));
  return f;
}

int LiveStrip::textRow() const { return std::max(9, height() / 5); }

QRect LiveStrip::figuresRect() const {
  // Figures take two fifths of the width, at least 120 px. At width 500, that is 200 px starting
  // at x 300.
  const int w = std::max(120, width() * 2 / 5);
  return QRect(width() - w, kMargin, w - kMargin, height() - 2 * kMargin);
}

QRect LiveStrip::plotRect() const {
  const int top = kMargin + 1;
  const int bottom = height() - textRow() - 1;
  const int right = figuresRect().left() - 6;
  // The max calls keep the plot from inverting on a very small strip.
  return QRect(QPoint(kMargin, top), QPoint(std::max(kMargin, right), std::max(top, bottom)));
}

// This is how many points fit at the narrowest bar width.
int LiveStrip::pointRoom() const { return std::max(1, plotRect().width() / kMinPointWidth); }

int LiveStrip::pointWidth() const {
  const size_t shown = std::min(model_.stats().recent().size(), static_cast<size_t>(pointRoom()));
  // With few points, bars widen up to kMaxPointWidth. For example, 10 points in a 300 px plot
  // would be 30 px each before the clamp.
  return std::clamp(plotRect().width() / std::max<int>(1, static_cast<int>(shown)), kMinPointWidth,
                    kMaxPointWidth);
}

int LiveStrip::columnWidth() const {
  // No hops counts as one, so the division is safe.
  const int n = std::max<int>(1, static_cast<int>(model_.hops().size()));
  return std::clamp(plotRect().width() / n, 1, kMaxColumn);
}

QList<live::Figure> LiveStrip::figures() const {
  if (model_.mode() == LiveModel::Mode::Ping) return live::pingFigures(model_.stats());
  if (model_.mode() == LiveModel::Mode::Trace) return live::traceFigures(model_);
  return {};
}

QRect LiveStrip::figureCell(int index, int count) const {
  const QRect area = figuresRect();
  // Columns are rounded up. Index / kFigureRows picks the column and index % kFigureRows the row,
  // so the first kFigureRows figures fill the first column top to bottom.
  const int columns = (count + kFigureRows - 1) / kFigureRows;
  const int columnW = area.width() / std::max(1, columns);
  const int rowH = area.height() / kFigureRows;
  return {area.left() + (index / kFigureRows) * columnW, area.top() + (index % kFigureRows) * rowH,
          columnW, rowH};
}

QString LiveStrip::toolTipAt(const QPoint& pos) const {
  const QRect plot = plotRect();
  // Anything left or right of the plot, or off the strip vertically, is looked up among the figure
  // cells.
  if (pos.x() < plot.left() || pos.x() > plot.right() || pos.y() < 0 || pos.y() >= height()) {
    // Beside the graph, over a figure: what its label measures.
    const QList<live::Figure> shown = figures();
    for (int i = 0; i < shown.size(); ++i) {
      if (figureCell(i, static_cast<int>(shown.size())).contains(pos))
        return live::figureTip(shown[i]);
    }
    return {};
  }
  if (model_.mode() == LiveModel::Mode::Ping) {
    // Under the graph: the last loss's line, whole (the strip may elide it).
    if (pos.y() > plot.bottom()) return live::belowGraphLine(model_);
    const auto points = model_.shownPoints(pointRoom());
    // Points are counted from the right edge, because paintPing right-aligns them; fromRight 0 is
    // the newest point.
    const int fromRight = (plot.right() - pos.x()) / pointWidth();
    if (fromRight >= static_cast<int>(points.size())) return {};
    return live::requestTip(points[points.size() - 1 - static_cast<size_t>(fromRight)]);
  }
  if (model_.mode() == LiveModel::Mode::Trace) {
    // Hop columns are counted from the plot's left edge, as paintTrace lays them out.
    const int i = (pos.x() - plot.left()) / columnWidth();
    if (i >= static_cast<int>(model_.hops().size())) return {};
    return live::hopTip(model_.hops()[static_cast<size_t>(i)]);
  }
  return {};
}

bool LiveStrip::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    // The cast holds because ToolTip events are QHelpEvent.
    auto* help = static_cast<QHelpEvent*>(event);
    const QString tip = toolTipAt(help->pos());
    if (tip.isEmpty()) {
      QToolTip::hideText();
      // With nothing under the cursor, any visible tip is hidden, yet the event still counts as
      // handled.
      event->ignore();
    } else {
      QToolTip::showText(help->globalPos(), tip, this);
    }
    return true;
  }
  return QWidget::event(event);
}

void LiveStrip::paintEvent(QPaintEvent*) {
  ++paints_;
  QPainter p(this);
  p.fillRect(rect(), kBackground);
  p.setFont(stripFont());
  // In Idle neither plot is drawn, and figures() is empty, so only the background shows.
  if (model_.mode() == LiveModel::Mode::Ping) paintPing(p);
  if (model_.mode() == LiveModel::Mode::Trace) paintTrace(p);
  paintFigures(p);
}

void LiveStrip::paintPing(QPainter& p) const {
  const QRect plot = plotRect();
  const int room = pointRoom();
  const auto points = model_.shownPoints(room);
  const qint64 scale = model_.pingScaleNs(room);

  p.setPen(kDim);
  p.drawLine(plot.left(), plot.top(), plot.right(), plot.top());
  p.drawLine(plot.left(), plot.bottom(), plot.right(), plot.bottom());

  const int step = pointWidth();
  // Wide bars keep a gap on their left.
  const int bar = step >= 4 ? step - 1 : step;
  // The row ends at plot.right(). With right 199, 10 points and step 5, x starts at 151 and the
  // last bar covers 196 to 199.
  int x = plot.right() + 1 - static_cast<int>(points.size()) * step + (step - bar);
  for (const LiveStats::Point& point : points) {
    if (point.lost()) {
      // A lost request fills the plot's full height in red.
      p.fillRect(x, plot.top(), bar, plot.height(), kLost);
    } else {
      const int h = barHeight(static_cast<double>(point.rttNs), scale, plot.height());
      p.fillRect(x, plot.bottom() + 1 - h, bar, h, kBar);
      // A one-pixel bright cap marks the top of each answered bar.
      p.fillRect(x, plot.bottom() + 1 - h, bar, 1, kGreen);
    }
    x += step;
  }

  const LiveStats& stats = model_.stats();
  // The average line is drawn only once at least one reply has come.
  if (stats.replies() > 0) {
    const int y = plot.bottom() + 1 - barHeight(stats.averageNs(), scale, plot.height());
    p.setPen(QPen(kAverage, 1, Qt::DotLine));
    p.drawLine(plot.left(), y, plot.right(), y);
  }

  const QFontMetrics fm = p.fontMetrics();
  const QString scaleText = live::scale(scale);
  const QRect scaleBox(plot.left(), plot.top(), fm.horizontalAdvance(scaleText) + 4, fm.height());
  // The label gets its own background so it stays readable over the bars.
  p.fillRect(scaleBox, kBackground);
  p.setPen(kLabel);
  p.drawText(scaleBox.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, scaleText);

  const QRect below(plot.left(), plot.bottom() + 1, plot.width(), height() - plot.bottom() - 1);
  if (const QString line = shownBelowLine(); !line.isEmpty()) {
    p.setPen(kLost);
    p.drawText(below, Qt::AlignLeft | Qt::AlignVCenter, line);
  }
}

QString LiveStrip::shownBelowLine() const {
  if (model_.mode() != LiveModel::Mode::Ping) return {};
  // Past the shortest form the middle goes (a long host name): the end
  // says what happened.
  return fitted(live::belowGraphForms(model_), QFontMetrics(stripFont()), plotRect().width(),
                Qt::ElideMiddle);
}

QRect LiveStrip::figureValueRect(int index, const QList<live::Figure>& figures) const {
  const QFontMetrics fm(stripFont());
  const int count = static_cast<int>(figures.size());
  // This finds the first index of this figure's column. The widest label there plus two spaces
  // sets where every value in that column starts.
  const int first = index / kFigureRows * kFigureRows;
  const int last = std::min(count, first + kFigureRows);
  int labelW = 0;
  for (int i = first; i < last; ++i)
    labelW = std::max(labelW, fm.horizontalAdvance(figures[i].label));
  labelW += fm.horizontalAdvance(QStringLiteral("  "));
  // The value rect keeps a 6 px margin on the right.
  return figureCell(index, count).adjusted(labelW, 0, -6, 0);
}

QString LiveStrip::shownFigure(int index) const {
  const QList<live::Figure> shown = figures();
  // An out-of-range index gives an empty string.
  if (index < 0 || index >= shown.size()) return {};
  const live::Figure& f = shown[index];
  // A node's name keeps both ends: its domain tells as much as its host.
  return fitted(f.forms(), QFontMetrics(stripFont()), figureValueRect(index, shown).width(),
                f.label == QLatin1String("node") ? Qt::ElideMiddle : Qt::ElideRight);
}

void LiveStrip::paintTrace(QPainter& p) const {
  const QRect plot = plotRect();
  const auto& hops = model_.hops();
  const qint64 scale = model_.traceScaleNs();
  const int cw = columnWidth();
  const auto rise = model_.largestRise();
  const QFontMetrics fm = p.fontMetrics();

  p.setPen(kDim);
  p.drawLine(plot.left(), plot.top(), plot.right(), plot.top());
  p.drawLine(plot.left(), plot.bottom(), plot.right(), plot.bottom());

  const auto yOf = [&](double ns) {
    return plot.bottom() + 1 - barHeight(ns, scale, plot.height());
  };
  const int numberY = plot.bottom() + 1;
  const int numberH = height() - numberY;
  // Hop numbers where they fit: every one, or every second, fifth...
  int every = 1;
  // The width of "255" is used as the widest hop number, plus 2 px.
  const int numberW = fm.horizontalAdvance(QStringLiteral("255")) + 2;
  // This takes the smallest step whose spacing fits a number; if none fits, the last, 100, stays.
  // With cw 8 and numberW 20, steps 1 and 2 are too tight, so every fifth hop is numbered.
  for (const int step : {1, 2, 5, 10, 20, 50, 100}) {
    every = step;
    if (cw * step >= numberW) break;
  }

  for (size_t i = 0; i < hops.size(); ++i) {
    const LiveHop& hop = hops[i];
    const int x = plot.left() + static_cast<int>(i) * cw;
    const int barX = x + cw / 4;
    // The bar sits in the middle half of the column: with cw 12, it starts 3 px in and is 6 px
    // wide.
    const int barW = std::max(1, cw - 2 * (cw / 4));
    const bool marked = rise && rise->to == static_cast<int>(i);
    if (hop.replies() > 0) {
      // The bar spans fastest to slowest reply time. Its top comes from the slowest because larger
      // times sit higher, and it is at least 2 px tall.
      const int top = yOf(static_cast<double>(hop.slowestNs()));
      const int bottom = yOf(static_cast<double>(hop.fastestNs()));
      p.fillRect(barX, top, barW, std::max(2, bottom - top + 1), marked ? kRise : kBar);
      // A bright tick across the column marks the hop's average.
      p.fillRect(x + 1, yOf(hop.averageNs()), std::max(1, cw - 2), 1, kAverage);
    }
    for (int k = 0; k < hop.lost(); ++k) {
      // Each lost probe is a red square of 2 to 4 px, stacked down from the plot's top.
      const int size = std::max(2, std::min(4, cw - 2));
      p.fillRect(x + (cw - size) / 2, plot.top() + 1 + k * (size + 1), size, size, kLost);
    }
    if ((hop.hop % every == 0 || every == 1) && numberH > 0) {
      // Hop number colour: red when the hop has a reason, yellow at the largest rise's end, plain
      // label colour otherwise.
      p.setPen(!hop.reason.isEmpty() ? kLost : marked ? kRise : kLabel);
      p.drawText(QRect(x + cw / 2 - numberW, numberY, 2 * numberW, numberH), Qt::AlignCenter,
                 QString::number(hop.hop));
    }
  }

  if (rise) {
    // A dashed line joins the averages of the rise's two hops at their column centres.
    const int x1 = plot.left() + rise->from * cw + cw / 2;
    const int x2 = plot.left() + rise->to * cw + cw / 2;
    p.setPen(QPen(kRise, 1, Qt::DashLine));
    p.drawLine(x1, yOf(hops[static_cast<size_t>(rise->from)].averageNs()), x2,
               yOf(hops[static_cast<size_t>(rise->to)].averageNs()));
  }

  const QString scaleText = live::scale(scale);
  // The trace's scale label sits at the plot's top right, where the ping view puts it top left.
  const QRect scaleBox(plot.right() - fm.horizontalAdvance(scaleText) - 4, plot.top(),
                       fm.horizontalAdvance(scaleText) + 4, fm.height());
  p.fillRect(scaleBox, kBackground);
  p.setPen(kLabel);
  p.drawText(scaleBox, Qt::AlignRight | Qt::AlignVCenter, scaleText);
}

void LiveStrip::paintFigures(QPainter& p) const {
  const QList<live::Figure> figures = this->figures();
  if (figures.isEmpty()) return;

  const int count = static_cast<int>(figures.size());
  const int columns = (count + kFigureRows - 1) / kFigureRows;
  // Two columns of numbers line up on the right; a single column of
  // mixed words and numbers reads from the left.
  const Qt::Alignment valueAlign = columns > 1 ? Qt::AlignRight : Qt::AlignLeft;
  for (int i = 0; i < count; ++i) {
    p.setPen(kLabel);
    p.drawText(figureCell(i, count), Qt::AlignLeft | Qt::AlignVCenter, figures[i].label);
    // A value of "lost" is drawn in red; every other value is drawn in green.
    p.setPen(figures[i].value == QLatin1String("lost") ? kLost : kGreen);
    p.drawText(figureValueRect(i, figures), valueAlign | Qt::AlignVCenter, shownFigure(i));
  }
}

}  // namespace sonarello
