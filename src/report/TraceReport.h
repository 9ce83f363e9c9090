#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include "report/ReportPane.h"
#include "report/ReportWriter.h"
#include "trace/TraceRun.h"
#include "trace/TraceShape.h"

namespace sonarello {
struct PingSettings;
}

namespace sonarello::report {

// A trace route without a window, for the report mode: the same TraceRun
// the window's trace controller presents, presented to a ReportWriter.
// The pane's text goes through a ReportPane; the latency probes' outcomes
// give the structured hop records beside it.
//
// requestStop() stands for a click on Stop: the trace ends after the
// current hop, with "Trace stopped by User."; that hop's probes the stop
// ended or kept from leaving are recorded with the reason kStopped.
class TraceReport final : private trace::TraceRunEvents {
  Q_DISABLE_COPY_MOVE(TraceReport)

 public:
  static constexpr qint16 kMaxHops = trace::kMaxHops;

  // The engines, settings and writer must outlive the report. Only the
  // timeout and packet size of the settings play a part, as in the window.
  TraceReport(EchoEngine& hopProber, EchoEngine& latencyProber, const PingSettings& settings,
              ReportWriter& writer);

  // One trace for the host text; returns when it has ended. An empty text
  // runs nothing and ends with an error at once.
  RunEnd run(const QString& hostText);

  void requestStop() { run_.requestStop(); }
  // The last hop limit the trace probes (-m).
  void setMaxHops(int hops) { run_.setMaxHops(hops); }
  // TCP probes to this port when the host text names none; 0: ICMP.
  void setPort(quint16 port) { run_.setPort(port); }

 private:
  // TraceRunEvents
  void paneSet(const QString& text) override;
  void paneAppend(const QString& text) override;
  void headerShown(const QString& headerLine, const QString& name, const QString& address) override;
  void hopLineStarted(int hop, const QString& name, const QString& address,
                      const QString& error) override;
  void probed(const std::optional<EchoOutcome>& outcome, const QString& error) override;
  void hopLineEnded() override;
  void ended(const RunEnd& end) override;

  const PingSettings& settings_;
  ReportWriter& writer_;
  ReportPane pane_;
  QString hostText_;
  // Hop lines being written; the hop prober's error line may start inside
  // another one.
  QList<HopRecord> lines_;
  HopRecord lastLine_;
  RunEnd end_;
  trace::TraceRun run_;
};

}  // namespace sonarello::report
