#pragma once

#include <QtGlobal>

// The figures of a series of requests and their round trips, for every
// view of the program: the engine's counts, the run summary, the live view,
// the reports and the route figures. A plain value: no clock, no QObject,
// no text; nothing here sends or reads anything.
//
// Round trips are nanoseconds, kept exactly however long the series:
// counts are 64-bit, the sums 128-bit, and the spread follows Welford's
// running method in extended precision, so nothing wraps and no sample is
// kept. Every figure that has no value yet reads kNoValue.
//
// Requests in flight: sent() counts every request that left; received()
// and lost() only those whose fate is known. waiting() is the difference.
// lossPercent() is the classic figure, 100 - received * 100 / sent, which
// counts a waiting request as lost (what the run summary and the strip
// show, and what a run stopped with requests out reports);
// settledLossPercent() counts only requests whose fate is known.
//
// Jitter is the mean absolute difference between consecutive round trips,
// in the order the replies were added; losses in between are skipped.
// The standard deviation is the population figure (divided by the number
// of replies), as ping prints it as mdev.
namespace sonarello::stats {

inline constexpr qint64 kNoValue = -1;

class RoundTripStatistics {
 public:
  // A series given by its totals rather than reply by reply (what a
  // recorded period's roll-ups keep): the figures read as if its replies
  // had been added in order.
  struct Totals {
    qint64 sent = 0;
    qint64 received = 0;
    qint64 lost = 0;
    qint64 minNs = kNoValue;
    qint64 maxNs = kNoValue;
    __int128 sumNs = 0;
    __int128 sumSquaresNs = 0;  // ns²
    // Sum of |rtt[i] - rtt[i-1]| over the received - 1 consecutive pairs.
    __int128 stepsNs = 0;
    qint64 lastNs = kNoValue;  // the last reply's round trip
  };
  static RoundTripStatistics fromTotals(const Totals& totals);

  // A request left.
  void addSent() { ++sent_; }
  // A request was answered after rttNs (a negative time counts as 0).
  void addReply(qint64 rttNs);
  // A request's fate is known: no usable answer.
  void addLoss() { ++lost_; }

  qint64 sent() const { return sent_; }
  qint64 received() const { return received_; }
  qint64 lost() const { return lost_; }
  // Sent, but neither answered nor lost yet (never below 0).
  qint64 waiting() const;

  // Over the replies; kNoValue before the first (jitter: the second).
  qint64 minimumNs() const { return received_ > 0 ? min_ : kNoValue; }
  qint64 maximumNs() const { return received_ > 0 ? max_ : kNoValue; }
  qint64 averageNs() const;  // halves up
  qint64 stdDevNs() const;   // nearest
  qint64 jitterNs() const;   // halves up
  // The round trips' exact sum, for figures derived elsewhere.
  __int128 sumNs() const { return sum_; }

  // 100 - received * 100 / sent; kNoValue when nothing was sent.
  double lossPercent() const { return lossPercentOf(received_, sent_); }
  // The same figure from two counts (what the engine's members give).
  static double lossPercentOf(qint64 received, qint64 sent);
  // lost * 100 / (received + lost); kNoValue when no fate is known yet.
  double settledLossPercent() const;

  // Nanoseconds to whole microseconds or milliseconds, halves up; kNoValue
  // stays kNoValue.
  static qint64 toUs(qint64 ns) { return ns < 0 ? kNoValue : ns / 1000 + (ns % 1000 >= 500); }
  static qint64 toMs(qint64 ns) {
    return ns < 0 ? kNoValue : ns / 1000000 + (ns % 1000000 >= 500000);
  }

 private:
  qint64 sent_ = 0;
  qint64 received_ = 0;
  qint64 lost_ = 0;
  qint64 min_ = 0;
  qint64 max_ = 0;
  qint64 previous_ = kNoValue;  // the last reply's round trip
  __int128 sum_ = 0;
  __int128 steps_ = 0;  // sum of |rtt[i] - rtt[i-1]|
  long double mean_ = 0;
  long double m2_ = 0;  // sum of squared differences from the running mean
};

}  // namespace sonarello::stats
