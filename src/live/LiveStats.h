#pragma once

#include <QString>
#include <QtGlobal>
#include <deque>

#include "stats/RoundTripStatistics.h"

namespace sonarello {

// The figures of one ping run, kept as the run goes: exact minimum,
// average and maximum round trip over every reply, the jitter, the loss,
// the number of requests sent, and the last few hundred requests for the
// graph. A plain value class: no QObject, no clock, no widgets.
//
// Memory is bounded whatever the run's length: the figures are the run's
// RoundTripStatistics (exact over the whole run, whatever its length), and
// only the newest keep() requests are held as points, ordered by sequence.
//
// Loss here counts only requests whose fate is known: losses / (replies +
// losses); a request still in flight is neither (the statistics strip's
// written figure counts it as lost; figures().waiting() says how many).
class LiveStats final {
 public:
  static constexpr int kDefaultKeep = 360;

  struct Point {
    qint64 sequence = 0;
    qint64 rttNs = -1;     // -1: lost
    qint64 sentUtcMs = 0;  // when the request left
    QString why;           // lost: why, and who said so; empty for a timeout
    QString from;          // a reply from another address than the target's: that address
    bool lost() const { return rttNs < 0; }
  };

  explicit LiveStats(int keep = kDefaultKeep);

  // Forgets everything: a fresh run.
  void clear();

  void addSent() { figures_.addSent(); }
  // from: the answering address when it is not the target's (counted as a
  // reply all the same, as the run counts it); empty otherwise.
  void addReply(qint64 sequence, qint64 rttNs, qint64 sentUtcMs, const QString& from = {});
  void addLoss(qint64 sequence, qint64 sentUtcMs, const QString& why = {});

  const stats::RoundTripStatistics& figures() const { return figures_; }
  qint64 sent() const { return figures_.sent(); }
  qint64 replies() const { return figures_.received(); }
  qint64 losses() const { return figures_.lost(); }

  // Round trips in ns over every reply; -1 (minimum, maximum, average,
  // standard deviation) before the first one, -1 (jitter) before the
  // second.
  qint64 minimumNs() const { return figures_.minimumNs(); }
  qint64 maximumNs() const { return figures_.maximumNs(); }
  qint64 averageNs() const { return figures_.averageNs(); }
  qint64 stdDevNs() const { return figures_.stdDevNs(); }
  qint64 jitterNs() const { return figures_.jitterNs(); }
  // While the run is on: percent of the requests with a known fate (0
  // before the first); waiting() more are out. Once it has ended: the
  // run summary's figure, which counts those still waiting as lost.
  double lossPercent() const;
  qint64 waiting() const { return ended_ ? 0 : figures_.waiting(); }
  void markEnded() { ended_ = true; }
  bool ended() const { return ended_; }

  // The last request whose fate became known (check hasLast()).
  bool hasLast() const { return replies() + losses() > 0; }
  const Point& last() const { return last_; }

  // The newest requests, oldest first, at most keep() of them.
  const std::deque<Point>& recent() const { return recent_; }
  int keep() const { return keep_; }

 private:
  void remember(const Point& point);

  int keep_;
  std::deque<Point> recent_;
  Point last_;
  stats::RoundTripStatistics figures_;
  bool ended_ = false;
};

}  // namespace sonarello
