/*
 * Draws one lane per hop over a visible window, given by the right edge toMs_ and the width
 * spanMs_, and turns keys, wheel, mouse and actions into zoom, pan and period selection. Every
 * move of the window goes through moveView, which clamps it, keeps the following state and the Now
 * action in step, emits visiblePeriodChanged and calls changed(). changed() rewrites the
 * accessible description and schedules a repaint. Painting builds a Layout for the area and a Grid
 * of round slices, and reads columns through lanes(), which caches them per grid until refresh().
 * summary() and selectionWords() put the same data into words, the latter caching per selection.
 */
#include "timeline/TimelineView.h"

#include <QAction>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QToolBar>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <limits>

#include "timeline/TimeAxis.h"
#include "window/LossAccent.h"

namespace sonarello::timeline {

namespace {

constexpr qint64 kMinute = 60'000;

// Floors toward negative infinity, also for negative times: floorTo(-1, 1000) is -1000, not 0.
qint64 floorTo(qint64 ms, qint64 step) {
  return (ms >= 0 ? ms / step : (ms - step + 1) / step) * step;
}
// Example: ceilTo(1001, 1000) is floorTo(2000, 1000), which is 2000.
qint64 ceilTo(qint64 ms, qint64 step) { return floorTo(ms + step - 1, step); }

// Blends each channel linearly: share 0 gives a, and 1 gives b. The result is opaque, because
// fromRgbF is given no alpha.
QColor mix(const QColor& a, const QColor& b, double share) {
  return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * share),
                          float(a.greenF() + (b.greenF() - a.greenF()) * share),
                          float(a.blueF() + (b.blueF() - a.blueF()) * share));
}

// 1, 2 or 5 times a power of ten, at least `us` (µs).
double roundScaleUs(double us) {
  // Example: 730 µs misses 100, 200 and 500, then takes 1000 at the next power. Anything up to 100
  // µs, including 0, gives 100.
  double step = 100;  // 0.1 ms
  for (;;) {
    for (const double f : {1.0, 2.0, 5.0})
      if (step * f >= us) return step * f;
    step *= 10;
  }
}

QString scaleText(double us) {
  // Three significant digits in ms: 1000 µs becomes "1 ms", and 200 µs becomes "0.2 ms".
  return QString::number(us / 1000.0, 'g', 3) + QStringLiteral(" ms");
}

// "hop 9", "hops 3 and 9", "hops 3, 5 and 9".
QString hopList(const std::vector<int>& hops) {
  // Callers pass only non-empty lists; a single hop takes the singular.
  if (hops.size() == 1) return QStringLiteral("hop %1").arg(hops[0]);
  QString text = QStringLiteral("hops ");
  for (size_t i = 0; i < hops.size(); ++i) {
    // " and " goes before the last number, and ", " before every other one after the first.
    if (i > 0) text += i + 1 == hops.size() ? QStringLiteral(" and ") : QStringLiteral(", ");
    text += QString::number(hops[i]);
  }
  return text;
}

}  // namespace

struct TimelineView::Layout {
  QRect area;
  QRect plot;    // the lanes
  QRect labels;  // lane labels, left of the plot
  QRect scales;  // lane scales, right of the plot
  int axisTop = 0;
  double laneHeight = 0;
  qint64 fromMs = 0;
  qint64 toMs = 0;

  // Rounds both edges of each lane from the fractional height, so the lanes tile the plot without
  // drift, with a 1 px gap below each. Example: with the plot 100 px high and 3 hops, lane 0
  // covers rows 0 to 31 and lane 1 begins at row 33.
  QRect lane(int index) const {
    const int top = plot.top() + int(std::lround(index * laneHeight));
    const int bottom = plot.top() + int(std::lround((index + 1) * laneHeight)) - 1;
    return QRect(plot.left(), top, plot.width(), std::max(1, bottom - top));  // 1 px between
  }
  // Maps time linearly onto the plot and floors the result; times outside [fromMs, toMs] land
  // outside it. Since the span is at least kMinSpanMs, the divisor is never zero. Example: 600,000
  // ms over 600 px is one pixel per second.
  int x(qint64 ms) const {
    return plot.left() +
           int(std::floor(double(ms - fromMs) * plot.width() / double(toMs - fromMs)));
  }
};

