#include "watch/WatchTable.h"

#include <algorithm>

namespace sonarello::watch {

namespace {
using Fate = WatchProbe::Fate;
}

WatchTable::WatchTable(int maxHops) : maxHops_(std::max(1, maxHops)) {}

int WatchTable::probeHops() const {
  const int known = targetHop_ > 0 ? targetHop_ : maxHops_;
  return heard_ > 0 ? std::min(known, heard_) : known;
}

qint64 WatchTable::beginCycle(int hops) {
  Cycle c;
  const size_t n = static_cast<size_t>(std::clamp(hops, 1, maxHops_));
  c.probes.resize(n);
  c.done.resize(n, false);
  open_.emplace(++begun_, std::move(c));
  return begun_;
}

void WatchTable::extendCycle(qint64 cycle, int hops) {
  const auto it = open_.find(cycle);
  if (it == open_.end()) return;
  Cycle& c = it->second;
  const size_t n = static_cast<size_t>(std::clamp(hops, 1, maxHops_));
  if (n <= c.probes.size()) return;
  c.probes.resize(n);
  c.done.resize(n, false);
}

qint64 WatchTable::settle(qint64 cycle, int hop, const WatchProbe& probe) {
  const auto it = open_.find(cycle);
  if (it == open_.end()) return 0;
  Cycle& c = it->second;
  if (hop < 1 || hop > static_cast<int>(c.probes.size())) return 0;
  const size_t i = static_cast<size_t>(hop - 1);
  if (c.done[i]) return 0;
  c.done[i] = true;
  c.probes[i] = probe;
  if (probe.fate == Fate::Target && (heard_ == 0 || hop < heard_)) heard_ = hop;
  ++c.settled;
  // In send order: the earliest cycles that have settled, up to the first
  // that has not.
  qint64 last = 0;
  while (!open_.empty()) {
    const auto first = open_.begin();
    if (first->second.settled < static_cast<int>(first->second.probes.size())) break;
    count(first->second);
    last = first->first;
    open_.erase(first);
  }
  return last;
}

size_t WatchTable::probesOpen() const {
  size_t n = 0;
  for (const auto& [number, c] : open_) n += c.probes.size() - static_cast<size_t>(c.settled);
  return n;
}

void WatchTable::count(const Cycle& c) {
  const int probed = static_cast<int>(c.probes.size());
  int answeredAt = 0;  // the lowest hop at which the target answered
  for (int h = 1; h <= probed; ++h) {
    if (c.probes[static_cast<size_t>(h - 1)].fate == Fate::Target) {
      answeredAt = h;
      break;
    }
  }
  const int known = targetHop_;
  // A node on the way answering at the target's hop: the path got longer.
  const bool nodeAtTargetHop =
      known > 0 && known <= probed && c.probes[static_cast<size_t>(known - 1)].fate == Fate::Node;

  int upTo = probed;  // hops of this cycle that count
  if (answeredAt > 0) {
    if (known == 0 || answeredAt < known || nodeAtTargetHop) {
      if (nodeAtTargetHop) heard_ = answeredAt;  // the path got longer
      targetHop_ = answeredAt;
    }
    // Otherwise the target answered beyond its hop while that hop's probe
    // was lost: the target's loss, counted at its own hop.
    upTo = targetHop_;
  } else if (known > 0) {
    upTo = std::min(known, probed);
    if (nodeAtTargetHop) targetHop_ = heard_ = 0;  // probe further from the next cycle on
  }

  if (answeredAt > 0) {
    missed_ = 0;
  } else if (targetHop_ > 0 && ++missed_ >= kForgetAfter) {
    targetHop_ = heard_ = missed_ = 0;  // look for it again from the next cycle on
  }

  if (targetHop_ > 0 && static_cast<int>(rows_.size()) > targetHop_)
    rows_.resize(static_cast<size_t>(targetHop_));  // rows past the target leave
  for (int h = static_cast<int>(rows_.size()) + 1; h <= upTo; ++h) rows_.emplace_back(h);

  for (int h = 1; h <= upTo; ++h) {
    const WatchProbe& p = c.probes[static_cast<size_t>(h - 1)];
    WatchHop& row = rows_[static_cast<size_t>(h - 1)];
    if (p.fate == Fate::Lost) {
      row.addLoss();
    } else {
      row.addReply(p.from, p.scopeId, p.address, p.fate == Fate::Target, p.rttNs);
      if (p.fate == Fate::Target) reached_ = true;
    }
  }
  ++counted_;
}

}  // namespace sonarello::watch
