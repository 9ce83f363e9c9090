#pragma once

#include <QString>
#include <QtGlobal>
#include <vector>

#include "history/HistoryTypes.h"
#include "watch/WatchTable.h"

// Recorded probes played back through a route watch's own table, cycle by
// cycle in the order they were sent, each probe settled as the live watch
// settled it: the rows and figures that table holds are those a live watch
// over the same probes showed.
namespace sonarello::period {

struct Replay {
  watch::WatchTable table;
  qint64 unsettled = 0;  // probes of the period's cycles whose fate is not known
};

// The node of each stored probe, as the recording numbers them.
struct RecordedNodes {
  QString target;                  // the recording's address
  std::vector<QString> addresses;  // by node index
  // By node index: why it refused probes; empty when it said nothing.
  std::vector<QString> refusals;
};

// The entry of a list by node index; empty where there is none.
inline QString byIndex(const std::vector<QString>& list, int index) {
  return index >= 0 && static_cast<size_t>(index) < list.size() ? list[static_cast<size_t>(index)]
                                                                : QString();
}

// probes: as HistoryReader::probes() gives them, from fromMs and at least
// as far past toMs as a cycle's probes leave after its first. Cycles whose
// first probe left in [fromMs, toMs) count; one that has lost its first
// hops to the period's start, or whose probes have not all settled, does
// not.
Replay replayProbes(const std::vector<history::StoredProbe>& probes, qint64 fromMs, qint64 toMs,
                    const RecordedNodes& nodes);

// One stored probe as the live watch settled it.
watch::WatchProbe watchProbe(const history::StoredProbe& probe, const RecordedNodes& nodes);

}  // namespace sonarello::period
