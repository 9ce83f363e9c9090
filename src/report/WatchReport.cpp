/*
 * Runs a route watch for the report mode and writes its table and verdict when it ends. run()
 * starts the watch and spins a local event loop until ended() marks it finished. started() stamps
 * the start time that the verdict's duration is measured from.
 */
#include "report/WatchReport.h"

#include "report/RunDescription.h"

#include <QDateTime>
#include <QEventLoop>
#include <algorithm>

namespace sonarello::report {

WatchReport::WatchReport(probe::ProbeCore& core, const watch::WatchSettings& settings,
                         ReportWriter& writer)
    : settings_(settings), writer_(writer), watch_(core, *this) {}

RunEnd WatchReport::run(const QString& hostText) {
  hostText_ = hostText;
  finished_ = false;
  watch_.start(hostText, settings_);
  // A watch that ended inside start has already set finished_; entering the loop then would never
  // quit.
  if (!finished_) {
    QEventLoop loop;
    loop_ = &loop;
    loop.exec();
    loop_ = nullptr;
  }
  return end_;
}

void WatchReport::started(const QString& name, const QString& address) {
  startUtcMs_ = QDateTime::currentMSecsSinceEpoch();
  writer_.started(watchRunInfo(watch_, hostText_, name, address, startUtcMs_));
}

WatchVerdictRecord verdictRecord(const watch::WatchVerdict& v, qint64 cycles, qint64 durationMs) {
  WatchVerdictRecord r;
  r.pathLossFromHop = v.pathLossFromHop;
  r.pathLossByHop = v.pathLossByHop;
  r.latencyRiseAtHop = v.latencyRiseAtHop;
  r.text = v.text;
  r.cycles = cycles;
  r.durationMs = durationMs;
  return r;
}

WatchVerdictRecord watchVerdictRecord(const watch::RouteWatch& watch, qint64 startUtcMs) {
  return verdictRecord(
      watch.verdict(), watch.table().cyclesCounted(),
      startUtcMs > 0 ? std::max<qint64>(0, QDateTime::currentMSecsSinceEpoch() - startUtcMs) : -1);
}

void WatchReport::ended(const RunEnd& end) {
  finished_ = true;
  end_ = end;
  // A run that ended in error writes only its end, with no table and no verdict.
  if (end.why != RunEnd::Why::Error) {
    const watch::WatchVerdict verdict = watch_.verdict();
    for (const WatchHopRecord& h : watchHopRecords(watch_.table(), verdict)) writer_.watchHop(h);
    writer_.watchVerdict(watchVerdictRecord(watch_, startUtcMs_));
  }
  writer_.finished(end_);
  if (loop_) loop_->quit();
}

QList<WatchHopRecord> watchHopRecords(const watch::WatchTable& table,
                                      const watch::WatchVerdict& verdict) {
  QList<WatchHopRecord> records;
  for (const watch::WatchHop& row : table.rows()) {
    WatchHopRecord r;
    r.hop = row.hop();
    std::vector<watch::WatchNode> nodes = row.nodes();
    // Nodes are ordered by answers, most first; the sort is stable so ties keep the table's order,
    // and the first becomes the hop's main row.
    std::stable_sort(nodes.begin(), nodes.end(),
                     [](const auto& a, const auto& b) { return a.received > b.received; });
    const watch::WatchNode* latest = row.latestNode();
    for (const watch::WatchNode& n : nodes) {
      // latest is the index, after sorting, of the node matching the row's latest answer; it stays
      // 0 when there is none.
      if (latest && n.address == latest->address) r.latest = r.nodes.size();
      r.nodes.append({n.address, n.name, n.received});
    }
    r.figures = row.figures();
    r.lastNs = row.lastNs();
    r.refusals = row.refusals();
    r.refused = row.refusal();
    r.ownLoss = std::find(verdict.ownLossHops.begin(), verdict.ownLossHops.end(), row.hop()) !=
                verdict.ownLossHops.end();
    records.append(r);
  }
  return records;
}

}  // namespace sonarello::report
