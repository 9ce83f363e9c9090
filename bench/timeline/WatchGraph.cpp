/*
 * Draws one hop's timeline as a bar graph and describes it in words. setHistory stores the slot
 * values and title, refreshes the accessible description from summary() and schedules a repaint,
 * but only when something changed. paintEvent draws the border and the summary line, then one mark
 * per value in slots sized against WatchTable::kHistory, so a short history sits at the right.
 */
#include "WatchGraph.h"

#include <QPainter>
#include <algorithm>

#include "report/TextReportWriter.h"
#include "watch/WatchTable.h"
#include "watchwindow/WatchTableModel.h"

namespace sonarello::watchwindow {

WatchGraph::WatchGraph(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("watchGraph"));
  setAccessibleName(QStringLiteral("Round trips of the selected hop"));
  // paintEvent fills the whole rect itself, so Qt need not clear the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void WatchGraph::setHistory(std::vector<qint64> history, const QString& title) {
  // Identical input costs no accessibility update or repaint.
  if (history == history_ && title == title_) return;
  history_ = std::move(history);
  title_ = title;
  setAccessibleDescription(summary());
  update();
}

QString WatchGraph::summary() const {
  if (title_.isEmpty()) return QStringLiteral("No hop yet.");
  qint64 probes = 0;
  qint64 lost = 0;
  qint64 pending = 0;
  qint64 worst = -1;
  for (const qint64 ns : history_) {
    // In-flight slots are counted apart and are not probes. A lost one counts as a probe, and any
    // other negative value is ignored.
    if (ns == watch::WatchTable::kSlotPending) {
      ++pending;
    } else if (ns == watch::WatchTable::kSlotLost) {
      ++probes;
      ++lost;
    } else if (ns >= 0) {
      ++probes;
      worst = std::max(worst, ns);
    }
  }
  QString text =
      QStringLiteral("%1: the last %2 probes, %3 lost").arg(title_).arg(probes).arg(lost);
  if (worst >= 0) text += QStringLiteral(", slowest %1 ms").arg(report::watchMs(worst));
  if (pending > 0) text += QStringLiteral(", %1 in flight").arg(pending);
  return text + QLatin1Char('.');
}

QSize WatchGraph::sizeHint() const {
  return {fontMetrics().height() * 30, fontMetrics().height() * 6};
}

QSize WatchGraph::minimumSizeHint() const {
  return {fontMetrics().height() * 8, fontMetrics().height() * 4};
}

void WatchGraph::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().color(QPalette::Base));
  p.setPen(palette().color(QPalette::Mid));
  p.drawRect(rect().adjusted(0, 0, -1, -1));
  const int line = fontMetrics().height();
  p.setPen(palette().color(QPalette::Text));
  p.drawText(rect().adjusted(4, 2, -4, 0), Qt::AlignLeft | Qt::AlignTop, summary());

  // The bars start one text line down, below the summary.
  const QRect area = rect().adjusted(4, line + 4, -4, -3);
  if (history_.empty() || area.height() <= 0 || area.width() <= 0) return;
  // The maximum can be a negative sentinel or zero, so it is clamped to 1 to keep the division
  // below defined.
  const qint64 worst = std::max<qint64>(1, *std::max_element(history_.begin(), history_.end()));
  // A slot per cycle the timeline can hold, newest at the right, so the
  // time axis stays put as it fills.
  const double slot = static_cast<double>(area.width()) / watch::WatchTable::kHistory;
  // One pixel is kept as a gap between bars, but a bar is never narrower than 1 px.
  const int barWidth = std::max(1, static_cast<int>(slot) - 1);
  const QColor bar = palette().color(QPalette::Highlight);
  const QColor loss = WatchTableModel::lossAccent();
  const QColor pending = palette().color(QPalette::Mid);
  // With 100 values in a 128-slot timeline, first is 28, so the newest value lands in the last
  // slot.
  const int first = watch::WatchTable::kHistory - static_cast<int>(history_.size());
  for (size_t i = 0; i < history_.size(); ++i) {
    const int x = area.left() + static_cast<int>((first + static_cast<int>(i)) * slot);
    const qint64 ns = history_[i];
    if (ns == watch::WatchTable::kSlotLost) {
      p.fillRect(QRect(x, area.top(), barWidth, area.height()), loss);
      continue;
    }
    if (ns == watch::WatchTable::kSlotPending) {
      p.setPen(pending);
      p.setBrush(Qt::NoBrush);
      // The outline is one pixel smaller, since a pen-drawn rectangle reaches one pixel past its
      // rect.
      p.drawRect(QRect(x, area.top(), std::max(1, barWidth - 1), area.height() - 1));
      continue;
    }
    if (ns < 0) continue;
    // With a maximum of 4,000,000 ns and a 60 px area, 2,000,000 ns gives h = 30. Tiny round trips
    // still get 1 px.
    const int h = std::max(
        1, static_cast<int>(static_cast<double>(ns) * area.height() / static_cast<double>(worst)));
    p.fillRect(QRect(x, area.bottom() - h + 1, barWidth, h), bar);
  }
}

}  // namespace sonarello::watchwindow
