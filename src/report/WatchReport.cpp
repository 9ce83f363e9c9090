#include "report/WatchReport.h"

#include <QDateTime>
#include <QEventLoop>
#include <algorithm>

namespace sonarello::report {

WatchReport::WatchReport(echo::ProbeCore& core, const watch::WatchSettings& settings,
                         ReportWriter& writer)
    : settings_(settings), writer_(writer), watch_(core, *this) {}

RunEnd WatchReport::run(const QString& hostText) {
  hostText_ = hostText;
  finished_ = false;
  watch_.start(hostText, settings_);
  if (!finished_) {
    QEventLoop loop;
    loop_ = &loop;
    loop.exec();
    loop_ = nullptr;
  }
  return end_;
}

void WatchReport::started(const QString& name, const QString& address) {
  RunInfo info;
  info.kind = ReportKind::Watch;
  info.host = hostText_;
  info.name = name;
  info.address = address;
  info.count = settings_.cycles;
  info.intervalMs = settings_.intervalMs;
  info.timeoutMs = settings_.timeoutMs;
  info.packetSize = settings_.packetSize;
  info.maxHops = settings_.maxHops;
  info.startUtcMs = QDateTime::currentMSecsSinceEpoch();
  info.port = watch_.port();
  writer_.started(info);
}

void WatchReport::ended(const RunEnd& end) {
  finished_ = true;
  end_ = end;
  if (end.why != RunEnd::Why::Error) {
    const watch::WatchVerdict verdict = watch_.verdict();
    for (const WatchHopRecord& h : watchHopRecords(watch_.table(), verdict)) writer_.watchHop(h);
    writer_.watchVerdict(
        {verdict.pathLossFromHop, verdict.pathLossByHop, verdict.latencyRiseAtHop, verdict.text});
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
    std::stable_sort(nodes.begin(), nodes.end(),
                     [](const auto& a, const auto& b) { return a.received > b.received; });
    for (const watch::WatchNode& n : nodes) r.nodes.append({n.address, n.name, n.received});
    r.figures = row.figures();
    r.lastNs = row.lastNs();
    r.ownLoss = std::find(verdict.ownLossHops.begin(), verdict.ownLossHops.end(), row.hop()) !=
                verdict.ownLossHops.end();
    records.append(r);
  }
  return records;
}

}  // namespace sonarello::report
