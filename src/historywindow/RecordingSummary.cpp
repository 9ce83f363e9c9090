/*
 * Turns a recording into the texts of one History list row, using a period report over the whole
 * recording.
 */
#include "historywindow/RecordingSummary.h"

#include "history/HistoryReader.h"
#include "period/PeriodReport.h"

namespace sonarello::historywindow {

RecordingSummary summarize(const history::HistoryReader& reader, const history::Recording& r,
                           qint64 nowMs) {
  RecordingSummary s;
  s.durationMs = r.endMs ? *r.endMs - r.start.startMs : -1;
  s.ended = r.howEnded.isEmpty() ? QStringLiteral("not ended") : r.howEnded;
  // The period runs from the start to one past the end, or to one past now while the recording has
  // no end.
  const qint64 to = r.endMs ? *r.endMs + 1 : nowMs + 1;
  const period::PeriodReport p = period::periodReport(reader, r.id, r.start.startMs, to);
  s.verdict = p.verdict.text;
  const double loss = period::targetLossPercent(p);
  // A negative loss leaves the text empty; 12.34 becomes 12.3 %.
  if (loss >= 0) s.loss = QStringLiteral("%1 %").arg(loss, 0, 'f', 1);
  return s;
}

QString durationText(qint64 ms) {
  const qint64 s = ms / 1000;
  // 7530000 ms is 7530 s, which gives 2 h 5 min; any part of a second is dropped.
  const qint64 d = s / 86400, h = s % 86400 / 3600, m = s % 3600 / 60, sec = s % 60;
  if (d > 0) return QStringLiteral("%1 d %2 h").arg(d).arg(h);
  if (h > 0) return QStringLiteral("%1 h %2 min").arg(h).arg(m);
  if (m > 0) return QStringLiteral("%1 min %2 s").arg(m).arg(sec);
  return QStringLiteral("%1 s").arg(sec);
}

}  // namespace sonarello::historywindow
