#pragma once

#include <QString>
#include <QWidget>
#include <vector>

// The route watch window's one-hop graph as it was before the timeline
// replaced it, kept here as the reference the timeline's paint time is
// measured against.
//
// The round trips of one hop over time, drawn from the table's timeline
// (WatchTable::timeline()): one slot per cycle in the order the cycles
// were sent, oldest at the left, each probe's outcome in its own cycle's
// slot as soon as it is known. A bar is scaled to the slowest on show; a
// lost probe is a full-height bar in the loss accent, so an outage is one
// block; a probe still in flight is an empty outline; a cycle that did not
// reach the hop leaves its slot empty. Colours come from the palette (the
// bars are its highlight on its base, outlines its mid tone), the accent
// from the base's lightness, as the table's.
namespace sonarello::watchwindow {

class WatchGraph final : public QWidget {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(WatchGraph)

 public:
  explicit WatchGraph(QWidget* parent = nullptr);

  // history: a timeline's values, oldest first: round trips in ns, or
  // WatchTable::kSlotLost, kSlotPending, kSlotNone.
  // title: what the graph is of ("Hop 3: r3.lab (10.0.3.1)"); empty: none.
  void setHistory(std::vector<qint64> history, const QString& title);
  const std::vector<qint64>& history() const { return history_; }
  // What the graph says in words (also its accessible description).
  QString summary() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<qint64> history_;
  QString title_;
};

}  // namespace sonarello::watchwindow
