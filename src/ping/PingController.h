#pragma once

#include <QObject>
#include <QString>
#include <QtGlobal>

#include "common/WindowParts.h"

class EchoEngine;

namespace sonarello {

class HostFocus;
struct PingSettings;

// Ping runs on the main window: the Ping button in both directions, Enter
// in the host box, and Ping1's four events. The run state is held by the
// engine: a run is on exactly while Ping1.Enabled() is true, and the Ping
// button's caption ("&Stop" from the moment a start begins) tells the
// error handler whether to stop. Everything a run writes goes to the end
// of the pane, whatever the user selected there meanwhile. While a trace
// is on, a Ping click or Enter does nothing.
class PingController final : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(PingController)

 public:
  // parts, ping1 and settings must outlive the controller. It connects to
  // Ping1's signals and to the Ping button, and handles Enter in the host
  // box.
  PingController(const WindowParts& parts, EchoEngine& ping1, PingSettings& settings,
                 QObject* parent = nullptr);

  // The Ping button's click handler: stops a run that is on, else starts
  // one for the cleaned host box text, else asks for a host.
  void pingClick();

  // Requests of a counted run still to be answered or lost.
  qint32 PacketsLeft() const { return packetsLeft_; }

  // Texts of the run, shared with tests.
  static QString replyLine(qint64 sequence, qint32 ms);
  static const QString kTimeoutLine;
  static const QString kOverflowLine;
  static const QString kNoHostMessage;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void startRun(const QString& host);
  void stopRun(const QString& host);
  QString summary(const QString& host) const;
  QString sentLabelText() const;
  void countDown(bool processEventsAfter);
  bool unloaded() const { return parts_.unloaded && parts_.unloaded(); }

  void onRequestSent();
  void onEchoReply(qint64 sequence, qint32 ms);
  void onEchoTimeout();
  void onEchoError(const QString& message, qint16& flag);

  WindowParts parts_;
  EchoEngine& ping1_;
  PingSettings& settings_;
  qint32 packetsLeft_ = 0;
  bool starting_ = false;
  HostFocus* hostFocus_ = nullptr;
};

}  // namespace sonarello
