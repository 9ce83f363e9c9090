#pragma once

#include <QString>
#include <QtGlobal>

#include "report/ReportWriter.h"
#include "watch/RouteWatch.h"

class QEventLoop;

namespace sonarello::report {

// A route watch without a window, for the report mode: the same
// RouteWatch a window presents, presented to a ReportWriter. The heading
// goes out when the first cycle leaves; the hop table and the verdict once
// the watch has ended, when every probe sent has settled.
//
// requestStop() (Ctrl+C) sends no further cycle: the report follows once
// the probes in flight have settled, at most one timeout later.
class WatchReport final : private watch::RouteWatchEvents {
  Q_DISABLE_COPY_MOVE(WatchReport)

 public:
  // core and writer must outlive the report.
  WatchReport(probe::ProbeCore& core, const watch::WatchSettings& settings, ReportWriter& writer);

  // One watch of the host text; returns when it has ended.
  RunEnd run(const QString& hostText);
  void requestStop() { watch_.requestStop(); }
  // The driver, for listeners beside the report (a recorder).
  watch::RouteWatch& watch() { return watch_; }

 private:
  // RouteWatchEvents
  void started(const QString& name, const QString& address) override;
  void ended(const RunEnd& end) override;

  watch::WatchSettings settings_;
  ReportWriter& writer_;
  QString hostText_;
  qint64 startUtcMs_ = 0;
  bool finished_ = false;
  RunEnd end_;
  QEventLoop* loop_ = nullptr;
  watch::RouteWatch watch_;
};

// The verdict record of a watch as it stands, with its cycles and the time
// since startUtcMs (ms since 1970, UTC).
WatchVerdictRecord watchVerdictRecord(const watch::RouteWatch& watch, qint64 startUtcMs);

// A verdict as its record, standing on `cycles` counted over durationMs
// (-1: not known): the live watch's and a recorded period's.
WatchVerdictRecord verdictRecord(const watch::WatchVerdict& verdict, qint64 cycles,
                                 qint64 durationMs);

// The rows of a watch as report records, nodes by count (most first), the
// own-loss marks from the verdict.
QList<WatchHopRecord> watchHopRecords(const watch::WatchTable& table,
                                      const watch::WatchVerdict& verdict);

}  // namespace sonarello::report
