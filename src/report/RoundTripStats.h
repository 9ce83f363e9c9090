#pragma once

#include <QtGlobal>

namespace sonarello::report {

// Minimum, average, maximum and jitter of a series of round trips, kept in
// nanoseconds as the engine measures them. Jitter is the mean absolute
// difference between consecutive round trips (in the order they were
// added). Constant memory however long the series; sums are 64-bit
// nanoseconds, which hold about 292 years of round trips.
class RoundTripStats {
 public:
  void add(qint64 rttNs);

  qint64 count() const { return count_; }
  // -1 while there is no round trip (for jitter: fewer than two).
  qint64 minimumNs() const { return count_ > 0 ? min_ : -1; }
  qint64 maximumNs() const { return count_ > 0 ? max_ : -1; }
  qint64 averageNs() const { return count_ > 0 ? sum_ / count_ : -1; }
  qint64 jitterNs() const { return count_ > 1 ? deltaSum_ / (count_ - 1) : -1; }

  // Nanoseconds to whole microseconds, halves up; -1 stays -1.
  static qint64 toUs(qint64 ns) { return ns < 0 ? -1 : (ns + 500) / 1000; }

 private:
  qint64 count_ = 0;
  qint64 min_ = 0;
  qint64 max_ = 0;
  qint64 sum_ = 0;
  qint64 last_ = 0;
  qint64 deltaSum_ = 0;
};

}  // namespace sonarello::report