TimelineView::TimelineView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("timeline"));
  setAccessibleName(QStringLiteral("Timeline"));
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);

  // The actions have the view as their parent, so they live as long as it does, and any toolbar
  // reuses them.
  zoomIn_ = new QAction(QStringLiteral("Zoom In"), this);
  zoomIn_->setToolTip(QStringLiteral("Zoom in (+)"));
  connect(zoomIn_, &QAction::triggered, this, &TimelineView::zoomIn);
  zoomOut_ = new QAction(QStringLiteral("Zoom Out"), this);
  zoomOut_->setToolTip(QStringLiteral("Zoom out (-)"));
  connect(zoomOut_, &QAction::triggered, this, &TimelineView::zoomOut);
  const char* names[kPresets] = {"10 min", "1 h", "6 h", "24 h", "7 d"};
  for (int i = 0; i < kPresets; ++i) {
    auto* a = new QAction(QString::fromLatin1(names[i]), this);
    a->setToolTip(QStringLiteral("Show %1 (%2)").arg(a->text()).arg(i + 1));
    // Each preset captures its own index, and keeps the right edge and the following state through
    // setSpanMs.
    connect(a, &QAction::triggered, this, [this, i] { setSpanMs(kPresetMs[i]); });
    presets_.append(a);
  }
  now_ = new QAction(QStringLiteral("Now"), this);
  now_->setToolTip(QStringLiteral("Follow the latest data (End)"));
  now_->setCheckable(true);
  now_->setChecked(following_);
  // Triggering Now only ever turns following on; the action itself never turns it off.
  connect(now_, &QAction::triggered, this, [this] { setFollowing(true); });
}

TimelineView::~TimelineView() = default;

void TimelineView::setSource(TimelineSource* source) {
  // A null source is allowed: refresh() then empties the hops, and painting shows the no-data
  // text.
  source_ = source;
  refresh();
}

void TimelineView::setLaneLabel(LaneLabel label) {
  label_ = std::move(label);
  update();
}

void TimelineView::setLaneLabels(const QMap<int, QString>& labels) {
  // The map is copied into the callback; a hop missing from it gives an empty text, so its lane
  // shows the number alone.
  setLaneLabel([labels](int hop) { return labels.value(hop); });
}

void TimelineView::refresh() {
  if (source_) {
    source_->refresh();
    hops_ = source_->hops();
  } else {
    hops_.clear();
  }
  // Both caches are dropped, so the next paint or summary reads the source again, even when the
  // grid has not changed.
  cacheValid_ = false;
  selectionCacheKey_.clear();
  // Sets the right edge directly rather than through moveView, so the span and the following state
  // are left as they are. The signal fires only when lastMs() has actually moved.
  if (following_ && source_ && source_->lastMs() >= 0 && source_->lastMs() != toMs_) {
    toMs_ = source_->lastMs();
    Q_EMIT visiblePeriodChanged(visibleFromMs(), toMs_);
  }
  changed();
}

void TimelineView::moveView(qint64 toMs, qint64 spanMs, bool follow) {
  spanMs = std::clamp(spanMs, kMinSpanMs, kMaxSpanMs);
  // Following pins the right edge to the newest data, whatever toMs was asked for.
  if (follow && source_ && source_->lastMs() >= 0) toMs = source_->lastMs();
  // Keep some of the data in view: the right edge no further out than half
  // a span past either end.
  if (source_ && source_->firstMs() >= 0 && !follow)
    toMs = std::clamp(toMs, source_->firstMs() + spanMs / 10,
                      std::max(source_->firstMs(), source_->lastMs()) + spanMs / 2);
  // Compared before assigning, so a call that changes only the following state sends no period
  // signal and does not repaint.
  const bool moved = toMs != toMs_ || spanMs != spanMs_;
  toMs_ = toMs;
  spanMs_ = spanMs;
  if (follow != following_) {
    following_ = follow;
    now_->setChecked(follow);
    Q_EMIT followingChanged(follow);
  }
  if (moved) {
    Q_EMIT visiblePeriodChanged(visibleFromMs(), toMs_);
    changed();
  }
}

void TimelineView::setVisiblePeriod(qint64 fromMs, qint64 toMs) {
  // The span is clamped in moveView, so a period shorter than 10 s becomes 10 s ending at toMs.
  moveView(toMs, toMs - fromMs, false);
}

