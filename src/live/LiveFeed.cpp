/*
 * Connects each engine's signals directly to the feed's own signals, so every engine event is
 * raised again on the feed with the same arguments. One engine's RunStarted means a ping run; the
 * other two engines' RunStarted mean a trace or a node's latency probes.
 */
#include "live/LiveFeed.h"

namespace sonarello {

LiveFeed::LiveFeed(const EchoEngine& runs, const EchoEngine& hops, const EchoEngine& latencies,
                   QObject* parent)
    : QObject(parent) {
  connect(&runs, &EchoEngine::RunStarted, this, &LiveFeed::runStarted);
  connect(&runs, &EchoEngine::RequestSent, this, &LiveFeed::requestSent);
  connect(&runs, &EchoEngine::Outcome, this, &LiveFeed::runOutcome);
  connect(&hops, &EchoEngine::RunStarted, this, &LiveFeed::traceStarted);
  connect(&hops, &EchoEngine::Outcome, this, &LiveFeed::hopProbed);
  connect(&latencies, &EchoEngine::RunStarted, this, &LiveFeed::hopLatenciesStarted);
  connect(&latencies, &EchoEngine::Outcome, this, &LiveFeed::hopLatency);
}

}  // namespace sonarello
