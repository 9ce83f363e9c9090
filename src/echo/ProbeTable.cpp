/*
 * Keeps the engine's requests in a hash map keyed by probe id, and mirrors each pending one in an
 * ordered set of (deadline, id) pairs so the earliest deadline is always the set's first element.
 * add, settle, setDeadline, erase and eraseIf keep the two in step: a request gets a set entry
 * only while pending, and leaves it when settled or erased. due and nextDeadline read only the
 * set, while forEach and firstSent scan the map.
 */
#include "echo/ProbeTable.h"

namespace echo {

Probe& ProbeTable::add(const Probe& probe) {
  // The reference points into the map; unordered_map keeps references to an element valid across
  // later inserts, until that element is erased.
  Probe& p = probes_[probe.id] = probe;
  // A request added already settled stays in the table without a queue entry.
  if (p.outcome == Probe::Outcome::Pending) deadlines_.insert({p.deadline, p.id});
  return p;
}

Probe* ProbeTable::find(ProbeId id) {
  auto it = probes_.find(id);
  return it == probes_.end() ? nullptr : &it->second;
}

const Probe* ProbeTable::find(ProbeId id) const {
  auto it = probes_.find(id);
  return it == probes_.end() ? nullptr : &it->second;
}

void ProbeTable::settle(Probe& probe, Probe::Outcome outcome) {
  // Erasing a pair that is not in the set does nothing, so settling twice only changes the
  // outcome.
  deadlines_.erase({probe.deadline, probe.id});
  probe.outcome = outcome;
}

void ProbeTable::setDeadline(Probe& probe, qint64 deadline) {
  // A settled request has no queue entry; moving its deadline would plant one that settle never
  // removes.
  if (probe.outcome != Probe::Outcome::Pending) return;
  deadlines_.erase({probe.deadline, probe.id});
  probe.deadline = deadline;
  deadlines_.insert({deadline, probe.id});
}

void ProbeTable::erase(ProbeId id) {
  auto it = probes_.find(id);
  if (it == probes_.end()) return;
  // Pending or settled alike: an absent pair is simply not found.
  deadlines_.erase({it->second.deadline, id});
  probes_.erase(it);
}

void ProbeTable::eraseIf(const std::function<bool(const Probe&)>& drop) {
  for (auto it = probes_.begin(); it != probes_.end();) {
    if (drop(it->second)) {
      deadlines_.erase({it->second.deadline, it->first});
      // erase hands back the next element, so the loop goes on without using an invalidated
      // iterator.
      it = probes_.erase(it);
    } else {
      ++it;
    }
  }
}

std::vector<ProbeId> ProbeTable::due(qint64 now) const {
  std::vector<ProbeId> ids;
  for (const auto& [deadline, id] : deadlines_) {
    // The set is sorted by deadline, then id, so the first later deadline ends the scan: deadlines
    // 5, 9 and 12 with now 9 yield the first two ids.
    if (deadline > now) break;
    ids.push_back(id);
  }
  return ids;
}

std::optional<qint64> ProbeTable::nextDeadline() const {
  if (deadlines_.empty()) return std::nullopt;
  return deadlines_.begin()->first;
}

void ProbeTable::forEach(const std::function<void(const Probe&)>& visit) const {
  for (const auto& [id, p] : probes_) visit(p);
}

const Probe* ProbeTable::firstSent(Probe::Owner owner,
                                   const std::function<bool(const Probe&)>& match) const {
  const Probe* first = nullptr;
  for (const auto& [id, p] : probes_)
    if (p.owner == owner && match(p) && (!first || p.sentMono < first->sentMono)) first = &p;
  return first;
}

}  // namespace echo
