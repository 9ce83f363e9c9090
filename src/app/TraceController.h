#pragma once

#include <QObject>
#include <QString>
#include <QtGlobal>

#include "trace/TraceRun.h"
#include "trace/TraceShape.h"
#include "window/WindowParts.h"

class EchoEngine;

namespace sonarello {

class HostFocus;
struct PingSettings;

// The trace route on the main window: the Trace button in both directions
// runs a TraceRun or asks it to stop, and this presenter puts what the
// trace tells into the pane, the strip, the status bar and the controls.
// The button reads "Stop" (no access key) while a trace is on; a click
// then is a stop request, which disables the button under the hourglass
// until the trace ends after its current hop. When the window unloads
// while the trace is on the stack, the trace returns without touching
// anything.
class TraceController final : public QObject, private trace::TraceRunEvents {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TraceController)

 public:
  // parts, the engines and settings must outlive the controller. It
  // connects to the Trace button.
  TraceController(const WindowParts& parts, EchoEngine& ping2, EchoEngine& ping3,
                  PingSettings& settings, QObject* parent = nullptr);

  // The Trace button's click handler: a stop request while a trace runs,
  // else a message when the host box is empty, else a whole trace.
  void traceClick();

  // The trace is looking its target up (the button reads "Stop",
  // disabled); stopLookup() ends that lookup and with it the trace.
  bool lookingUp() const { return run_.isLookingUp(); }
  void stopLookup() { run_.requestStop(); }

  qint16 CurrentHop() const { return run_.currentHop(); }
  qint16 StopTrace() const { return run_.stopFlag(); }

  static constexpr qint16 kMaxHops = trace::kMaxHops;

  // Texts of the trace, shared with tests.
  static const QString kTraceCaption;  // "&Trace"
  static const QString kStopCaption;   // "Stop", without an access key
  static const QString kNoHostMessage;
  static const QString kCompleteLine;
  static const QString kStoppedLine;
  static QString setupLine(qint32 timeoutMs, qint32 packetSize) {
    return trace::TraceRun::setupLine(timeoutMs, packetSize);
  }

 private:
  bool unloaded() const { return parts_.unloaded && parts_.unloaded(); }

  // TraceRunEvents
  void starting() override;
  void locked() override;
  void setupShown(const QString& setupLine) override;
  void paneSet(const QString& text) override;
  void paneAppend(const QString& text) override;
  void headerShown(const QString& headerLine, const QString& name, const QString& address) override;
  void stopRequested() override;
  void stopAcknowledged() override;
  void ended(const RunEnd& end) override;

  WindowParts parts_;
  HostFocus* hostFocus_ = nullptr;
  trace::TraceRun run_;
};

}  // namespace sonarello
