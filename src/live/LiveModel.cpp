/*
 * Turns the feed's signals into the live strip's state. Ping events go into a LiveStats and also
 * update the last loss and the last reply from another address. Trace events follow a fixed order:
 * onHopProbed stores the node it names in named_, onHopLatenciesStarted moves that node into hops_
 * and sets measuring_, and onHopLatency adds round trips to hops_.back(). Every handler emits
 * changed(). modeChanged() is emitted only when the mode really switches. The scale helpers pick a
 * 1-2-5 axis height from the slowest value on screen.
 */
#include "live/LiveModel.h"

#include <algorithm>
#include <limits>

#include "live/LiveFeed.h"
#include "live/LiveText.h"
#include "trace/TraceShape.h"

namespace sonarello {

namespace {
constexpr size_t kMaxHops = trace::kMaxHops;
constexpr qint64 kSmallestScaleNs = 10'000;
constexpr qint64 kEmptyScaleNs = 1'000'000;
}  // namespace

LiveModel::LiveModel(QObject* parent) : QObject(parent) {}

void LiveModel::setFeed(const LiveFeed* feed) {
  // Only the old feed's connections to this model are dropped, so events from two feeds never mix.
  if (feed_) disconnect(feed_, nullptr, this, nullptr);
  feed_ = feed;
  if (!feed) return;
  // Clears feed_ when the feed is destroyed, so feed() never returns a pointer to a destroyed
  // feed.
  connect(feed, &QObject::destroyed, this, [this] { feed_ = nullptr; });
  connect(feed, &LiveFeed::runStarted, this, &LiveModel::onRunStarted);
  connect(feed, &LiveFeed::requestSent, this, &LiveModel::onRequestSent);
  connect(feed, &LiveFeed::runOutcome, this, &LiveModel::onRunOutcome);
  connect(feed, &LiveFeed::runTarget, this, &LiveModel::onRunTarget);
  connect(feed, &LiveFeed::runEnded, this, &LiveModel::onRunEnded);
  connect(feed, &LiveFeed::traceStarted, this, &LiveModel::onTraceStarted);
  connect(feed, &LiveFeed::hopProbed, this, &LiveModel::onHopProbed);
  connect(feed, &LiveFeed::hopLatenciesStarted, this, &LiveModel::onHopLatenciesStarted);
  connect(feed, &LiveFeed::hopLatency, this, &LiveModel::onHopLatency);
}

void LiveModel::setMode(Mode mode) {
  if (mode_ == mode) return;
  mode_ = mode;
  Q_EMIT modeChanged();
}

void LiveModel::onRunStarted() {
  stats_.clear();
  lastLoss_.reset();
  lastStranger_.reset();
  target_.clear();
  runFailure_.clear();
  setMode(Mode::Ping);
  Q_EMIT changed();
}

void LiveModel::onRequestSent() {
  stats_.addSent();
  Q_EMIT changed();
}

void LiveModel::onRunTarget(const QString& address) {
  target_ = address;
  Q_EMIT changed();
}

void LiveModel::onRunOutcome(const EchoOutcome& outcome) {
  // A reply without a round trip (rttNs < 0) is recorded as a loss.
  if (outcome.kind == EchoOutcome::Kind::Reply && outcome.rttNs >= 0) {
    // A reply counts as from a stranger only when both the target and the reply's address are
    // known and the two differ. An unknown target marks no reply.
    const bool stranger =
        !target_.isEmpty() && !outcome.address.isEmpty() && outcome.address != target_;
    stats_.addReply(outcome.sequence, outcome.rttNs, outcome.sentUtcMs,
                    stranger ? outcome.address : QString());
    if (stranger) lastStranger_ = stats_.last();
  } else {
    stats_.addLoss(outcome.sequence, outcome.sentUtcMs, live::lossCause(outcome));
    lastLoss_ = stats_.last();
  }
  Q_EMIT changed();
}

void LiveModel::onRunEnded(const RunEnd& end) {
  // The end of a run counts only while the strip is in ping mode.
  if (mode_ != Mode::Ping) return;
  stats_.markEnded();
  // Any end that is not an error clears a failure text left by an earlier end.
  runFailure_ = end.why == RunEnd::Why::Error ? end.error : QString();
  Q_EMIT changed();
}

void LiveModel::onTraceStarted() {
  hops_.clear();
  named_.reset();
  measuring_ = false;
  probed_ = 0;
  setMode(Mode::Trace);
  Q_EMIT changed();
}

void LiveModel::onHopProbed(const EchoOutcome& outcome) {
  // Taking the maximum keeps the count from dropping when outcomes come out of order. Silent hops
  // raise it too.
  probed_ = std::max(probed_, outcome.hopLimit);
  measuring_ = false;
  // A node named earlier whose latency probes never started is dropped. A silent hop leaves named_
  // empty, so latency probes that start after it add no hop.
  named_.reset();
  if (!outcome.address.isEmpty()) {
    LiveHop hop;
    hop.hop = outcome.hopLimit;
    hop.address = outcome.address;
    hop.name = outcome.name.isEmpty() ? outcome.address : outcome.name;
    if (outcome.kind == EchoOutcome::Kind::Lost) {
      // A node that reports an error always says why; keep a word for it
      // if an engine leaves the reason out.
      hop.reason = outcome.reason.isEmpty() ? QStringLiteral("error") : outcome.reason;
    }
    // Only a Reply marks the target. A node that reported an error has a Lost outcome and never
    // counts as the target.
    hop.target = outcome.kind == EchoOutcome::Kind::Reply;
    named_ = hop;
  }
  Q_EMIT changed();
}

void LiveModel::onHopLatenciesStarted() {
  // Probes of a node nobody named (the trace could not probe at all) have
  // no hop to belong to.
  measuring_ = named_.has_value() && hops_.size() < kMaxHops;
  if (measuring_) hops_.push_back(*named_);
  named_.reset();
  Q_EMIT changed();
}

void LiveModel::onHopLatency(const EchoOutcome& outcome) {
  // Latencies with no hop being measured, and latencies beyond kProbes for one hop, are ignored.
  if (!measuring_ || hops_.empty()) return;
  LiveHop& hop = hops_.back();
  if (static_cast<int>(hop.rttNs.size()) >= LiveHop::kProbes) return;
  // A Lost outcome, or one without a round trip, is stored as -1.
  const bool answered = outcome.kind != EchoOutcome::Kind::Lost && outcome.rttNs >= 0;
  hop.rttNs.push_back(answered ? outcome.rttNs : -1);
  Q_EMIT changed();
}

std::vector<LiveStats::Point> LiveModel::shownPoints(int room) const {
  const auto& recent = stats_.recent();
  // A negative room counts as 0. For example, with 360 points kept and room 100, the result is a
  // copy of the newest 100.
  const size_t n = std::min(recent.size(), static_cast<size_t>(std::max(0, room)));
  return {recent.end() - static_cast<std::ptrdiff_t>(n), recent.end()};
}

qint64 LiveModel::pingScaleNs(int room) const {
  qint64 slowest = -1;
  for (const LiveStats::Point& p : shownPoints(room)) slowest = std::max(slowest, p.rttNs);
  return scaleFor(slowest);
}

// Each hop with replies is compared with the previous hop that had replies, so hops without
// replies are skipped. Only rises that pass stats::isRise are kept. Because the comparison is
// strict, an equal later rise does not replace an earlier one.
std::optional<LiveModel::Rise> LiveModel::largestRise() const {
  std::optional<Rise> best;
  int previous = -1;
  for (int i = 0; i < static_cast<int>(hops_.size()); ++i) {
    if (hops_[i].replies() == 0) continue;
    if (previous >= 0) {
      const stats::RoundTripStatistics from = hops_[previous].figures();
      const stats::RoundTripStatistics to = hops_[i].figures();
      const double rise = static_cast<double>(to.averageNs() - from.averageNs());
      if (stats::isRise(from, to) && (!best || rise > best->ns)) best = Rise{previous, i, rise};
    }
    previous = i;
  }
  return best;
}

double LiveModel::riseNoiseNs(const LiveHop& from, const LiveHop& to) {
  return static_cast<double>(stats::riseNoiseNs(from.figures(), to.figures()));
}

qint64 LiveModel::traceScaleNs() const {
  qint64 slowest = -1;
  for (const LiveHop& h : hops_) slowest = std::max(slowest, h.slowestNs());
  return scaleFor(slowest);
}

// For example, ns = 37,000 tries 10,000, then 20,000, then 50,000, and returns 50,000. ns = 0
// returns 10,000. ns = 3,000,000 returns 5,000,000.
qint64 LiveModel::scaleFor(qint64 ns) {
  if (ns < 0) return kEmptyScaleNs;
  for (qint64 decade = kSmallestScaleNs;; decade *= 10) {
    for (const qint64 step : {1, 2, 5}) {
      if (step * decade >= ns) return step * decade;
    }
    // This stops before the next decade's steps could overflow qint64 and returns qint64's maximum
    // instead.
    if (decade > std::numeric_limits<qint64>::max() / 100)
      return std::numeric_limits<qint64>::max();
  }
}

}  // namespace sonarello
