#pragma once

// The counts and times of one run as the window reads them: requests sent
// (each one's number in the run), replies received, and the minimum,
// average and maximum round trips in whole milliseconds.
//
// The figures are the program's one RoundTripStatistics, kept from the
// exact round trips; only the engine's millisecond members are derived
// here. Plain values: nothing here sends, reads a clock or raises a signal.

#include <QtGlobal>

#include "stats/RoundTripStatistics.h"

namespace echo {

class RunStatistics {
 public:
  void reset() { *this = RunStatistics{}; }
  // A request counts as sent; returns its number in the run (1, 2, ...).
  qint64 countRequest() {
    figures_.addSent();
    return figures_.sent();
  }
  // A reply came back after `rttNs`.
  void recordReply(qint64 rttNs) { figures_.addReply(rttNs); }
  // A request's fate is known: no usable answer.
  void recordLoss() { figures_.addLoss(); }

  qint64 sent() const { return figures_.sent(); }
  qint64 received() const { return figures_.received(); }
  // 0 before the first reply, as the members read then.
  qint32 averageMs() const;
  qint32 minimumMs() const;
  qint32 maximumMs() const;
  const sonarello::stats::RoundTripStatistics& figures() const { return figures_; }

 private:
  sonarello::stats::RoundTripStatistics figures_;
};

}  // namespace echo
