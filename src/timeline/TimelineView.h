#pragma once

#include <QImage>
#include <QMap>
#include <QString>
#include <QWidget>
#include <functional>
#include <map>
#include <vector>

#include "timeline/TimelineSource.h"

class QAction;
class QToolBar;

// A watch's hops over time: one lane per hop, time across on the local
// clock. Each lane draws, per slice of time, the band of its round trips
// (10th to 90th percentile) and their median as a line, scaled per lane
// to a round figure written at the lane's right: round trips grow along
// the path, and one scale for all would flatten the near hops, whose
// changes matter as much. Loss is marked in the loss accent at the top of
// the lane, as tall as the share lost; a slice where every probe was lost
// fills the lane (an outage is one block). A slice whose probes are all
// still out is an outline.
//
// Zoom: the wheel (around the pointer), + and - (around the centre; the
// right edge while following). Pan: drag, Left and Right. Home: the start.
// Keys 1 to 5: 10 min, 1 h, 6 h, 24 h, 7 d, keeping the right edge. While
// following (End, or the Now action), the right edge is the source's
// lastMs() at each refresh(); panning or zooming away stops following.
// A period is selected by a drag with Shift held, or Shift+Left and
// Shift+Right (in steps of about a twelfth of the span); Escape clears it.
//
// How an owner uses it:
//
//   auto* view = new timeline::TimelineView(parent);
//   view->setSource(&storeSource);   // e.g. StoreTimelineSource; not owned
//   view->setLaneLabel([this](int hop) { return nodeTextOf(hop); });
//   parentLayout->addWidget(view->createToolBar(parent));  // optional
//   parentLayout->addWidget(view);
//   connect(view, &TimelineView::periodSelected, this, &Owner::showPeriod);
//   connect(view, &TimelineView::selectionCleared, this, &Owner::showAll);
//   // once a second (and once data arrives):
//   view->refresh();
//
// The lane is labelled with the source's hop number, then the text the
// label callback gives for it. Nothing is read while the view is not
// painted or asked for its summary; data read for a paint is kept until
// the next refresh() or a change of the visible period.
namespace sonarello::timeline {

class TimelineView final : public QWidget {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TimelineView)

 public:
  // Down to a few cycles of a fast watch (the source never slices finer
  // than its data).
  static constexpr qint64 kMinSpanMs = 10LL * 1000;
  static constexpr qint64 kMaxSpanMs = 400LL * 24 * 3600 * 1000;
  static constexpr int kPresets = 5;
  // 10 min, 1 h, 6 h, 24 h, 7 d: keys 1 to 5.
  static constexpr qint64 kPresetMs[kPresets] = {10LL * 60 * 1000, 3600LL * 1000, 6 * 3600LL * 1000,
                                                 24 * 3600LL * 1000, 7 * 24 * 3600LL * 1000};
  // Columns are at least this wide: the slices follow the zoom.
  static constexpr int kMinColumnPx = 3;

  explicit TimelineView(QWidget* parent = nullptr);
  ~TimelineView() override;

  // The data, not owned: it must outlive the view, or be replaced first.
  void setSource(TimelineSource* source);
  TimelineSource* source() const { return source_; }
  using LaneLabel = std::function<QString(int hop)>;
  void setLaneLabel(LaneLabel label);
  void setLaneLabels(const QMap<int, QString>& labels);

  // Re-reads the source's hops and span; following, the right edge moves to
  // its lastMs().
  void refresh();

  qint64 visibleFromMs() const { return toMs_ - spanMs_; }
  qint64 visibleToMs() const { return toMs_; }
  qint64 spanMs() const { return spanMs_; }
  void setVisiblePeriod(qint64 fromMs, qint64 toMs);  // stops following
  void setSpanMs(qint64 spanMs);                      // keeps the right edge
  bool isFollowing() const { return following_; }
  void setFollowing(bool follow);
  void zoomIn();
  void zoomOut();
  void panBy(qint64 ms);  // stops following

  bool hasSelection() const { return selToMs_ > selFromMs_; }
  qint64 selectionFromMs() const { return selFromMs_; }
  qint64 selectionToMs() const { return selToMs_; }
  void setSelection(qint64 fromMs, qint64 toMs);  // emits periodSelected
  void clearSelection();                          // emits selectionCleared
  // The step of Shift+Left and Shift+Right at the current span.
  qint64 selectionStepMs() const;

  // For a toolbar or menu the owner places.
  QAction* zoomInAction() const { return zoomIn_; }
  QAction* zoomOutAction() const { return zoomOut_; }
  QAction* nowAction() const { return now_; }
  QList<QAction*> presetActions() const { return presets_; }
  QToolBar* createToolBar(QWidget* parent) const;

  // What the view shows, in words (its accessible description).
  QString summary() const;
  // The clock labels under the lanes at the current size.
  QStringList axisLabels() const;
  // Where things are drawn at the current size.
  QRect plotRect() const;
  QRect laneRect(int hop) const;
  int xOf(qint64 ms) const;

  // The view drawn at `size`, for export (no focus frame).
  QImage renderImage(QSize size) const;
  bool savePng(const QString& path) const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 Q_SIGNALS:
  void periodSelected(qint64 fromMs, qint64 toMs);
  void selectionCleared();
  void visiblePeriodChanged(qint64 fromMs, qint64 toMs);
  void followingChanged(bool following);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  struct Layout;
  struct Grid {
    qint64 fromMs = 0;
    qint64 sliceMs = 0;
    int count = 0;
    bool operator==(const Grid&) const = default;
  };

  Layout layoutFor(const QRect& area) const;
  Grid gridFor(int plotWidth) const;
  const std::map<int, std::vector<TimelineColumn>>& lanes(const Grid& grid) const;
  void paintTo(QPainter& p, const QRect& area, bool focusFrame) const;
  void paintLane(QPainter& p, const Layout& l, int index, int hop,
                 const std::vector<TimelineColumn>& columns) const;
  QString laneText(int hop) const;

  // Moves the view; keeps following only when `follow`.
  void moveView(qint64 toMs, qint64 spanMs, bool follow);
  void zoomAround(qint64 anchorMs, double factor);
  void stepSelection(int direction);
  void selectionChanged();
  void changed();
  QString selectionWords() const;
  qint64 msAt(const Layout& l, double x) const;

  TimelineSource* source_ = nullptr;
  LaneLabel label_;
  std::vector<int> hops_;
  qint64 toMs_ = 0;
  qint64 spanMs_ = kPresetMs[0];
  bool following_ = true;
  qint64 selFromMs_ = 0;
  qint64 selToMs_ = 0;
  qint64 anchorMs_ = 0;  // the selection's fixed edge
  qint64 movingMs_ = 0;  // and the one Shift+arrows move

  enum class Drag { None, Pan, Select };
  Drag drag_ = Drag::None;
  int dragStartX_ = 0;
  qint64 dragStartToMs_ = 0;

  // Columns read for the last grid, until refresh() or a new grid.
  mutable Grid cachedGrid_;
  mutable bool cacheValid_ = false;
  mutable std::map<int, std::vector<TimelineColumn>> cache_;
  mutable QString selectionCacheKey_;
  mutable QString selectionCache_;
  bool descriptionStale_ = true;

  QAction* zoomIn_ = nullptr;
  QAction* zoomOut_ = nullptr;
  QAction* now_ = nullptr;
  QList<QAction*> presets_;
};

}  // namespace sonarello::timeline