void TimelineView::setSpanMs(qint64 spanMs) { moveView(toMs_, spanMs, following_); }

void TimelineView::setFollowing(bool follow) { moveView(toMs_, spanMs_, follow); }

// The anchor is the right edge while following, so zooming keeps following; otherwise it is the
// centre.
void TimelineView::zoomIn() { zoomAround(following_ ? toMs_ : toMs_ - spanMs_ / 2, 0.5); }

void TimelineView::zoomOut() { zoomAround(following_ ? toMs_ : toMs_ - spanMs_ / 2, 2.0); }

void TimelineView::zoomAround(qint64 anchorMs, double factor) {
  // Clamping first means that at either span limit the factor does nothing, and the edge stays
  // put.
  const qint64 span = std::clamp(qint64(double(spanMs_) * factor), kMinSpanMs, kMaxSpanMs);
  // Scales the distance from the anchor to the right edge, so the anchor keeps its place on
  // screen. Example: right edge 1,000,000, span 600,000, anchor 700,000, factor 0.5 give a span of
  // 300,000 and a right edge of 850,000, leaving 700,000 still in the middle.
  const qint64 to = anchorMs + qint64(double(toMs_ - anchorMs) * double(span) / double(spanMs_));
  // Zooming about the right edge keeps following; anywhere else moves away.
  moveView(to, span, following_ && anchorMs >= toMs_);
}

void TimelineView::panBy(qint64 ms) { moveView(toMs_ + ms, spanMs_, false); }

qint64 TimelineView::selectionStepMs() const {
  // A twelfth of the span, at least 1 min, rounded up on the ladder. Example: a 1 h span gives
  // 300,000 ms, which is 5 min; a 10 min span gives 50 s, which is raised to 1 min.
  return roundDurationMs(std::max(kMinute, spanMs_ / 12));
}

void TimelineView::setSelection(qint64 fromMs, qint64 toMs) {
  // An empty or reversed range clears the selection instead of storing it.
  if (toMs <= fromMs) {
    clearSelection();
    return;
  }
  // The fixed edge becomes the start, so Shift+arrows afterwards move the end.
  anchorMs_ = fromMs;
  movingMs_ = toMs;
  selFromMs_ = fromMs;
  selToMs_ = toMs;
  selectionChanged();
}

void TimelineView::clearSelection() {
  // Both edges are zeroed even when nothing was selected; the signal and repaint come only if
  // there was a selection.
  const bool had = hasSelection();
  selFromMs_ = selToMs_ = 0;
  if (!had) return;
  changed();
  Q_EMIT selectionCleared();
}

void TimelineView::selectionChanged() {
  changed();
  Q_EMIT periodSelected(selFromMs_, selToMs_);
}

void TimelineView::stepSelection(int direction) {
  const qint64 step = selectionStepMs();
  // With no selection, starts from a step-aligned time inside the view, next to the edge the arrow
  // points away from.
  if (!hasSelection()) {
    // Shift+Left grows back from the right edge, Shift+Right on from the left.
    anchorMs_ = direction < 0 ? floorTo(toMs_, step) : ceilTo(visibleFromMs(), step);
    movingMs_ = anchorMs_;
  }
  // The moving edge may cross the anchor; min and max below keep the selection ordered either way.
  // Coming back onto the anchor clears it.
  movingMs_ += direction * step;
  if (movingMs_ == anchorMs_) {
    clearSelection();
    return;
  }
  selFromMs_ = std::min(anchorMs_, movingMs_);
  selToMs_ = std::max(anchorMs_, movingMs_);
  selectionChanged();
}

void TimelineView::changed() {
  descriptionStale_ = true;
  // The description is built only while visible, because summary() reads columns from the source.
  // showEvent catches up on what was skipped.
  if (isVisible()) {
    setAccessibleDescription(summary());
    descriptionStale_ = false;
  }
  update();
}

void TimelineView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (descriptionStale_) changed();
}

void TimelineView::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  // Repaints so the focus frame, which paintTo draws only while focused, appears or goes away.
  update();
}

void TimelineView::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  update();
}

QToolBar* TimelineView::createToolBar(QWidget* parent) const {
  // The toolbar belongs to the caller's parent, but holds the view's own actions, so the check
  // state of Now stays shared.
  auto* bar = new QToolBar(parent);
  bar->setObjectName(QStringLiteral("timelineToolBar"));
  bar->addAction(zoomIn_);
  bar->addAction(zoomOut_);
  bar->addSeparator();
  bar->addActions(presets_);
  bar->addSeparator();
  bar->addAction(now_);
  return bar;
}

