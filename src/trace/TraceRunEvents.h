#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

#include "common/RunEnd.h"
#include "echo/EchoEngine.h"

namespace sonarello::trace {

// What a trace tells the faces that present it (the window, a report), in
// the order it happens. The trace itself writes the engines; a face only
// shows. Pane calls carry the exact text the results pane holds: set
// replaces it, append adds at its end.
class TraceRunEvents {
 public:
  virtual ~TraceRunEvents() = default;

  // A trace begins: the pane is emptied next and window events run once.
  virtual void starting() {}
  // The controls of a trace are set; the probers are written to next.
  virtual void locked() {}
  // "Trace Route Setup: Timeout= ... - Packet Size= ... bytes"
  virtual void setupShown(const QString& setupLine) { Q_UNUSED(setupLine) }
  virtual void paneSet(const QString& text) = 0;
  virtual void paneAppend(const QString& text) = 0;
  // The target is looked up and the header went into the pane.
  virtual void headerShown(const QString& headerLine, const QString& name, const QString& address) {
    Q_UNUSED(headerLine)
    Q_UNUSED(name)
    Q_UNUSED(address)
  }
  // A hop line begins: the node at hop (name: its reverse name or its
  // address); error: the hop prober's error that writes this line, if any.
  // Lines may nest: the hop prober's error line can start inside another.
  virtual void hopLineStarted(int hop, const QString& name, const QString& address,
                              const QString& error) {
    Q_UNUSED(hop)
    Q_UNUSED(name)
    Q_UNUSED(address)
    Q_UNUSED(error)
  }
  // One latency probe of the innermost line: its outcome when a request
  // left, else the error that kept it from leaving.
  virtual void probed(const std::optional<EchoOutcome>& outcome, const QString& error) {
    Q_UNUSED(outcome)
    Q_UNUSED(error)
  }
  virtual void hopLineEnded() {}
  // A stop was requested; the trace ends after the current hop.
  virtual void stopRequested() {}
  // The trace acknowledges the stop at its end (after the last line).
  virtual void stopAcknowledged() {}
  // Its figures are those of the hop at which the target answered; the
  // faces that keep hop lines fill them in.
  virtual void ended(const RunEnd& end) { Q_UNUSED(end) }
};

}  // namespace sonarello::trace
