#pragma once

#include <QObject>

#include "common/RunEnd.h"
#include "echo/EchoEngine.h"

namespace sonarello {

// What the live view hears from the window's three echo engines: their
// observer signals, renamed for what they mean to a watcher. The feed
// holds the engines only as const senders of signals; it never calls an
// engine member, never writes a setting and never sees the window, so
// nothing the window shows can depend on it.
//
// runs: the engine of ping runs; hops: the trace's hop prober (one request
// per hop limit); latencies: the trace's latency prober (three requests to
// each node that answered a hop).
class LiveFeed final : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(LiveFeed)

 public:
  LiveFeed(const EchoEngine& runs, const EchoEngine& hops, const EchoEngine& latencies,
           QObject* parent = nullptr);

 Q_SIGNALS:
  // A fresh ping run begins.
  void runStarted();
  // The run's target address, as its heading shows it (from the run, not
  // the engine): replies from another address are marked.
  void runTarget(const QString& address);
  // The run sent a request.
  void requestSent();
  // What became of one of the run's requests.
  void runOutcome(const EchoOutcome& outcome);
  // The run has ended: requests still waiting count as lost from now on,
  // as the run's summary counts them.
  void runEnded(const sonarello::RunEnd& end);

  // A trace begins.
  void traceStarted();
  // What one hop limit brought: an outcome with an address names the node
  // at that hop (a Lost one: that node reported an error); without one,
  // the hop stayed silent.
  void hopProbed(const EchoOutcome& outcome);
  // The latency probes of the node just named begin.
  void hopLatenciesStarted();
  // One of those probes.
  void hopLatency(const EchoOutcome& outcome);
};

}  // namespace sonarello