// --- Geometry ---------------------------------------------------------------

TimelineView::Layout TimelineView::layoutFor(const QRect& area) const {
  Layout l;
  l.area = area;
  const QFontMetrics fm = fontMetrics();
  const int line = fm.height();
  // The label column is at least as wide as "30", grows to the widest lane text, is capped at 24
  // average characters, and gets 6 px of gap.
  int labelWidth = fm.horizontalAdvance(QStringLiteral("30"));
  for (const int hop : hops_)
    labelWidth = std::max(labelWidth, fm.horizontalAdvance(laneText(hop)));
  labelWidth = std::min(labelWidth, fm.averageCharWidth() * 24) + 6;
  // Wide enough for the scale texts scaleText writes.
  const int scaleWidth = fm.horizontalAdvance(QStringLiteral("2000 ms")) + 6;
  const QRect inner = area.adjusted(3, 3, -3, -3);
  // The axis row takes one text line plus 3 px at the bottom of the inner area. Labels, plot and
  // scales share the height above it, with the plot between the two side columns.
  l.axisTop = inner.bottom() - line - 3;
  l.labels = QRect(inner.left(), inner.top(), labelWidth, l.axisTop - inner.top());
  l.scales = QRect(inner.right() - scaleWidth + 1, inner.top(), scaleWidth, l.labels.height());
  l.plot = QRect(l.labels.right() + 1, inner.top(), l.scales.left() - l.labels.right() - 1,
                 l.labels.height());
  // Zero with no hops, so lane() then gives one-pixel rows.
  l.laneHeight = hops_.empty() ? 0 : double(l.plot.height()) / double(hops_.size());
  l.fromMs = visibleFromMs();
  l.toMs = toMs_;
  return l;
}

// Each of these accessors works out the layout again for the current size.
QRect TimelineView::plotRect() const { return layoutFor(rect()).plot; }

QRect TimelineView::laneRect(int hop) const {
  const auto at = std::find(hops_.begin(), hops_.end(), hop);
  if (at == hops_.end()) return {};
  return layoutFor(rect()).lane(int(at - hops_.begin()));
}

int TimelineView::xOf(qint64 ms) const { return layoutFor(rect()).x(ms); }

qint64 TimelineView::msAt(const Layout& l, double x) const {
  // The inverse of Layout::x. The width is taken as at least 1, so a collapsed plot does not
  // divide by zero.
  return l.fromMs + qint64((x - l.plot.left()) * double(spanMs_) / std::max(1, l.plot.width()));
}

QStringList TimelineView::axisLabels() const {
  const Layout l = layoutFor(rect());
  // Measured on "30 May", the same as in paintTo, so these are the labels that a paint at this
  // size would draw.
  const int labelPx = fontMetrics().horizontalAdvance(QStringLiteral("30 May"));
  QStringList texts;
  for (const TimeTick& t :
       timeTicks(l.fromMs, l.toMs, tickStepMs(spanMs_, l.plot.width(), labelPx)))
    texts << t.text;
  return texts;
}

TimelineView::Grid TimelineView::gridFor(int plotWidth) const {
  Grid g;
  const qint64 finest = source_ ? source_->finestSliceMs(spanMs_) : 0;
  // The slice is the coarsest of 1 s, the source's finest useful slice, and a span share that
  // gives each column at least kMinColumnPx pixels, then rounded up on the ladder. Example: 1 h
  // over 600 px asks for 18,000 ms, which rounds to 30 s.
  const qint64 wanted = spanMs_ * kMinColumnPx / std::max(1, plotWidth);
  g.sliceMs = roundDurationMs(std::max({qint64(1000), finest, wanted}));
  // Slices on round times, so that the same moment lands in the same slice
  // however the view is panned.
  g.fromMs = floorTo(visibleFromMs(), g.sliceMs);
  // Floor and ceiling widen the grid to whole slices. Example: a view from 10,000 to 3,610,000
  // with 30,000 ms slices gives fromMs 0, an end of 3,630,000 and 121 slices.
  g.count = int((ceilTo(toMs_, g.sliceMs) - g.fromMs) / g.sliceMs);
  return g;
}

