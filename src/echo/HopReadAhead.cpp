#include "echo/HopReadAhead.h"

#include <algorithm>
#include <array>

namespace echo {

namespace {
constexpr qint64 kMs = 1000000;
constexpr int kMaxHop = 255;
}  // namespace

void HopReadAhead::reset() {
  shape_.reset();
  walking_ = false;
  lastHop_ = 0;
  silentRun_ = 0;
  top_ = 0;
  stopHop_ = 0;
  waves_ = 0;
  lastWave_ = 0;
  worstRttNs_ = 0;
}

bool HopReadAhead::begin(const Probe& shape, qint64 now, ProbeTable& table) {
  const qint64 maxAge = qint64{kMaxAgeMs} * kMs;
  table.eraseIf([&](const Probe& p) {
    return p.owner == Probe::Owner::Ahead && (!p.sameTarget(shape) || now - p.sentMono > maxAge);
  });
  top_ = 0;
  table.forEach([this](const Probe& p) {
    if (p.owner == Probe::Owner::Ahead) top_ = std::max(top_, p.hopLimit);
  });
  const int hop = shape.hopLimit;
  const bool sameTarget = shape_ && shape_->sameTarget(shape);
  walking_ = on_ && (hop == 1 || (sameTarget && hop == lastHop_ + 1));
  // Hop 1 starts a new walk; the path may have changed since the last one.
  if (hop == 1 || !sameTarget) {
    stopHop_ = 0;
    silentRun_ = 0;
    waves_ = 0;
    lastWave_ = 0;
    worstRttNs_ = 0;
  }
  shape_ = shape;
  return walking_;
}

bool HopReadAhead::hasAhead(int hop, const ProbeTable& table) const {
  if (!shape_) return false;
  return table.firstSent(Probe::Owner::Ahead, [&](const Probe& p) {
    return p.hopLimit == hop && p.sameTarget(*shape_);
  }) != nullptr;
}

const Probe* HopReadAhead::claimable(const ProbeTable& table) const {
  if (!shape_) return nullptr;
  const Probe* ahead =
      table.firstSent(Probe::Owner::Ahead, [this](const Probe& p) { return p.sameShape(*shape_); });
  if (!ahead) return nullptr;
  const int stop = stopHop(table);
  // Sent ahead before the stop was known and not answered (yet): past a
  // rejecting hop, silence more likely means the router's limit on its
  // errors, spent on that burst, than a silent path. Answers already in
  // are kept; otherwise the call asks again, as a single request would.
  if (stop > 0 && ahead->hopLimit > stop && !ahead->answered()) return nullptr;
  return ahead;
}

void HopReadAhead::setCeiling(int hop) { ceiling_ = std::clamp(hop, 1, kMaxHop); }

std::pair<int, int> HopReadAhead::nextSpan(const ProbeTable& table) const {
  if (!walking_ || !shape_) return {1, 0};
  const int hop = shape_->hopLimit;
  const int span = bounded_ ? kBoundedAhead : std::clamp(2 * silentRun_, kMin, kMax);
  int last = std::min(ceiling_, hop + span);
  if (const int stop = stopHop(table)) last = std::min(last, stop);
  return {std::max(top_, hop) + 1, last};
}

qint64 HopReadAhead::silenceNs() const {
  return std::max(qint64{kSilenceMs} * kMs, 4 * worstRttNs_);
}

qint64 HopReadAhead::widenAt(const Probe& waited, const ProbeTable& table) const {
  if (!walking_ || !shape_ || bounded_ || top_ >= ceiling_ || stopHop(table) > 0) return 0;
  // Something at this hop or beyond has answered: the path goes on, and
  // the next calls read ahead as usual.
  bool answered = false;
  table.forEach([&](const Probe& p) {
    if ((p.owner == Probe::Owner::Ahead || p.owner == Probe::Owner::Echo) &&
        p.hopLimit >= waited.hopLimit && p.sameTarget(*shape_) && p.answered())
      answered = true;
  });
  if (answered) return 0;
  return std::max(waited.sentMono, lastWave_) + silenceNs();
}

std::pair<int, int> HopReadAhead::nextWave(qint64 now) {
  lastWave_ = now;
  const int first = top_ + 1;
  const int last = waves_++ == 0 ? std::min(ceiling_, top_ + kWave) : ceiling_;
  return {first, last};
}

void HopReadAhead::finished(Probe::Outcome outcome, qint64 rttNs) {
  if (!shape_) return;
  const int hop = shape_->hopLimit;
  lastHop_ = hop;
  silentRun_ = outcome == Probe::Outcome::TimedOut ? silentRun_ + 1 : 0;
  if ((outcome == Probe::Outcome::Reply || outcome == Probe::Outcome::Error) &&
      (stopHop_ == 0 || hop < stopHop_))
    stopHop_ = hop;
  if (outcome == Probe::Outcome::Reply || outcome == Probe::Outcome::HopLimit ||
      outcome == Probe::Outcome::Error)
    worstRttNs_ = std::max(worstRttNs_, rttNs);
}

qint64 HopReadAhead::silentHopWaitNs(qint64 rttBeyondNs, int timeoutMs) {
  const qint64 timeout = qint64{timeoutMs} * kMs;
  const qint64 wait = std::max(qint64{kSilentHopFactor} * std::max<qint64>(rttBeyondNs, 0),
                               qint64{kSilentHopFloorMs} * kMs);
  return std::min(wait, timeout);
}

std::vector<std::pair<probe::ProbeId, qint64>> HopReadAhead::silentHopLimits(
    const ProbeTable& table) const {
  std::vector<std::pair<probe::ProbeId, qint64>> limits;
  if (!shape_) return limits;
  const auto ofWalk = [this](const Probe& p) {
    return (p.owner == Probe::Owner::Ahead || p.owner == Probe::Owner::Echo) &&
           p.sameTarget(*shape_);
  };
  // The round trip of the answer at each hop limit (-1: none yet).
  std::array<qint64, kMaxHop + 2> rtt;
  rtt.fill(-1);
  table.forEach([&](const Probe& p) {
    if (ofWalk(p) && p.answered() && p.hopLimit >= 1 && p.hopLimit <= kMaxHop)
      rtt[p.hopLimit] = rtt[p.hopLimit] < 0 ? p.rttNs : std::min(rtt[p.hopLimit], p.rttNs);
  });
  table.forEach([&](const Probe& p) {
    if (!ofWalk(p) || p.outcome != Probe::Outcome::Pending) return;
    for (int h = std::max(p.hopLimit, 0) + 1; h <= kMaxHop; ++h) {
      if (rtt[h] < 0) continue;
      limits.emplace_back(p.id, p.sentMono + silentHopWaitNs(rtt[h], p.timeoutMs));
      return;
    }
  });
  return limits;
}

int HopReadAhead::stopHop(const ProbeTable& table) const {
  int stop = stopHop_;
  if (!shape_) return stop;
  // A bounded walk counts the answer its current call took over as well:
  // the call at the target's own hop sends nothing past it.
  table.forEach([&](const Probe& p) {
    if ((p.owner == Probe::Owner::Ahead || (bounded_ && p.owner == Probe::Owner::Echo)) &&
        (p.outcome == Probe::Outcome::Reply || p.outcome == Probe::Outcome::Error) &&
        p.sameTarget(*shape_) && (stop == 0 || p.hopLimit < stop))
      stop = p.hopLimit;
  });
  return stop;
}

}  // namespace echo
