/*
 * Folds one round trip into the running figures; the first only seeds minimum and maximum, since
 * jitter needs a predecessor.
 */
#include "report/RoundTripStats.h"

#include <algorithm>

namespace sonarello::report {

void RoundTripStats::add(qint64 rttNs) {
  if (count_ == 0) {
    min_ = max_ = rttNs;
  } else {
    min_ = std::min(min_, rttNs);
    max_ = std::max(max_, rttNs);
    deltaSum_ += rttNs > last_ ? rttNs - last_ : last_ - rttNs;
  }
  sum_ += rttNs;
  last_ = rttNs;
  ++count_;
}

}  // namespace sonarello::report
