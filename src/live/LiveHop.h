#pragma once

#include <QString>
#include <QtGlobal>
#include <vector>

#include "stats/RoundTripStatistics.h"
#include "trace/TraceShape.h"

namespace sonarello {

// One hop of a trace as the live view shows it: the node that answered
// the hop limit (or reported an error at it) and the round trips of the
// latency probes sent to that node, in the order they came back.
struct LiveHop {
  static constexpr int kProbes = trace::kProbesPerHop;

  int hop = 0;                // the hop limit that reached the node
  QString address;            // numeric
  QString name;               // reverse name, else the address
  QString reason;             // the error the node reported; empty when it answered
  bool target = false;        // the node is the trace's target
  std::vector<qint64> rttNs;  // one per probe so far, -1 for a lost one

  // The probes' figures so far.
  stats::RoundTripStatistics figures() const;
  int replies() const { return static_cast<int>(figures().received()); }
  int lost() const { return static_cast<int>(figures().lost()); }
  // Over the replied probes; -1 when none.
  qint64 fastestNs() const { return figures().minimumNs(); }
  qint64 slowestNs() const { return figures().maximumNs(); }
  qint64 averageNs() const { return figures().averageNs(); }
};

}  // namespace sonarello
