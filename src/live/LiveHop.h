#pragma once

#include <QString>
#include <QtGlobal>
#include <vector>

namespace sonarello {

// One hop of a trace as the live view shows it: the node that answered
// the hop limit (or reported an error at it) and the round trips of the
// latency probes sent to that node, in the order they came back.
struct LiveHop {
  static constexpr int kProbes = 3;

  int hop = 0;                // the hop limit that reached the node
  QString address;            // numeric
  QString name;               // reverse name, else the address
  QString reason;             // the error the node reported; empty when it answered
  bool target = false;        // the node is the trace's target
  std::vector<qint64> rttNs;  // one per probe so far, -1 for a lost one

  int replies() const;
  int lost() const { return static_cast<int>(rttNs.size()) - replies(); }
  // Over the replied probes; -1 (fastest, slowest) or 0 (average) when none.
  qint64 fastestNs() const;
  qint64 slowestNs() const;
  double averageNs() const;
};

}  // namespace sonarello