const std::map<int, std::vector<TimelineColumn>>& TimelineView::lanes(const Grid& grid) const {
  // A pan smaller than a slice leaves the grid the same, so the cached columns are reused. The
  // returned reference changes on the next call with another grid.
  if (cacheValid_ && grid == cachedGrid_) return cache_;
  cache_.clear();
  // Without a source, or with no slices, the cache stays empty but is still marked valid for this
  // grid.
  if (source_ && grid.count > 0)
    for (const int hop : hops_)
      cache_[hop] =
          source_->columns(hop, grid.fromMs, grid.fromMs + grid.sliceMs * grid.count, grid.count);
  cachedGrid_ = grid;
  cacheValid_ = true;
  return cache_;
}

QString TimelineView::laneText(int hop) const {
  const QString label = label_ ? label_(hop) : QString();
  // Two spaces separate the hop number from the label.
  return label.isEmpty() ? QString::number(hop) : QStringLiteral("%1  %2").arg(hop).arg(label);
}

// --- Painting ---------------------------------------------------------------

void TimelineView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintTo(p, rect(), true);
}

QImage TimelineView::renderImage(QSize size) const {
  QImage image(size, QImage::Format_RGB32);
  QPainter p(&image);
  // Uses the widget's font, so the text measured through the widget's metrics in layoutFor matches
  // what is drawn on the image.
  p.setFont(font());
  paintTo(p, QRect(QPoint(0, 0), size), false);
  return image;
}

bool TimelineView::savePng(const QString& path) const {
  // A widget that has never been sized is exported at its size hint.
  return renderImage(size().isEmpty() ? sizeHint() : size()).save(path, "PNG");
}

void TimelineView::paintTo(QPainter& p, const QRect& area, bool focusFrame) const {
  const QPalette& pal = palette();
  const QColor base = pal.color(QPalette::Base);
  const QColor text = pal.color(QPalette::Text);
  p.fillRect(area, base);
  p.setPen(pal.color(QPalette::Mid));
  p.drawRect(area.adjusted(0, 0, -1, -1));
  if (focusFrame && hasFocus()) {
    QStyleOptionFocusRect option;
    option.initFrom(this);
    option.rect = area.adjusted(1, 1, -2, -2);
    option.backgroundColor = base;
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &p, this);
  }
  // Same test and text as summary(), so the description matches the picture.
  if (!source_ || hops_.empty() || source_->firstMs() < 0) {
    p.setPen(text);
    p.drawText(area, Qt::AlignCenter, QStringLiteral("No data yet."));
    return;
  }
  const Layout l = layoutFor(area);
  // Nothing more is drawn when the side columns and margins leave no room for the plot.
  if (l.plot.width() <= 0 || l.plot.height() <= 0) return;

  // The selected period under everything else, its edges over it.
  if (hasSelection()) {
    // The fill is clipped to the plot, so a selection reaching past the view shades only the
    // visible part.
    const int x0 = std::max(l.plot.left(), l.x(selFromMs_));
    const int x1 = std::min(l.plot.right() + 1, l.x(selToMs_));
    if (x1 > x0)
      p.fillRect(QRect(x0, l.plot.top(), x1 - x0, l.plot.height()),
                 mix(base, pal.color(QPalette::Highlight), 0.18));
  }

  // The clock: faint lines through the lanes, labels under them.
  const int labelPx = p.fontMetrics().horizontalAdvance(QStringLiteral("30 May"));
  const auto ticks = timeTicks(l.fromMs, l.toMs, tickStepMs(spanMs_, l.plot.width(), labelPx));
  const QColor gridColour = mix(base, text, 0.12);
  p.setPen(text);
  for (const TimeTick& t : ticks) {
    const int x = l.x(t.ms);
    // Extends 3 px below the plot, into the axis row, as a tick mark.
    p.fillRect(QRect(x, l.plot.top(), 1, l.plot.height() + 3), gridColour);
    const int w = p.fontMetrics().horizontalAdvance(t.text);
    // Centres the label on its tick, but keeps it between the plot's left edge and the area's
    // right edge. The inner max keeps clamp's low bound at or below its high bound when a label is
    // wider than the room.
    const int left =
        std::clamp(x - w / 2, l.plot.left(), std::max(l.plot.left(), area.right() - w));
    p.drawText(QRect(left, l.axisTop + 3, w + 1, area.bottom() - l.axisTop - 3),
               Qt::AlignLeft | Qt::AlignVCenter, t.text);
  }

  const auto& laneData = lanes(gridFor(l.plot.width()));
  // Clipped so columns sticking out past the view do not draw over the labels or scales.
  p.setClipRect(l.plot);
  for (size_t i = 0; i < hops_.size(); ++i) {
    const auto it = laneData.find(hops_[i]);
    if (it != laneData.end()) paintLane(p, l, int(i), hops_[i], it->second);
  }
  p.setClipping(false);

  if (hasSelection()) {
    p.setPen(pal.color(QPalette::Highlight));
    for (const qint64 edge : {selFromMs_, selToMs_}) {
      const int x = l.x(edge);
      // An edge outside the view is not drawn, while its fill has been clipped above.
      if (x >= l.plot.left() && x <= l.plot.right())
        p.drawLine(x, l.plot.top(), x, l.plot.bottom());
    }
  }

  // Lane labels and scales.
  p.setPen(text);
  const QFontMetrics fm = p.fontMetrics();
  for (size_t i = 0; i < hops_.size(); ++i) {
    const QRect lane = l.lane(int(i));
    // 6 px narrower than the label column, leaving the gap that layoutFor added; longer texts are
    // elided.
    const QRect label(l.labels.left(), lane.top(), l.labels.width() - 6, lane.height());
    p.drawText(label, Qt::AlignLeft | Qt::AlignVCenter,
               fm.elidedText(laneText(hops_[i]), Qt::ElideRight, label.width()));
  }
}

