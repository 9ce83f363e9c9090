#pragma once

// The counts and times of one run as the window reads them: requests sent
// (each one's number in the run), replies received, and the minimum,
// average and maximum round trips in whole milliseconds.
//
// Counts are 64-bit and never wrap; the average is kept from the exact
// round trips, not from rounded ones. Plain values: nothing here sends,
// reads a clock or raises a signal.

#include <QtGlobal>

namespace echo {

class RunStatistics {
 public:
  void reset() { *this = RunStatistics{}; }
  // A request counts as sent; returns its number in the run (1, 2, ...).
  qint64 countRequest() { return ++sent_; }
  // A reply came back after `rttNs`.
  void recordReply(qint64 rttNs);

  qint64 sent() const { return sent_; }
  qint64 received() const { return received_; }
  qint32 averageMs() const { return averageMs_; }
  qint32 minimumMs() const { return minimumMs_; }
  qint32 maximumMs() const { return maximumMs_; }

 private:
  qint64 sent_ = 0;
  qint64 received_ = 0;
  qint64 rttSumNs_ = 0;
  qint32 averageMs_ = 0;
  qint32 minimumMs_ = 0;
  qint32 maximumMs_ = 0;
};

}  // namespace echo
