#pragma once

#include <QObject>
#include <QString>
#include <functional>

#include "echo/EchoEngine.h"
#include "ping/PingRunEvents.h"

namespace sonarello {
struct PingSettings;
}

namespace sonarello::ping {

// One ping run, without widgets: the engine's members written in their
// order, the countdown of a counted run, the stop, the summary, and every
// text of the pane. The window's ping controller and the report mode both
// present it through PingRunEvents.
//
// The run is on from the start of a start until its stop (what the Ping
// button's "&Stop" caption shows); the engine decides the rest: Enabled()
// is the run's requests going out. A start cannot be re-entered: a click
// while it looks the host up does nothing; requestStop() then ends the
// lookup in the engine, and the run ends as a stop before any request once
// the start is complete ("Looking up NAME was stopped." when the lookup
// was cut). An engine error while the run is on
// stops it. The settings are read at each use, so a change made between
// runs counts from the next one.
class PingRun final : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(PingRun)

 public:
  // engine, settings and events must outlive the run.
  PingRun(EchoEngine& engine, const PingSettings& settings, PingRunEvents& events,
          QObject* parent = nullptr);

  // Answers true once the face is gone (the window unloaded): from then on
  // no event is raised and nothing is written.
  void setGone(std::function<bool()> gone) { gone_ = std::move(gone); }

  enum class Click { Started, Stopped, NoHost, BadHost, Ignored };
  // The Ping button: stops a run whose requests go out, else starts one
  // for the cleaned host text; NoHost when it cleans to nothing, BadHost
  // when it names its port or brackets wrongly (refusal() says how).
  Click click(const QString& hostText);
  // Why the last click was BadHost.
  const QString& refusal() const { return refusal_; }
  // The TCP port to probe when the host text names none; 0 (the default):
  // ICMP echo. A port in the host text ("host:443") always wins.
  void setPort(quint16 port) { port_ = port; }
  // A stop from outside (a signal, a stop key): as a click on Stop, or,
  // during a start, the end of its lookup and then of the run.
  void requestStop();

  bool isOn() const { return on_; }
  // The TCP port of the run on or last run; 0: ICMP.
  quint16 port() const { return runPort_; }

 Q_SIGNALS:
  // A run has ended (after its summary), for watchers such as the live
  // view; the faces hear it as PingRunEvents::ended first.
  void runEnded(const sonarello::RunEnd& end);
  // The run's target as its heading shows it, for watchers such as the
  // live view (which marks replies from another address).
  void targetShown(const QString& address);

 public:
  bool isStarting() const { return starting_; }
  // Requests of a counted run still to be answered or lost.
  qint32 packetsLeft() const { return packetsLeft_; }

 private:
  Click handleClick(const QString& hostText, bool byUser);
  void start(const QString& host, quint16 port);
  void stop(const QString& host);
  void countDown(bool processEventsAfter);
  StripFigures figures() const;
  bool gone() const { return gone_ && gone_(); }

  void onRequestSent();
  void onOutcome(const EchoOutcome& outcome);
  void onReply(const EchoOutcome& outcome);
  void onTimeout();
  void onError(const QString& message, qint16& flag);

  EchoEngine& engine_;
  const PingSettings& settings_;
  PingRunEvents& events_;
  std::function<bool()> gone_;
  QString hostText_;
  QString refusal_;
  quint16 port_ = 0;
  quint16 runPort_ = 0;  // the port of the run on (0: ICMP)
  qint32 packetsLeft_ = 0;
  bool on_ = false;
  bool starting_ = false;
  bool stopRequested_ = false;
  bool lookupStopped_ = false;  // the stop ended the host's lookup
  bool endedByError_ = false;
  QString endingError_;
  bool endingErrorFatal_ = false;
};

}  // namespace sonarello::ping
