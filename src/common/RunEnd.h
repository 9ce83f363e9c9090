#pragma once

#include <QString>
#include <QtGlobal>

#include "stats/RoundTripStatistics.h"

namespace sonarello {

// How a ping run or a trace ended, with its figures: what a driver tells
// its faces at the end, and what a report prints.
struct RunEnd {
  enum class Why { Complete, Stopped, Error };
  Why why = Why::Complete;
  QString error;       // Error: the engine's message
  bool fatal = false;  // Error: the engine could not run at all (unknown host,
                       // no permission to send ICMP, bad settings)
  // Ping: the engine's counts at the stop. Trace: the latency probes of
  // the hop at which the target answered (none when it never did).
  qint64 sent = 0;
  qint64 received = 0;
  // Exact round trips over the same requests.
  stats::RoundTripStatistics stats;
  bool reached = false;  // the target answered at least once
  // Stopped: the stop came while the target's name was being looked up,
  // and cut the lookup; nothing was measured.
  bool lookupStopped = false;
};

}  // namespace sonarello
