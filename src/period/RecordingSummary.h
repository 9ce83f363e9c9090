#pragma once

#include <QString>
#include <QtGlobal>

#include "history/HistoryTypes.h"

namespace history {
class HistoryReader;
}

// One recording as the lists of recordings show it (the History window,
// `--history`): how long it ran, the loss to the target over all of it and
// the verdict, from the same period figures a selected period shows.
namespace sonarello::period {

struct RecordingSummary {
  qint64 durationMs = -1;   // -1: not ended (running, or its process died)
  double lossPercent = -1;  // to the target; -1 when nothing counted
  QString verdict;
  QString ended;  // "completed", "stopped", ... or "not ended"
};

RecordingSummary summarize(const history::HistoryReader& reader, const history::Recording& r,
                           qint64 nowMs);

// "2 h 5 min", "45 s", "3 d 4 h": a duration as the lists show it.
QString durationText(qint64 ms);
// "12.5 %"; empty for -1.
QString lossText(double percent);

}  // namespace sonarello::period
