/*
 * Builds the report of one period of a recording. It clamps the period to the recording's bounds
 * and collects node addresses, names and refusal reasons by index. When the reader reads the
 * period from probes, or the period is empty, the stored probes are replayed through a WatchTable;
 * otherwise roll-up rows are used and exact is false. writePeriod emits the result through a
 * ReportWriter in the order started, hops, verdict, finished, and targetLossPercent reads the loss
 * from the hop rows.
 */
#include "period/PeriodReport.h"

#include <algorithm>

#include "history/HistoryReader.h"
#include "period/PeriodReplay.h"
#include "period/PeriodRollUps.h"
#include "report/RunDescription.h"
#include "report/WatchReport.h"
#include "watch/TableVerdict.h"

namespace sonarello::period {

namespace {

// A cycle's probes leave together (over TCP, a growing cycle's within a
// few timeouts): probes read this far past the period complete its last
// cycles.
constexpr qint64 kCycleReachMs = 60'000;

// Why a node refused probes, as recorded (its latest refusal).
QString refusalReason(const history::HistoryReader& reader, qint64 recording, int index) {
  return reader.nodeRefusal(recording, index);
}

}  // namespace

PeriodReport periodReport(const history::HistoryReader& reader, qint64 recording, qint64 fromMs,
                          qint64 toMs) {
  PeriodReport p;
  const auto rec = reader.recording(recording);
  // An unknown recording returns found false, with every other field at its default.
  if (!rec) return p;
  p.found = true;
  p.info = report::recordingRunInfo(*rec);
  p.fromMs = std::max(fromMs, rec->start.startMs);
  // E.g. a recording from 1000 with endMs 4999, asked for [0, 10000), gives fromMs 1000 and toMs
  // min(10000, 5000) = 5000; the +1 includes the last millisecond. toMs never falls below fromMs,
  // so durationMs is never negative, even for a period past the recording's end.
  p.toMs = std::max(p.fromMs, rec->endMs ? std::min(toMs, *rec->endMs + 1) : toMs);
  p.info.startUtcMs = p.fromMs;

  RecordedNodes nodes;
  nodes.target = rec->start.address;
  nodes.addresses = reader.nodeAddresses(recording);
  std::vector<QString> names;
  // names and refusals share indices with addresses, which the name lookup over the rows below
  // relies on.
  for (size_t i = 0; i < nodes.addresses.size(); ++i) {
    names.push_back(reader.nodeName(recording, static_cast<int>(i)));
    nodes.refusals.push_back(refusalReason(reader, recording, static_cast<int>(i)));
  }

  const qint64 durationMs = p.toMs - p.fromMs;
  // An empty period replays no probes instead of reading the roll-ups, which gives a table with no
  // cycles.
  if (durationMs == 0 || reader.fromProbes(recording, p.fromMs, p.toMs)) {
    Replay r =
        replayProbes(durationMs == 0 ? std::vector<history::StoredProbe>{}
                                     : reader.probes(recording, p.fromMs, p.toMs + kCycleReachMs),
                     p.fromMs, p.toMs, nodes);
    // The nodes' names as the recording kept them.
    for (watch::WatchHop& row : r.table.rows()) {
      for (watch::WatchNode& node : row.nodes()) {
        const auto at = std::find(nodes.addresses.begin(), nodes.addresses.end(), node.address);
        // A node whose address the recording does not list keeps its name; every node is marked
        // named either way.
        if (at != nodes.addresses.end())
          node.name = names[static_cast<size_t>(at - nodes.addresses.begin())];
        node.named = true;
      }
    }
    const watch::WatchVerdict verdict = watch::tableVerdict(r.table);
    p.hops = report::watchHopRecords(r.table, verdict);
    p.verdict = report::verdictRecord(verdict, r.table.cyclesCounted(), durationMs);
    p.reached = r.table.reached();
    p.unsettled = r.unsettled;
    return p;
  }
  p.exact = false;
  const RollUpRows rows = rollUpRows(reader.hopFigures(recording, p.fromMs, p.toMs), nodes, names);
  p.hops = rows.hops;
  p.verdict = report::verdictRecord(rows.verdict, rows.cycles, durationMs);
  p.reached = rows.reached;
  p.unsettled = rows.unsettled;
  return p;
}

void writePeriod(const PeriodReport& period, report::ReportWriter& writer) {
  writer.started(period.info);
  for (const report::WatchHopRecord& h : period.hops) writer.watchHop(h);
  writer.watchVerdict(period.verdict);
  report::RunEnd end;
  end.why = report::RunEnd::Why::Complete;
  end.reached = period.reached;
  // The target's figures when it answered: its row is the last.
  if (period.reached && !period.hops.isEmpty()) {
    end.stats = period.hops.back().figures;
    end.sent = end.stats.sent();
    end.received = end.stats.received();
  }
  writer.finished(end);
}

double targetLossPercent(const PeriodReport& period) {
  // Scans back from the last row, so the deepest row where the target answered wins.
  for (auto it = period.hops.crbegin(); it != period.hops.crend(); ++it) {
    const bool target = std::any_of(it->nodes.begin(), it->nodes.end(), [&](const auto& n) {
      return !n.address.isEmpty() && n.address == period.info.address;
    });
    if (target) return it->figures.settledLossPercent();
  }
  // E.g. verdict.cycles 0 gives -1, so a period with no counted cycles reports no loss figure
  // rather than 100.
  return period.verdict.cycles > 0 ? 100.0 : -1;
}

}  // namespace sonarello::period
