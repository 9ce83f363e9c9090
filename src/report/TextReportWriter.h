#pragma once

#include "report/ReportWriter.h"

namespace sonarello::report {

// The text format: what the window's pane would hold, as it comes, with
// the platform's line ends in place of the pane's CR LF and in the
// locale's encoding (as the results log). The pane's last line (a ping
// summary's) has no break; the output gets one so that it ends as a text
// file does.
//
// A route watch has no pane: its text is a heading, then at the end one
// row per hop (Hop, Node, Loss %, Sent, Recv, Last, Avg, Best, Worst,
// StDev, Jitter; the Node column as wide as its longest text; times in
// milliseconds to the hundredth, the live view's precision), "???" where
// nothing answered, a further line for each other node that answered at a
// hop, and the verdict below with what it stands on (watchTally).

// A watch's times as its text writes them: milliseconds to the hundredth,
// halves up, from the exact nanoseconds; empty for no value. The window's
// table shows the same figures.
QString watchMs(qint64 ns);
// A watch hop's loss in percent with one decimal, over its settled probes;
// empty when none settled.
QString watchLoss(const stats::RoundTripStatistics& figures);
// "20 cycles counted in 19.8 s from 2025-12-06 05:46:40 UTC."; the time
// and the start left out when not known (negative, 0).
QString watchTally(qint64 startUtcMs, qint64 cycles, qint64 durationMs);

class TextReportWriter final : public ReportWriter {
 public:
  explicit TextReportWriter(QIODevice& out) : out_(out) {}

  void started(const RunInfo& info) override;
  void paneText(const QString& text) override;
  void watchHop(const WatchHopRecord& record) override;
  void watchVerdict(const WatchVerdictRecord& verdict) override;
  void finished(const RunEnd& end) override;

 private:
  void write(const QString& text);
  void writeWatchRows();

  QIODevice& out_;
  bool pendingCr_ = false;  // a CR at the end of a piece: its LF may follow
  QChar last_;
  QList<WatchHopRecord> watchHops_;  // a watch's rows, written together
  qint64 watchStartUtcMs_ = 0;
};

}  // namespace sonarello::report
