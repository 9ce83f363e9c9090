/*
 * Builds the once-a-minute status line of an unattended recording. It reads the sent and lost
 * counts of the target's row, or of the last row while the target has never answered. It then
 * reports the difference from the counts kept at the previous call, so each line covers only the
 * probes since then.
 */
#include "cli/RecordingStatus.h"

#include "watch/WatchVerdict.h"

namespace sonarello::cli {

QString RecordingStatus::line(const watch::RouteWatch& watch, qint64 recording) {
  const watch::WatchTable& table = watch.table();
  // The target's row; while it has never answered, the farthest one probed.
  const auto& rows = table.rows();
  int hop = table.targetHop();
  if (hop <= 0) hop = int(rows.size());
  qint64 sent = 0;
  qint64 lost = 0;
  if (hop > 0 && hop <= int(rows.size())) {
    const auto& figures = rows[size_t(hop - 1)].figures();
    sent = figures.sent();
    lost = figures.lost();
  }
  // When the row changes, say from the last row to the target's row once it answers, the kept
  // counts belong to another row. The new row's whole counts are then taken.
  if (hop != hop_) sent_ = lost_ = 0;  // another row: its counts from the start
  const qint64 minuteSent = sent - sent_;
  const qint64 minuteLost = lost - lost_;
  hop_ = hop;
  sent_ = sent;
  lost_ = lost;
  // No new probes, and no division by zero: "no probes counted".
  const QString loss =
      minuteSent > 0
          ? QStringLiteral("%1 % (%2 of %3 probes)")
                .arg(QString::number(double(minuteLost) * 100.0 / double(minuteSent), 'f', 1))
                .arg(minuteLost)
                .arg(minuteSent)
          : QStringLiteral("no probes counted");
  return QStringLiteral("Recording %1: %2 counted; loss to the target over the last minute: %3.")
      .arg(recording)
      .arg(watch::cycleCount(table.cyclesCounted()))
      .arg(loss);
}

}  // namespace sonarello::cli
