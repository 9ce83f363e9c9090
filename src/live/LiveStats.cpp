#include "live/LiveStats.h"

#include <algorithm>

namespace sonarello {

LiveStats::LiveStats(int keep) : keep_(std::max(1, keep)) {}

void LiveStats::clear() { *this = LiveStats(keep_); }

void LiveStats::addReply(qint64 sequence, qint64 rttNs, qint64 sentUtcMs) {
  rttNs = std::max<qint64>(0, rttNs);
  if (replies_ == 0) {
    min_ = max_ = rttNs;
  } else {
    min_ = std::min(min_, rttNs);
    max_ = std::max(max_, rttNs);
  }
  if (previousRtt_ >= 0)
    sumOfSteps_ += rttNs > previousRtt_ ? rttNs - previousRtt_ : previousRtt_ - rttNs;
  previousRtt_ = rttNs;
  sum_ += rttNs;
  ++replies_;
  remember({sequence, rttNs, sentUtcMs, {}});
}

void LiveStats::addLoss(qint64 sequence, qint64 sentUtcMs, const QString& why) {
  ++losses_;
  remember({sequence, -1, sentUtcMs, why});
}

double LiveStats::averageNs() const {
  return replies_ > 0 ? static_cast<double>(sum_) / static_cast<double>(replies_) : 0.0;
}

double LiveStats::jitterNs() const {
  return replies_ > 1 ? static_cast<double>(sumOfSteps_) / static_cast<double>(replies_ - 1) : 0.0;
}

double LiveStats::lossPercent() const {
  const qint64 known = replies_ + losses_;
  return known > 0 ? 100.0 * static_cast<double>(losses_) / static_cast<double>(known) : 0.0;
}

void LiveStats::remember(const Point& point) {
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
