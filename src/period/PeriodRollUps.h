#pragma once

#include <QList>
#include <QString>
#include <vector>

#include "history/RollUp.h"
#include "period/PeriodReplay.h"
#include "report/ReportWriter.h"
#include "watch/WatchVerdict.h"

// A long period's rows from the reader's per-hop figures (roll-ups where
// the probes are no longer read), judged by the watch's own verdict.
//
// The roll-ups keep counts and totals, not cycles: each row counts the
// probes of its hop, a hop's cycles are its probes, and the rows end at
// the lowest hop where the target answered (a live table drops the rows
// past it). They keep no count per node: a row's nodes are listed in the
// order they were first seen, their counts 0, the first being its label.
namespace sonarello::period {

struct RollUpRows {
  QList<report::WatchHopRecord> hops;
  watch::WatchVerdict verdict;
  qint64 cycles = 0;     // the most probes a row counted
  qint64 unsettled = 0;  // kept as sent, fate unknown
  bool reached = false;  // the target answered
};

// The stored totals of one hop as round-trip figures (ns).
stats::RoundTripStatistics figuresFrom(const history::HopFigures& f);

RollUpRows rollUpRows(const std::vector<history::HopFigures>& figures, const RecordedNodes& nodes,
                      const std::vector<QString>& names);

}  // namespace sonarello::period
