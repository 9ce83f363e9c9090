#pragma once

#include <QString>
#include <QtGlobal>

#include "common/RunEnd.h"

struct EchoOutcome;

namespace sonarello::ping {

// The figures the statistics strip shows after an answer or a loss, read
// from the engine's members at that moment.
struct StripFigures {
  qint64 sent = 0;
  qint64 received = 0;
  qint32 averageMs = 0;
  // The written loss text ("33.33"); empty while nothing was sent.
  QString loss;
};

// What a ping run tells the faces that present it (the window, a report),
// in the order it happens. The run itself writes the engine; a face only
// shows. Pane calls carry the exact text the results pane holds: set
// replaces it, append adds at its end.
class PingRunEvents {
 public:
  virtual ~PingRunEvents() = default;

  // A start begins: the pane is emptied next, then locked() follows.
  virtual void starting() {}
  // The controls of a run are set; the engine is written to next.
  virtual void locked() {}
  virtual void paneSet(const QString& text) = 0;
  virtual void paneAppend(const QString& text) = 0;
  // The host is looked up (name and address as the engine holds them) and
  // the header went into the pane; headerLine is its first line.
  virtual void headerShown(const QString& headerLine, const QString& name, const QString& address) {
    Q_UNUSED(headerLine)
    Q_UNUSED(name)
    Q_UNUSED(address)
  }
  // The settings are written; the engine is enabled next.
  virtual void ready() {}
  // The start is complete (the engine is enabled).
  virtual void started() {}
  // The engine sent a request; sent is its count so far.
  virtual void requestSent(qint64 sent) { Q_UNUSED(sent) }
  // What became of one request (the engine's Outcome), while the run is on.
  virtual void outcome(const EchoOutcome& outcome) { Q_UNUSED(outcome) }
  // After the reply's line (or the loss's) went into the pane.
  virtual void answered(const StripFigures& figures) { Q_UNUSED(figures) }
  virtual void lost(const StripFigures& figures) { Q_UNUSED(figures) }
  // The stop begins; the engine is disabled next.
  virtual void stopping() {}
  // The engine is disabled; the summary goes into the pane next.
  virtual void stopped() {}
  // The summary is in the pane; the engine abandons its requests next.
  virtual void summarized() {}
  // The run is over.
  virtual void ended(const RunEnd& end) { Q_UNUSED(end) }
};

}  // namespace sonarello::ping
