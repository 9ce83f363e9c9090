#include "echo/RunSchedule.h"

#include <algorithm>

namespace echo {

qint64 RunSchedule::intervalNs(qint32 ms) { return qint64{std::max(ms, kMinIntervalMs)} * 1000000; }

void RunSchedule::start(qint64 now) {
  sending_ = true;
  start_ = now;
  slot_ = 0;
  intervalNs_ = 0;
  next_ = now;
}

void RunSchedule::advance(qint64 now, qint32 intervalMs) {
  const qint64 interval = intervalNs(intervalMs);
  if (interval != intervalNs_) {
    // A new interval starts a new grid at this turn.
    intervalNs_ = interval;
    start_ = next_;
    slot_ = 0;
  }
  ++slot_;
  next_ = start_ + slot_ * interval;
  if (next_ <= now) {
    // Turns missed while the thread was busy are skipped, not crowded in.
    slot_ = (now - start_) / interval + 1;
    next_ = start_ + slot_ * interval;
  }
}

}  // namespace echo
