#pragma once

#include <QList>
#include <QtGlobal>

#include "report/ReportWriter.h"

namespace history {
class HistoryReader;
}

// The per-hop table and the verdict of one period [fromMs, toMs) of a
// recorded route watch, as the live watch showed them over the same
// probes.
//
// Where the reader reads the period from the probes (HistoryReader::
// fromProbes), they are played back in cycle order through a table of
// the watch's own (PeriodReplay): rows, figures, Last, the own-loss marks
// and the verdict are what a live watch over those probes shows. A cycle
// belongs to the period when its first probe left within it; one whose
// probes have not all settled (the process died within their timeout)
// does not count, as it would not live. A longer period is read from the
// roll-ups (PeriodRollUps): the same verdict over figures from the totals,
// the table's cycle accounting approximated (exact is false).
namespace sonarello::period {

struct PeriodReport {
  // The recording's description; its start is the period's, which the
  // verdict's tally counts from.
  report::RunInfo info;
  QList<report::WatchHopRecord> hops;
  // cycles: those counted in the period; durationMs: the period's length.
  report::WatchVerdictRecord verdict;
  // The period, bounded by the recording's start and end.
  qint64 fromMs = 0;
  qint64 toMs = 0;
  bool exact = true;     // from the probes; false: from roll-ups
  qint64 unsettled = 0;  // probes kept as sent, fate never known
  bool reached = false;  // the target answered in the period
  bool found = false;    // the recording exists
};

PeriodReport periodReport(const history::HistoryReader& reader, qint64 recording, qint64 fromMs,
                          qint64 toMs);

// started, one watchHop per row, watchVerdict, finished: through the
// report's own writers, as a live watch's report.
void writePeriod(const PeriodReport& period, report::ReportWriter& writer);

// The loss (%) to the target in the period: that of the last row the
// target answered at; 100 when it answered at none and cycles counted; -1
// when none did.
double targetLossPercent(const PeriodReport& period);

}  // namespace sonarello::period
