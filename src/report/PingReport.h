#pragma once

#include <QString>
#include <QtGlobal>

#include "ping/PingRun.h"
#include "report/ReportPane.h"
#include "report/ReportWriter.h"

class EchoEngine;
class QEventLoop;

namespace sonarello {
struct PingSettings;
}

namespace sonarello::report {

// A ping run without a window, for the report mode: the same PingRun the
// window's ping controller presents, presented to a ReportWriter. The
// pane's text goes through a ReportPane, which passes it on as soon as it
// is final; the run's outcomes give the structured records beside it.
//
// What the window has and a report does not: the statistics strip and the
// status bar, the host history, and the Ping button. requestStop() stands
// for a click on Stop; made while the run is being started (the name still
// being looked up), it ends the lookup at once and the run as soon as the
// start is complete.
class PingReport final : private ping::PingRunEvents {
  Q_DISABLE_COPY_MOVE(PingReport)

 public:
  // The settings are read as the window reads them: PingContinuous decides
  // between a counted run of PingCount requests and one that runs until
  // stopped. The engine, the settings and the writer must outlive the report.
  PingReport(EchoEngine& engine, const PingSettings& settings, ReportWriter& writer);

  // One run for the host text (cleaned as the Ping button cleans it).
  // Returns when the run has ended; events keep flowing meanwhile. A text
  // that cleans to nothing runs nothing and ends with an error at once.
  RunEnd run(const QString& hostText);
  // TCP probes to this port when the host text names none; 0: ICMP.
  void setPort(quint16 port) { run_.setPort(port); }

  // As the Stop button: the run ends with its summary.
  void requestStop() { run_.requestStop(); }

 private:
  // PingRunEvents
  void paneSet(const QString& text) override;
  void paneAppend(const QString& text) override;
  void headerShown(const QString& headerLine, const QString& name, const QString& address) override;
  void requestSent(qint64 sent) override;
  void outcome(const EchoOutcome& outcome) override;
  void ended(const RunEnd& end) override;

  const PingSettings& settings_;
  ReportWriter& writer_;
  ReportPane pane_;
  QString hostText_;
  QString address_;  // the target's, once known
  bool finished_ = false;
  RunEnd end_;
  QEventLoop* loop_ = nullptr;
  ping::PingRun run_;
};

}  // namespace sonarello::report
