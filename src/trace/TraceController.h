#pragma once

#include <QObject>
#include <QString>
#include <QtGlobal>

#include "common/WindowParts.h"

class EchoEngine;

namespace sonarello {

class HostFocus;
struct PingSettings;

// The trace route on the main window: the Trace button in both directions
// and the events of the two probers. Ping2 (the hop prober) is asked once
// per hop limit, 1 to 255; every node that answers is measured three times
// by Ping3 (the latency prober), whose events write the three latency
// fields; Ping2's error event writes a hop line of its own.
//
// The whole trace runs inside the click handler. It lets other window
// events run only at fixed points, where a second click on the button
// (then captioned "Stop") re-enters the handler as a stop request that the
// loop reads once per hop. When the window unloads while the trace is on
// the stack, the trace returns at the next point without touching anything.
// Everything the trace writes goes to the end of the pane, whatever the
// user selected or clicked there meanwhile.
class TraceController final : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TraceController)

 public:
  // parts, the engines and settings must outlive the controller. It
  // connects to the Trace button and to the probers' signals.
  TraceController(const WindowParts& parts, EchoEngine& ping2, EchoEngine& ping3,
                  PingSettings& settings, QObject* parent = nullptr);

  // The Trace button's click handler: a stop request while a trace runs,
  // else a message when the host box is empty, else a whole trace.
  void traceClick();

  // The hop limit being probed: 0 before the first trace, the hop at which
  // the last trace ended, or 256 after a trace that tried all 255 hops.
  qint16 CurrentHop() const { return currentHop_; }
  // -1 once a stop was requested, 0 from the start of a trace; a finished
  // trace leaves it as it was.
  qint16 StopTrace() const { return stopTrace_; }

  static constexpr qint16 kMaxHops = 255;

  // Texts of the trace, shared with tests.
  static const QString kTraceCaption;  // "&Trace"
  static const QString kStopCaption;   // "Stop", without an access key
  static const QString kNoHostMessage;
  static const QString kCompleteLine;
  static const QString kStoppedLine;
  // "Trace Route Setup: Timeout= 6000 ms - Packet Size= 64 bytes"
  static QString setupLine(qint32 timeoutMs, qint32 packetSize);

 private:
  // Each returns false when the window unloaded under it: the caller must
  // then return at once.
  bool startTrace();
  bool hopLoop(const QString& target);
  bool processEvents();
  void endPhase();
  void prepareLatencyProbes();
  QString nodeText(bool named) const;
  bool unloaded() const { return parts_.unloaded && parts_.unloaded(); }

  void onLatencyReply(qint32 ms);
  void onLatencyNoAnswer();
  void onHopError(const QString& message, bool runStopped);

  WindowParts parts_;
  EchoEngine& ping2_;
  EchoEngine& ping3_;
  PingSettings& settings_;
  qint16 currentHop_ = 0;
  qint16 stopTrace_ = 0;
  // The hop prober's last error text, shown when it cannot probe at all.
  QString hopErrorMessage_;
  bool cannotProbe_ = false;
  HostFocus* hostFocus_ = nullptr;
};

}  // namespace sonarello