void TimelineView::paintLane(QPainter& p, const Layout& l, int index, int hop,
                             const std::vector<TimelineColumn>& columns) const {
  Q_UNUSED(hop);
  const QPalette& pal = palette();
  const QRect lane = l.lane(index);
  const QColor highlight = pal.color(QPalette::Highlight);
  const QColor band = mix(pal.color(QPalette::Base), highlight, 0.35);
  const QColor loss = lossAccent(pal);

  // Starts at 0, so the -1 that marks "no answer" never raises the scale.
  double worstUs = 0;
  for (const TimelineColumn& c : columns) worstUs = std::max({worstUs, c.highUs, c.medianUs});
  // For a lane with no round trips, worstUs stays 0 and this gives 100 µs, but that scale is not
  // written below.
  const double scaleUs = roundScaleUs(worstUs);
  const auto y = [&](double us) {
    // Maps 0 to the lane's bottom and the scale to its top; values above the scale stick to the
    // top. Example: a 41 px lane with a 1000 µs scale puts 500 µs 20 px above the bottom.
    return lane.bottom() - int(std::lround(std::min(us, scaleUs) * (lane.height() - 1) / scaleUs));
  };

  QPolygon median;
  // Draws the median points gathered so far as one polyline, then starts a new run.
  const auto endRun = [&] {
    if (median.size() > 1) {
      p.setPen(highlight);
      p.drawPolyline(median);
    }
    median.clear();
  };
  // The right edge of the last drawn column. A column that does not start there breaks the median
  // line.
  int lastX1 = std::numeric_limits<int>::min();
  for (const TimelineColumn& c : columns) {
    const int x0 = l.x(c.fromMs);
    // Every column is at least 1 px wide, even when a slice is narrower than a pixel.
    const int x1 = std::max(x0 + 1, l.x(c.toMs));
    if (x1 < l.plot.left() || x0 > l.plot.right() || !c.hasData()) {
      endRun();
      continue;
    }
    if (c.allLost()) {
      endRun();
      p.fillRect(QRect(x0, lane.top(), x1 - x0, lane.height()), loss);
      // The run already ended here, so the next column begins a new one whether or not it touches
      // this block.
      lastX1 = x1;
      continue;
    }
    if (c.highUs >= 0) {
      const int top = y(c.highUs);
      // The band runs from the high percentile down to the low one, at least 1 px tall.
      p.fillRect(QRect(x0, top, x1 - x0, std::max(1, y(c.lowUs) - top + 1)), band);
    }
    if (c.medianUs >= 0) {
      if (x0 != lastX1) endRun();
      const int ym = y(c.medianUs);
      median << QPoint(x0, ym) << QPoint(x1 - 1, ym);
    } else {
      endRun();
    }
    if (c.lost > 0) {
      // As tall as the share lost, at least 3 px and at most the lane, and at least 2 px wide.
      // Example: 2 of 10 lost in a 40 px lane gives 8 px.
      const int h = std::max(3, int(std::lround(double(c.lost) * lane.height() / double(c.sent))));
      p.fillRect(QRect(x0, lane.top(), std::max(2, x1 - x0), std::min(h, lane.height())), loss);
    }
    if (c.sent == 0 && c.pending > 0) {
      p.setPen(pal.color(QPalette::Mid));
      p.setBrush(Qt::NoBrush);
      p.drawRect(QRect(x0, lane.top(), std::max(1, x1 - x0 - 1), lane.height() - 1));
    }
    lastX1 = x1;
  }
  endRun();

  // The clip is lifted to write the scale in the right-hand column, then restored, because paintTo
  // expects it set for the next lane.
  p.setClipping(false);
  p.setPen(pal.color(QPalette::Text));
  if (worstUs > 0)
    p.drawText(QRect(l.scales.left() + 4, lane.top(), l.scales.width() - 4, lane.height()),
               Qt::AlignLeft | Qt::AlignTop, scaleText(scaleUs));
  p.setClipRect(l.plot);
}

