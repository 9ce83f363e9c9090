#pragma once

#include <QRect>
#include <QTimer>
#include <QWidget>

#include "live/LiveText.h"

namespace sonarello {

class LiveModel;

// Draws a LiveModel in the banner's place, green on black like the pane.
//
// Ping run: one bar per request, the newest at the right (bars narrow as
// the run fills the graph), scaled to the
// slowest reply on screen (the scale is written at the top left); lost
// requests are red bars of full height; a dotted line marks the run's
// average. The figures of the whole run stand on the right, and the last
// loss's cause under the graph.
// Trace: one column per hop that answered, a bar from its fastest to its
// slowest probe with the average marked, lost probes as red marks at the
// top, hop numbers underneath; the largest rise from one answering hop to
// the next is drawn in yellow.
//
// Repaints are coalesced: a burst of events costs one repaint at most
// every kRefreshMs, and none while the strip or its window is hidden or
// minimised. The accessible description follows the figures.
class LiveStrip final : public QWidget {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(LiveStrip)

 public:
  static constexpr int kRefreshMs = 40;
  // Each request's bar is as wide as the plot allows for the requests on
  // screen, between these (pixels).
  static constexpr int kMinPointWidth = 2;
  static constexpr int kMaxPointWidth = 8;
  // The figures stand in columns of this many rows.
  static constexpr int kFigureRows = 4;

  explicit LiveStrip(const LiveModel& model, QWidget* parent = nullptr);

  // The tooltip for a point of the strip (empty where there is none): a
  // request, a hop, the line under the graph, or what a figure measures.
  QString toolTipAt(const QPoint& pos) const;
  // Where figure `index` of `count` is drawn.
  QRect figureCell(int index, int count) const;
  // The form of figure `index` the strip draws: its value, or the longest
  // shorter form that fits its cell (elided only when none does).
  QString shownFigure(int index) const;
  // Where the value of figure `index` is drawn.
  QRect figureValueRect(int index, const QList<live::Figure>& figures) const;
  // The line under the ping graph as drawn (a shorter form where needed).
  QString shownBelowLine() const;
  // The area the graph or the hop columns take.
  QRect plotRect() const;
  // How many requests the ping graph has room for.
  int pointRoom() const;
  // Width of one request's place in the ping graph now.
  int pointWidth() const;
  // Width of one hop column for the model's hops.
  int columnWidth() const;
  // Paint events so far (for tests of the coalescing).
  int paintCount() const { return paints_; }

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void scheduleRefresh();
  void refresh();
  int textRow() const;
  QRect figuresRect() const;
  QList<live::Figure> figures() const;
  QFont stripFont() const;
  void paintPing(QPainter& p) const;
  void paintTrace(QPainter& p) const;
  void paintFigures(QPainter& p) const;

  const LiveModel& model_;
  QTimer refresh_;
  QObject* watchedWindow_ = nullptr;
  bool stale_ = false;  // changes came while nothing could be drawn
  int paints_ = 0;
};

}  // namespace sonarello
