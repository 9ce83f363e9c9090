#pragma once

#include <QString>
#include <QWidget>
#include <vector>

// The round trips of one hop over time, drawn from the hop's ring of
// recent settled probes (WatchHop::history()): one bar per probe, oldest at
// the left, scaled to the slowest on show; a lost probe is a full-height
// bar in the loss accent, so losses stand out at a glance. Colours come
// from the palette (the bars are its highlight on its base), the accent
// from the base's lightness, as the table's.
namespace sonarello::watchwindow {

class WatchGraph final : public QWidget {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(WatchGraph)

 public:
  explicit WatchGraph(QWidget* parent = nullptr);

  // history: round trips in ns, oldest first, negative for a loss.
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
