#pragma once

#include <QObject>
#include <QString>
#include <QtGlobal>

#include "ping/PingRun.h"
#include "window/WindowParts.h"

class EchoEngine;

namespace sonarello {

class HostFocus;
struct PingSettings;

// Ping runs on the main window: the Ping button in both directions and
// Enter in the host box start and stop a PingRun, and this presenter puts
// what the run tells into the pane, the statistics strip, the status bar
// and the controls. The Ping button's caption ("&Stop" from the moment a
// start begins) shows that a run is on. While a trace is on, a Ping click
// or Enter does nothing.
class PingController final : public QObject, private ping::PingRunEvents {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(PingController)

 public:
  // parts, ping1 and settings must outlive the controller. It connects to
  // the Ping button, and handles Enter in the host box.
  PingController(const WindowParts& parts, EchoEngine& ping1, PingSettings& settings,
                 QObject* parent = nullptr);

  // The Ping button's click handler: stops a run that is on, else starts
  // one for the cleaned host box text, else asks for a host.
  void pingClick();

  // Requests of a counted run still to be answered or lost.
  qint32 PacketsLeft() const { return run_.packetsLeft(); }
  const ping::PingRun& run() const { return run_; }
  // A start is looking the host up (the button reads "&Stop", disabled);
  // stopLookup() ends that lookup and with it the run.
  bool lookingUp() const { return run_.isStarting(); }
  void stopLookup() { run_.requestStop(); }

  // Texts of the run, shared with tests.
  static QString replyLine(qint64 sequence, qint32 ms);
  static const QString kTimeoutLine;
  static const QString kOverflowLine;
  static const QString kNoHostMessage;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool unloaded() const { return parts_.unloaded && parts_.unloaded(); }
  void showFigures(const ping::StripFigures& f, bool withReceived);

  // PingRunEvents
  void starting() override;
  void locked() override;
  void paneSet(const QString& text) override;
  void paneAppend(const QString& text) override;
  void headerShown(const QString& headerLine, const QString& name, const QString& address) override;
  void ready() override;
  void started() override;
  void requestSent(qint64 sent) override;
  void answered(const ping::StripFigures& figures) override;
  void lost(const ping::StripFigures& figures) override;
  void stopping() override;
  void stopped() override;
  void summarized() override;
  void ended(const RunEnd& end) override;

  WindowParts parts_;
  PingSettings& settings_;
  HostFocus* hostFocus_ = nullptr;
  ping::PingRun run_;
};

}  // namespace sonarello
