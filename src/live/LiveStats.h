#pragma once

#include <QString>
#include <QtGlobal>
#include <deque>

namespace sonarello {

// The figures of one ping run, kept as the run goes: exact minimum,
// average and maximum round trip over every reply, the jitter, the loss,
// the number of requests sent, and the last few hundred requests for the
// graph. A plain value class: no QObject, no clock, no widgets.
//
// Memory is bounded whatever the run's length: the figures are running
// sums (128-bit, so they cannot overflow however long the run), and only
// the newest keep() requests are held as points, ordered by sequence.
//
// Jitter is the mean absolute difference of consecutive round trips: over
// the replies in the order they arrived, |rtt[i] - rtt[i-1]| averaged over
// the run (losses in between are skipped, not counted as a difference).
// It covers the whole run like the other figures and does not depend on
// where the run started.
//
// Loss counts only requests whose fate is known: losses / (replies +
// losses). A request still in flight is neither.
class LiveStats final {
 public:
  static constexpr int kDefaultKeep = 360;

  struct Point {
    qint64 sequence = 0;
    qint64 rttNs = -1;     // -1: lost
    qint64 sentUtcMs = 0;  // when the request left
    QString why;           // lost: why, and who said so; empty for a timeout
    bool lost() const { return rttNs < 0; }
  };

  explicit LiveStats(int keep = kDefaultKeep);

  // Forgets everything: a fresh run.
  void clear();

  void addSent() { ++sent_; }
  void addReply(qint64 sequence, qint64 rttNs, qint64 sentUtcMs);
  void addLoss(qint64 sequence, qint64 sentUtcMs, const QString& why = {});

  qint64 sent() const { return sent_; }
  qint64 replies() const { return replies_; }
  qint64 losses() const { return losses_; }

  // Round trips in ns over every reply; -1 (minimum, maximum) or 0
  // (average) before the first one.
  qint64 minimumNs() const { return replies_ > 0 ? min_ : -1; }
  qint64 maximumNs() const { return replies_ > 0 ? max_ : -1; }
  double averageNs() const;
  // 0 before the second reply.
  double jitterNs() const;
  // Percent of the requests with a known fate; 0 before the first.
  double lossPercent() const;

  // The last request whose fate became known (check hasLast()).
  bool hasLast() const { return replies_ + losses_ > 0; }
  const Point& last() const { return last_; }

  // The newest requests, oldest first, at most keep() of them.
  const std::deque<Point>& recent() const { return recent_; }
  int keep() const { return keep_; }

 private:
  void remember(const Point& point);

  int keep_;
  std::deque<Point> recent_;
  Point last_;
  qint64 sent_ = 0;
  qint64 replies_ = 0;
  qint64 losses_ = 0;
  qint64 min_ = 0;
  qint64 max_ = 0;
  qint64 previousRtt_ = -1;  // the last reply's round trip, for the jitter
  __int128 sum_ = 0;
  __int128 sumOfSteps_ = 0;
};

}  // namespace sonarello
