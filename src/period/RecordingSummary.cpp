/*
 * Builds one recording's list entry from its period report. durationText and lossText format the
 * results for display.
 */
#include "period/RecordingSummary.h"

#include <algorithm>

#include "history/HistoryReader.h"
#include "period/PeriodReport.h"

namespace sonarello::period {

RecordingSummary summarize(const history::HistoryReader& reader, const history::Recording& r,
                           qint64 nowMs) {
  RecordingSummary s;
  // Clamped at 0, so an end before the start counts as no time.
  if (r.endMs) s.durationMs = std::max<qint64>(0, *r.endMs - r.start.startMs);
  s.ended = r.howEnded.isEmpty() ? QStringLiteral("not ended") : r.howEnded;
  const PeriodReport p =
      periodReport(reader, r.id, r.start.startMs, r.endMs ? *r.endMs + 1 : nowMs + 1);
  s.lossPercent = targetLossPercent(p);
  s.verdict = p.verdict.text;
  return s;
}

QString durationText(qint64 ms) {
  const qint64 s = ms / 1000;
  // For example, 93,784,000 ms is 93,784 s, which gives d=1 and h=2, so "1 d 2 h".
  const qint64 d = s / 86400, h = s % 86400 / 3600, m = s % 3600 / 60, sec = s % 60;
  if (d > 0) return QStringLiteral("%1 d %2 h").arg(d).arg(h);
  if (h > 0) return QStringLiteral("%1 h %2 min").arg(h).arg(m);
  if (m > 0) return QStringLiteral("%1 min %2 s").arg(m).arg(sec);
  return QStringLiteral("%1 s").arg(sec);
}

QString lossText(double percent) {
  // Any negative value gives an empty string. 12.345 gives "12.3 %".
  return percent < 0 ? QString() : QString::number(percent, 'f', 1) + QStringLiteral(" %");
}

}  // namespace sonarello::period
