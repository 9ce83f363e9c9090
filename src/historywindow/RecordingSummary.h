#pragma once

#include <QString>
#include <QtGlobal>

#include "history/HistoryTypes.h"

namespace history {
class HistoryReader;
}

// One recording as the History window lists it: how long it ran, the loss
// to the target over all of it and the verdict, from the same period
// figures a selected period shows.
namespace sonarello::historywindow {

struct RecordingSummary {
  qint64 durationMs = -1;  // -1: not ended (running, or its process died)
  QString loss;            // "12.5 %", or empty when nothing counted
  QString verdict;
  QString ended;  // "completed", "stopped", ... or "not ended"
};

RecordingSummary summarize(const history::HistoryReader& reader, const history::Recording& r,
                           qint64 nowMs);

// "2 h 5 min", "45 s", "3 d 4 h": a duration as the list shows it.
QString durationText(qint64 ms);

}  // namespace sonarello::historywindow
