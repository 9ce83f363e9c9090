#include "echo/RunStatistics.h"

#include "probe/RoundTrip.h"

namespace echo {

qint32 RunStatistics::averageMs() const {
  if (figures_.received() == 0) return 0;
  // The exact mean, truncated to whole nanoseconds, then rounded to
  // milliseconds: the members have always read it so.
  const __int128 mean = figures_.sumNs() / figures_.received();
  return probe::roundMs(static_cast<qint64>(mean));
}

qint32 RunStatistics::minimumMs() const {
  return figures_.received() > 0 ? probe::roundMs(figures_.minimumNs()) : 0;
}

qint32 RunStatistics::maximumMs() const {
  return figures_.received() > 0 ? probe::roundMs(figures_.maximumNs()) : 0;
}

}  // namespace echo
