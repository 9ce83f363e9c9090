#pragma once

#include "report/ReportWriter.h"

namespace sonarello::report {

// The text format: what the window's pane would hold, as it comes, with
// the platform's line ends in place of the pane's CR LF and in the
// locale's encoding (as the results log). The pane's last line (a ping
// summary's) has no break; the output gets one so that it ends as a text
// file does.
class TextReportWriter final : public ReportWriter {
 public:
  explicit TextReportWriter(QIODevice& out) : out_(out) {}

  void paneText(const QString& text) override;
  void finished(const RunEnd& end) override;

 private:
  void write(const QString& text);

  QIODevice& out_;
  bool pendingCr_ = false;  // a CR at the end of a piece: its LF may follow
  QChar last_;
};

}  // namespace sonarello::report
