#pragma once

#include <QObject>
#include <optional>
#include <vector>

#include "common/RunEnd.h"
#include "echo/EchoEngine.h"
#include "live/LiveHop.h"
#include "live/LiveStats.h"
#include "stats/RiseRule.h"

namespace sonarello {

class LiveFeed;

// The state behind the live strip, built from a LiveFeed alone: what the
// strip shows (nothing yet, a ping run, or a trace), the run's figures and
// recent requests, the trace's answering hops and the largest rise in
// latency between them, and the scale that fits what is on screen. No
// widgets: the strip draws from it and tests read it directly.
//
// A ping run's or a trace's data stay until the next run or trace starts.
// Every event raises changed() at once; a view coalesces its repaints.
class LiveModel final : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(LiveModel)

 public:
  enum class Mode { Idle, Ping, Trace };

  // The rise in average latency from one answering hop to the next one
  // with a reply, as indexes into hops().
  struct Rise {
    int from = -1;
    int to = -1;
    double ns = 0;
  };

  explicit LiveModel(QObject* parent = nullptr);

  // Listens to feed from now on (null: to nothing). Data shown so far stay.
  void setFeed(const LiveFeed* feed);
  const LiveFeed* feed() const { return feed_; }

  Mode mode() const { return mode_; }

  // Ping run.
  const LiveStats& stats() const { return stats_; }
  // The run's last lost request, with why it was lost.
  const std::optional<LiveStats::Point>& lastLoss() const { return lastLoss_; }
  // The run's last reply from another address than the target's (counted
  // as a reply, as the run counts it; Point::from says who).
  const std::optional<LiveStats::Point>& lastStranger() const { return lastStranger_; }
  // Why the last run ended in an error (unknown host, no permission to
  // send ICMP, ...); empty when it did not.
  const QString& runFailure() const { return runFailure_; }
  // The newest requests that fit `room` places, oldest first.
  std::vector<LiveStats::Point> shownPoints(int room) const;
  // The graph's full height for those points: the 1-2-5 step at or above
  // their slowest reply.
  qint64 pingScaleNs(int room) const;

  // Trace.
  const std::vector<LiveHop>& hops() const { return hops_; }
  // The highest hop limit probed so far (silent hops included).
  int probedHops() const { return probed_; }
  // The largest rise that stands above the noise (riseNoiseNs), if any.
  std::optional<Rise> largestRise() const;
  // The rise rule is the program's one (stats/RiseRule), shared with the
  // route watch's verdict.
  static constexpr qint64 kRiseFloorNs = stats::kRiseFloorNs;
  static double riseNoiseNs(const LiveHop& from, const LiveHop& to);
  // The columns' full height: the 1-2-5 step at or above the slowest probe.
  qint64 traceScaleNs() const;

  // The smallest of 1, 2, 5 x 10^k ns (at least 10 us) at or above ns;
  // 1 ms when there is nothing to scale (ns < 0).
  static qint64 scaleFor(qint64 ns);

 Q_SIGNALS:
  void modeChanged();
  void changed();

 private:
  void setMode(Mode mode);
  void onRunStarted();
  void onRunTarget(const QString& address);
  void onRequestSent();
  void onRunOutcome(const EchoOutcome& outcome);
  void onRunEnded(const RunEnd& end);
  void onTraceStarted();
  void onHopProbed(const EchoOutcome& outcome);
  void onHopLatenciesStarted();
  void onHopLatency(const EchoOutcome& outcome);

  const LiveFeed* feed_ = nullptr;
  Mode mode_ = Mode::Idle;
  LiveStats stats_;
  std::optional<LiveStats::Point> lastLoss_;
  std::optional<LiveStats::Point> lastStranger_;
  QString target_;  // the run's target address; empty: not known
  QString runFailure_;
  std::vector<LiveHop> hops_;
  std::optional<LiveHop> named_;  // the node the last hop probe named
  bool measuring_ = false;        // latency probes go to hops_.back()
  int probed_ = 0;
};

}  // namespace sonarello
