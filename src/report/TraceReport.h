#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QtGlobal>
#include <optional>

#include "echo/EchoEngine.h"
#include "report/ReportPane.h"
#include "report/ReportWriter.h"

namespace sonarello {
struct PingSettings;
}

namespace sonarello::report {

// A trace route without a window, for the report mode. It drives the hop
// prober and the latency prober exactly as the window's trace controller
// drives Ping2 and Ping3: hop limits 1 to 255, three latency probes per
// node that answers, the hop prober's error line, the same points at which
// events run, and the same end. What the window's pane would hold is
// written through the same text builders (trace/HopLine.h,
// trace/TraceTexts.h) into a ReportPane; the latency prober's Outcome
// events give the structured hop records beside it.
//
// requestStop() stands for a click on Stop: the trace ends after the
// current hop, with "Trace stopped by User.".
class TraceReport final : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TraceReport)

 public:
  static constexpr qint16 kMaxHops = 255;

  // The engines, settings and writer must outlive the report. Only the
  // timeout and packet size of the settings play a part, as in the window.
  TraceReport(EchoEngine& hopProber, EchoEngine& latencyProber, const PingSettings& settings,
              ReportWriter& writer, QObject* parent = nullptr);

  // One trace for the host text; returns when it has ended. An empty text
  // runs nothing and ends with an error at once.
  RunEnd run(const QString& hostText);

  void requestStop();

 private:
  void startTrace(const QString& hostText);
  void hopLoop(const QString& target);
  void endPhase();
  void prepareLatencyProbes();
  QString nodeText(bool named) const;
  void beginHopLine(const QString& error);
  void endHopLine();
  void addProbe(const QString& errorMessage);

  void onLatencyReply(qint32 ms);
  void onLatencyNoAnswer(const QString& errorMessage);
  void onHopError(const QString& message, bool runStopped);

  EchoEngine& ping2_;
  EchoEngine& ping3_;
  const PingSettings& settings_;
  ReportWriter& writer_;
  ReportPane pane_;
  bool tracing_ = false;
  qint16 currentHop_ = 0;
  qint16 stopTrace_ = 0;
  QString hopErrorMessage_;
  bool cannotProbe_ = false;
  bool reached_ = false;
  // Hop lines being written; the hop prober's error line may start inside
  // another one.
  QList<HopRecord> lines_;
  HopRecord lastLine_;
  std::optional<EchoOutcome> probeOutcome_;
};

}  // namespace sonarello::report