// --- Words ------------------------------------------------------------------

QString TimelineView::summary() const {
  if (!source_ || hops_.empty() || source_->firstMs() < 0) return QStringLiteral("No data yet.");
  const qint64 from = visibleFromMs();
  const bool dates = crossesDays(from, toMs_);
  QString text = QStringLiteral("From %1 to %2, %3 %4")
                     .arg(clockText(from, dates, false), clockText(toMs_, dates, false))
                     .arg(hops_.size())
                     .arg(hops_.size() == 1 ? QStringLiteral("hop") : QStringLiteral("hops"));
  if (following_) text += QStringLiteral(", following the latest data");

  std::vector<int> lossy;
  std::vector<int> outage;
  // Uses the same grid as a paint at the current size, so the summary and the picture share the
  // cached columns.
  for (const auto& [hop, columns] : lanes(gridFor(layoutFor(rect()).plot.width()))) {
    bool lost = false;
    bool all = false;
    for (const TimelineColumn& c : columns) {
      // The grid reaches past both edges of the view; slices wholly outside it do not count.
      if (c.toMs <= from || c.fromMs >= toMs_) continue;
      lost = lost || c.lost > 0;
      all = all || c.allLost();
    }
    if (lost) lossy.push_back(hop);
    if (all) outage.push_back(hop);
  }
  text +=
      lossy.empty() ? QStringLiteral("; no loss") : QStringLiteral("; loss at ") + hopList(lossy);
  if (!outage.empty())
    text += QStringLiteral("; every probe lost for a while at ") + hopList(outage);
  if (hasSelection()) text += QStringLiteral("; ") + selectionWords();
  return text + QLatin1Char('.');
}

QString TimelineView::selectionWords() const {
  const bool dates = crossesDays(selFromMs_, selToMs_) || crossesDays(visibleFromMs(), toMs_);
  const QString key = QStringLiteral("%1-%2").arg(selFromMs_).arg(selToMs_);
  if (key != selectionCacheKey_) {
    QStringList losses;
    for (const int hop : hops_) {
      // One column spanning the whole selection per hop gives its totals. The source is not null
      // here, because summary() returns earlier without one.
      const auto columns = source_->columns(hop, selFromMs_, selToMs_, 1);
      if (columns.empty() || columns[0].lost == 0) continue;
      losses << QStringLiteral("hop %1 (%2 of %3 probes)")
                    .arg(hop)
                    .arg(columns[0].lost)
                    .arg(columns[0].sent);
    }
    selectionCache_ = losses.isEmpty()
                          ? QStringLiteral("no loss")
                          : QStringLiteral("loss at ") + losses.join(QStringLiteral(", "));
    // The key is cleared in refresh(), so new data is read again even for the same selection.
    selectionCacheKey_ = key;
  }
  return QStringLiteral("selected %1 to %2: %3")
      .arg(clockText(selFromMs_, dates, true), clockText(selToMs_, dates, true), selectionCache_);
}

// --- Input ------------------------------------------------------------------

