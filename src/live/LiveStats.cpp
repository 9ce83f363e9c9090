/*
 * Keeps one run's whole-run figures in a RoundTripStatistics and a bounded deque of recent points,
 * ordered by sequence. remember() inserts each point by walking back from the newest end. A point
 * that would land in front of a full deque is not stored. Otherwise the oldest point is dropped
 * after the insert.
 */
#include "live/LiveStats.h"

#include <algorithm>

namespace sonarello {

LiveStats::LiveStats(int keep) : keep_(std::max(1, keep)) {}

// The fresh object is built with the same keep_, so clearing keeps the capacity.
void LiveStats::clear() { *this = LiveStats(keep_); }

void LiveStats::addReply(qint64 sequence, qint64 rttNs, qint64 sentUtcMs, const QString& from) {
  // A negative round trip is stored as 0, so a reply is never taken for a loss (lost() tests rttNs
  // < 0).
  rttNs = std::max<qint64>(0, rttNs);
  figures_.addReply(rttNs);
  remember({sequence, rttNs, sentUtcMs, {}, from});
}

void LiveStats::addLoss(qint64 sequence, qint64 sentUtcMs, const QString& why) {
  figures_.addLoss();
  remember({sequence, -1, sentUtcMs, why, {}});
}

double LiveStats::lossPercent() const {
  if (ended_ && figures_.sent() > 0) return figures_.lossPercent();
  // While the run is on, the settled figure is used, raised to at least 0.
  return std::max(0.0, figures_.settledLossPercent());
}

void LiveStats::remember(const Point& point) {
  // last_ takes the point even when the deque does not store it.
  last_ = point;
  // Answers come nearly in order: find the place from the newest end.
  auto at = recent_.end();
  while (at != recent_.begin() && std::prev(at)->sequence > point.sequence) --at;
  if (at == recent_.begin() && static_cast<int>(recent_.size()) >= keep_)
    return;  // too old to show
  recent_.insert(at, point);
  if (static_cast<int>(recent_.size()) > keep_) recent_.pop_front();
}

}  // namespace sonarello
