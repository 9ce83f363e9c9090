/*
 * Rebuilds the figures from rttNs on every call: each entry counts as sent, then as a reply or a
 * loss.
 */
#include "live/LiveHop.h"

namespace sonarello {

stats::RoundTripStatistics LiveHop::figures() const {
  stats::RoundTripStatistics f;
  for (const qint64 v : rttNs) {
    f.addSent();
    if (v >= 0) {
      f.addReply(v);
    } else {
      f.addLoss();
    }
  }
  return f;
}

}  // namespace sonarello