void TimelineView::keyPressEvent(QKeyEvent* event) {
  const bool shift = event->modifiers() & Qt::ShiftModifier;
  const int key = event->key();
  // Keys 1 to 5 are consecutive key codes, so their offset from Key_1 indexes the presets.
  if (key >= Qt::Key_1 && key < Qt::Key_1 + kPresets) {
    setSpanMs(kPresetMs[key - Qt::Key_1]);
    return;
  }
  switch (key) {
    case Qt::Key_Plus:
    case Qt::Key_Equal: zoomIn(); return;
    case Qt::Key_Minus: zoomOut(); return;
    // A plain arrow pans a tenth of the span and stops following.
    case Qt::Key_Left: shift ? stepSelection(-1) : panBy(-spanMs_ / 10); return;
    case Qt::Key_Right: shift ? stepSelection(1) : panBy(spanMs_ / 10); return;
    case Qt::Key_Home:
      if (source_ && source_->firstMs() >= 0)
        moveView(source_->firstMs() + spanMs_, spanMs_, false);
      return;
    case Qt::Key_End: setFollowing(true); return;
    case Qt::Key_Escape:
      // Only a selection to clear: otherwise Escape is the window's.
      if (hasSelection()) {
        clearSelection();
        return;
      }
      break;
    default: break;
  }
  // Keys not handled here, including Escape without a selection, go to the base class so the
  // parent can act on them.
  QWidget::keyPressEvent(event);
}

void TimelineView::wheelEvent(QWheelEvent* event) {
  const int delta = event->angleDelta().y();
  // Horizontal-only scrolling has no vertical delta, so it is neither handled nor accepted.
  if (delta == 0) return;
  const Layout l = layoutFor(rect());
  // Each 120 units of wheel delta scale the span by 1/1.25: one notch away from the user gives 0.8
  // of the span, and one notch toward the user gives 1.25 times. The time under the pointer stays
  // under it.
  zoomAround(msAt(l, event->position().x()), std::pow(1.25, -double(delta) / 120.0));
  event->accept();
}

void TimelineView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  setFocus(Qt::MouseFocusReason);
  const Layout l = layoutFor(rect());
  dragStartX_ = int(event->position().x());
  // Moves work from the press position and the right edge at the press, not from the last move, so
  // rounding does not pile up.
  dragStartToMs_ = toMs_;
  if (event->modifiers() & Qt::ShiftModifier) {
    drag_ = Drag::Select;
    // The selection appears only once the pointer moves; a Shift+click without moving clears it on
    // release.
    anchorMs_ = movingMs_ = msAt(l, event->position().x());
  } else {
    drag_ = Drag::Pan;
  }
}

void TimelineView::mouseMoveEvent(QMouseEvent* event) {
  const Layout l = layoutFor(rect());
  const double dx = event->position().x() - dragStartX_;
  if (drag_ == Drag::Pan && dx != 0) {
    // Dragging right moves the view into the past. Example: with 600 px for a 10 min span, 60 px
    // to the right moves the right edge back 60 s.
    moveView(dragStartToMs_ - qint64(dx * double(spanMs_) / std::max(1, l.plot.width())), spanMs_,
             false);
  } else if (drag_ == Drag::Select) {
    movingMs_ = msAt(l, event->position().x());
    selFromMs_ = std::min(anchorMs_, movingMs_);
    selToMs_ = std::max(anchorMs_, movingMs_);
    // Only repaints during the drag; the signal waits for the release.
    changed();
  }
}

void TimelineView::mouseReleaseEvent(QMouseEvent* event) {
  if (drag_ == Drag::Select) {
    // Takes in the release position, then tells the owner either the final period or that the
    // selection is now empty.
    mouseMoveEvent(event);
    if (hasSelection())
      Q_EMIT periodSelected(selFromMs_, selToMs_);
    else
      Q_EMIT selectionCleared();
  }
  drag_ = Drag::None;
}

QSize TimelineView::sizeHint() const {
  const int line = fontMetrics().height();
  // 40 lines wide; 2 lines plus 1.5 lines per hop tall, counting at least 4 hops. Example: 6 hops
  // give 2 + 9 = 11 lines.
  return {line * 40, line * (2 + std::max<int>(4, int(hops_.size())) * 3 / 2)};
}

QSize TimelineView::minimumSizeHint() const {
  const int line = fontMetrics().height();
  return {line * 16, line * 5};
}

}  // namespace sonarello::timeline
