#include "watch/WatchTable.h"

#include <algorithm>

namespace sonarello::watch {

namespace {
using Fate = WatchProbe::Fate;
}

WatchTable::WatchTable(int maxHops, qint64 timeoutNs)
    : maxHops_(std::max(1, maxHops)), timeoutNs_(timeoutNs) {}

int WatchTable::probeHops() const {
  const int known = end_ > 0 ? end_ : maxHops_;
  return heard_ > 0 ? std::min(known, heard_) : known;
}

qint64 WatchTable::beginCycle(int hops, qint64 sentNs) {
  Cycle c;
  const size_t n = static_cast<size_t>(std::clamp(hops, 1, maxHops_));
  c.sentNs = sentNs;
  c.probes.resize(n);
  c.done.resize(n, false);
  if (sentNs > nowNs_) nowNs_ = sentNs;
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
  ++c.settled;
  // What the next cycle probes follows the newest word at once, before
  // this cycle is judged.
  switch (probe.fate) {
    case Fate::Target:
      if (heard_ == 0 || hop < heard_ || (hop == heard_ && heardRefusal_)) {
        heard_ = hop;
        heardRefusal_ = false;
      }
      break;
    case Fate::End:
      if (heard_ == 0 || hop < heard_) {
        heard_ = hop;
        heardRefusal_ = true;
      }
      break;
    case Fate::Node:
      // A probe went past where a node refused: the refusal is over.
      if (heardRefusal_ && hop == heard_) heard_ = 0;
      break;
    case Fate::Lost: break;
  }
  judgeInOrder();
  // Counted in send order: the earliest cycles that are judged and have
  // settled, up to the first that has not.
  qint64 last = 0;
  while (!open_.empty()) {
    const auto first = open_.begin();
    const Cycle& f = first->second;
    if (!f.judged || f.settled < static_cast<int>(f.probes.size())) break;
    count(f);
    record(f);
    last = first->first;
    open_.erase(first);
  }
  return last;
}

void WatchTable::advance(qint64 nowNs) {
  if (nowNs > nowNs_) nowNs_ = nowNs;
  judgeInOrder();
}

qint64 WatchTable::overdueNs() const {
  qint64 slowest = 0;
  if (end_ > 0 && end_ <= static_cast<int>(rows_.size()))
    slowest = std::max<qint64>(0, rows_[static_cast<size_t>(end_ - 1)].figures().maximumNs());
  const qint64 ns = std::max(kOverdueFloorNs, kOverdueFactor * slowest);
  return timeoutNs_ > 0 ? std::min(ns, timeoutNs_) : ns;
}

bool WatchTable::decided(const Cycle& c) const {
  const int probed = static_cast<int>(c.probes.size());
  if (c.settled == probed) return true;
  // Its end answered and every probe before it has settled.
  for (int h = 1; h <= probed; ++h) {
    const size_t i = static_cast<size_t>(h - 1);
    if (!c.done[i]) break;
    if (c.probes[i].fate == Fate::Target || c.probes[i].fate == Fate::End) return true;
  }
  return c.sentNs > 0 && nowNs_ - c.sentNs >= overdueNs();
}

void WatchTable::judgeInOrder() {
  for (auto it = open_.upper_bound(judged_); it != open_.end(); ++it) {
    if (!decided(it->second)) break;
    judge(it->second);
    judged_ = it->first;
  }
}

void WatchTable::judge(Cycle& c) {
  c.judged = true;
  const int probed = static_cast<int>(c.probes.size());
  // A probe still out is missing here (it counts as whatever it settles as).
  const auto fate = [&](int h) {
    const size_t i = static_cast<size_t>(h - 1);
    return c.done[i] ? c.probes[i].fate : Fate::Lost;
  };
  int answeredAt = 0;  // the lowest hop at which the target answered
  int refusedAt = 0;   // ... a node refused
  for (int h = 1; h <= probed && !(answeredAt && refusedAt); ++h) {
    if (!answeredAt && fate(h) == Fate::Target) answeredAt = h;
    if (!refusedAt && fate(h) == Fate::End) refusedAt = h;
  }
  int stop = answeredAt;
  bool stopIsRefusal = false;
  if (refusedAt > 0 && (answeredAt == 0 || refusedAt < answeredAt)) {
    stop = refusedAt;
    stopIsRefusal = true;
  }
  const int known = end_;
  // A node on the way answering where the path ended: the path got longer
  // (or a refusal is over).
  const bool nodeAtEnd = known > 0 && known <= probed && fate(known) == Fate::Node;
  // A router refusing before the target's hop (its link is down, say): the
  // target is missing this cycle, and its rows are kept.
  const bool refusedBeforeTarget = stopIsRefusal && known > 0 && !endsAtRefusal_ && stop < known;

  c.upTo = -1;  // as far as it probed
  c.ended = false;
  if (stop > 0 && !refusedBeforeTarget) {
    const bool moved = known == 0 || stop < known || nodeAtEnd || stopIsRefusal != endsAtRefusal_ ||
                       (endsAtRefusal_ && stop > known);
    if (moved) {
      if (nodeAtEnd || heard_ == 0 || heard_ > stop) {
        heard_ = stop;
        heardRefusal_ = stopIsRefusal;
      }
      end_ = stop;
      endsAtRefusal_ = stopIsRefusal;
    }
    // Otherwise the target answered past its hop while that hop's probe
    // went missing (a cycle sent while the length was unknown can show
    // it): the target's loss, counted at its own hop.
    c.upTo = end_;
    c.ended = endsAtRefusal_;
    missed_ = 0;
    return;
  }
  if (nodeAtEnd) {
    end_ = 0;  // probe further from the next cycle on
    endsAtRefusal_ = false;
    if (!heardRefusal_) heard_ = 0;
  } else if (known > 0 && ++missed_ >= kForgetAfter) {
    // Look for it again from the next cycle on.
    end_ = missed_ = 0;
    endsAtRefusal_ = false;
    if (!heardRefusal_) heard_ = 0;
  }
  if (refusedBeforeTarget) {
    c.upTo = stop;
    c.ended = true;
  } else if (known > 0) {
    c.upTo = std::min(known, probed);
  }
}

void WatchTable::count(const Cycle& c) {
  const int probed = static_cast<int>(c.probes.size());
  const int upTo = c.upTo < 0 ? probed : std::min(c.upTo, probed);
  // The target answered where this cycle's path ended: rows past it leave.
  if (!c.ended && upTo > 0 && c.probes[static_cast<size_t>(upTo - 1)].fate == Fate::Target &&
      static_cast<int>(rows_.size()) > upTo)
    rows_.resize(static_cast<size_t>(upTo));
  for (int h = static_cast<int>(rows_.size()) + 1; h <= upTo; ++h) rows_.emplace_back(h);

  for (int h = 1; h <= upTo; ++h) {
    const WatchProbe& p = c.probes[static_cast<size_t>(h - 1)];
    WatchHop& row = rows_[static_cast<size_t>(h - 1)];
    if (p.fate == Fate::Lost) {
      row.addLoss();
      continue;
    }
    row.addReply(p.from, p.scopeId, p.address, p.fate == Fate::Target || p.fromTarget, p.rttNs);
    if (p.fate == Fate::End) row.noteRefusal(p.reason);
    if (p.fate == Fate::Target) reached_ = true;
  }
  // Nothing reached the rows past a refusal.
  if (c.ended)
    for (size_t i = static_cast<size_t>(upTo); i < rows_.size(); ++i) rows_[i].addLoss();
  ++counted_;
}

void WatchTable::record(const Cycle& c) {
  std::vector<qint64> slots;
  if (recent_.size() >= static_cast<size_t>(kHistory)) {
    slots = std::move(recent_.front());  // its storage is used again
    recent_.pop_front();
    recentCycles_.pop_front();
  }
  const int probed = static_cast<int>(c.probes.size());
  const int upTo = c.upTo < 0 ? probed : std::min(c.upTo, probed);
  const size_t n =
      c.ended ? std::max(rows_.size(), static_cast<size_t>(upTo)) : static_cast<size_t>(upTo);
  slots.assign(n, kSlotLost);
  for (int h = 1; h <= upTo; ++h) {
    const WatchProbe& p = c.probes[static_cast<size_t>(h - 1)];
    if (p.fate != Fate::Lost) slots[static_cast<size_t>(h - 1)] = std::max<qint64>(0, p.rttNs);
  }
  recent_.push_back(std::move(slots));
  CountedCycle outcome;
  outcome.sentNs = c.sentNs;
  outcome.targetAnswered = std::any_of(c.probes.begin(), c.probes.end(),
                                       [](const WatchProbe& p) { return p.fate == Fate::Target; });
  recentCycles_.push_back(outcome);
}

std::vector<qint64> WatchTable::timeline(int hop) const {
  std::vector<qint64> out;
  out.reserve(recent_.size() + open_.size());
  const size_t i = static_cast<size_t>(hop - 1);
  for (const std::vector<qint64>& slots : recent_)
    out.push_back(hop >= 1 && i < slots.size() ? slots[i] : kSlotNone);
  for (const auto& [number, c] : open_) {
    if (hop < 1 || i >= c.probes.size()) {
      out.push_back(kSlotNone);
    } else if (!c.done[i]) {
      out.push_back(kSlotPending);
    } else {
      out.push_back(c.probes[i].fate == Fate::Lost ? kSlotLost
                                                   : std::max<qint64>(0, c.probes[i].rttNs));
    }
  }
  if (out.size() > static_cast<size_t>(kHistory)) out.erase(out.begin(), out.end() - kHistory);
  return out;
}

qint64 WatchTable::timelineFirstCycle() const {
  const qint64 shown =
      std::min<qint64>(kHistory, static_cast<qint64>(recent_.size()) + cyclesOpen());
  return shown == 0 ? 0 : begun_ - shown + 1;
}

std::optional<WatchTable::CountedCycle> WatchTable::countedCycle(qint64 cycle) const {
  // Cycles count in send order: the last recorded is cycle counted_.
  const qint64 first = counted_ - static_cast<qint64>(recentCycles_.size()) + 1;
  if (cycle < first || cycle > counted_) return std::nullopt;
  return recentCycles_[static_cast<size_t>(cycle - first)];
}

size_t WatchTable::probesOpen() const {
  size_t n = 0;
  for (const auto& [number, c] : open_) n += c.probes.size() - static_cast<size_t>(c.settled);
  return n;
}

}  // namespace sonarello::watch
