#include "echo/RunStatistics.h"

#include <algorithm>

#include "echo/RoundTrip.h"

namespace echo {

void RunStatistics::recordReply(qint64 rttNs) {
  ++received_;
  rttSumNs_ += rttNs;
  const qint32 ms = roundMs(rttNs);
  if (received_ == 1) {
    minimumMs_ = maximumMs_ = ms;
  } else {
    minimumMs_ = std::min(minimumMs_, ms);
    maximumMs_ = std::max(maximumMs_, ms);
  }
  averageMs_ = roundMs(rttSumNs_ / received_);
}

}  // namespace echo
