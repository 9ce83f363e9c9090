#pragma once

#include <QObject>
#include <QString>
#include <QtGlobal>

#include "report/ReportPane.h"
#include "report/ReportWriter.h"
#include "report/RoundTripStats.h"

class EchoEngine;
class QEventLoop;
struct EchoOutcome;

namespace sonarello {
struct PingSettings;
}

namespace sonarello::report {

// A ping run without a window, for the report mode. It drives the engine
// exactly as the window's ping controller drives Ping1 (the same member
// writes in the same order, the same handling of each event, the same end
// of a counted run), and writes what the window's pane would hold through
// the same text builders (ping/PingTexts.h) into a ReportPane. The
// engine's Outcome events give the structured records beside it.
//
// What the window has and a report does not: the statistics strip and the
// status bar (so nothing reads the engine's figures between events), the
// host history, and the Ping button. requestStop() stands for a click on
// Stop; made while the run is being started (the name still being looked
// up), it takes effect as soon as the start is complete.
class PingReport final : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(PingReport)

 public:
  // engine, settings and writer must outlive the report. The settings are
  // read as the window reads them: PingContinuous decides between a counted
  // run of PingCount requests and one that runs until stopped.
  PingReport(EchoEngine& engine, const PingSettings& settings, ReportWriter& writer,
             QObject* parent = nullptr);

  // One run for the host text (cleaned as the Ping button cleans it).
  // Returns when the run has ended; events keep flowing meanwhile. A text
  // that cleans to nothing runs nothing and ends with an error at once.
  RunEnd run(const QString& hostText);

  // As the Stop button: the run ends with its summary.
  void requestStop();

 private:
  void start(const QString& host);
  void click();
  void stop(const QString& host);
  void finish();
  void countDown(bool processEventsAfter);

  void onRequestSent();
  void onOutcome(const EchoOutcome& outcome);
  void onEchoReply(qint64 sequence, qint32 ms);
  void onEchoTimeout();
  void onEchoError(const QString& message, qint16& flag);

  EchoEngine& ping1_;
  const PingSettings& settings_;
  ReportWriter& writer_;
  ReportPane pane_;
  QString hostText_;
  qint32 packetsLeft_ = 0;
  bool starting_ = false;
  bool stopCaption_ = false;  // what the Ping button's "&Stop" caption tells the window
  bool sentSeen_ = false;
  bool stopRequested_ = false;
  bool finished_ = false;
  bool endedByError_ = false;
  QString endingError_;
  bool endingErrorFatal_ = false;
  RoundTripStats stats_;
  RunEnd end_;
  QEventLoop* loop_ = nullptr;
};

}  // namespace sonarello::report
