#include "stats/RiseRule.h"

#include <algorithm>

namespace sonarello::stats {

qint64 riseNoiseNs(const RoundTripStatistics& from, const RoundTripStatistics& to) {
  // A step no larger than either hop's own spread between its probes, or
  // than the floor, says nothing about where the path gets slower.
  return std::max({kRiseFloorNs, from.jitterNs(), to.jitterNs()});
}

bool isRise(const RoundTripStatistics& from, const RoundTripStatistics& to) {
  if (from.received() == 0 || to.received() == 0) return false;
  return to.averageNs() - from.averageNs() > riseNoiseNs(from, to);
}

}  // namespace sonarello::stats
