#pragma once

#include <QStringList>

#include "report/ReportWriter.h"

namespace sonarello::report {

// The CSV format: a header row, then one row per request (ping) or per hop
// line (trace), with the fields of the JSON records; written as the run
// goes. Comma-separated, UTF-8, the platform's line ends; a field holding a
// comma, a quote or a line break is quoted (quotes doubled). Empty cells
// stand for no value; round trips in whole microseconds.
//
//   ping:  sequence,time,rtt_us,lost,reason,from, then transport,port,
//          port_state,different_address
//   trace: hop,name,address,error, then for each probe N of 1..3
//          probeN_sequence,probeN_time,probeN_rtt_us,probeN_lost,
//          probeN_reason,probeN_from, then sent,received,loss_percent,
//          min_us,avg_us,max_us,jitter_us
//   watch: hop,addresses,names,node_received,sent,received,loss_percent,
//          last_us,avg_us,best_us,worst_us,stdev_us,jitter_us,own_loss,
//          transport,port, then the run and its verdict in every row:
//          target_name,target_address,start,duration_ms,cycles,
//          path_loss_from_hop,path_loss_by_hop,latency_rise_at_hop,verdict
//          (one row per hop at the end; a hop's nodes are listed in the
//          same order in the first three, separated by ";")
//
// Texts that come from outside (node names, error reasons) and start with
// "=", "+", "-", "@", a tab or a carriage return get a leading apostrophe,
// so that a spreadsheet opening the file never takes them for a formula.
class CsvReportWriter final : public ReportWriter {
 public:
  explicit CsvReportWriter(QIODevice& out) : out_(out) {}

  void started(const RunInfo& info) override;
  void request(const RequestRecord& record) override;
  void hop(const HopRecord& record) override;
  void watchHop(const WatchHopRecord& record) override;
  void watchVerdict(const WatchVerdictRecord& verdict) override;
  void finished(const RunEnd& end) override;

  static QStringList pingColumns();
  static QStringList traceColumns();
  static QStringList watchColumns();

 private:
  void row(const QStringList& cells);
  QStringList watchCells(const WatchHopRecord& h) const;
  void writeWatchRows(const QStringList& run);

  QIODevice& out_;
  bool started_ = false;
  quint16 port_ = 0;  // the run's TCP port; 0: ICMP
  RunInfo info_;
  QList<WatchHopRecord> watchHops_;  // a watch's rows, out with the verdict
};

// One field of a line: quoted when it holds a comma, a quote or a line end.
QString csvCell(const QString& text);
// A text from outside (a name, a reason) that a spreadsheet could read as
// a formula, made plain text.
QString csvOutsideText(const QString& text);

}  // namespace sonarello::report
