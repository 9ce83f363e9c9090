/*
 * Keeps two structures in step: probes_ maps each id to its probe, and deadlines_ holds ordered
 * (deadline, id) pairs. Every change removes the old pair before inserting a new one, so each
 * probe has exactly one pair.
 */
#include "probe/InFlight.h"

namespace probe {

void InFlightTable::add(const InFlight& probe) {
  // Erasing first keeps a re-added id from leaving its old deadline pair behind.
  erase(probe.id);
  probes_[probe.id] = probe;
  deadlines_.insert({probe.deadline, probe.id});
}

const InFlight* InFlightTable::find(ProbeId id) const {
  auto it = probes_.find(id);
  return it == probes_.end() ? nullptr : &it->second;
}

void InFlightTable::setDeadline(ProbeId id, qint64 deadline) {
  auto it = probes_.find(id);
  if (it == probes_.end()) return;
  // The set is keyed by the old deadline, so that pair must be removed before the deadline
  // changes.
  deadlines_.erase({it->second.deadline, id});
  it->second.deadline = deadline;
  deadlines_.insert({deadline, id});
}

void InFlightTable::erase(ProbeId id) {
  auto it = probes_.find(id);
  if (it == probes_.end()) return;
  deadlines_.erase({it->second.deadline, id});
  probes_.erase(it);
}

std::vector<ProbeId> InFlightTable::due(qint64 now) const {
  std::vector<ProbeId> ids;
  for (const auto& [deadline, id] : deadlines_) {
    // The pairs are sorted by deadline, then by id, so the first later deadline ends the scan;
    // equal deadlines come out in id order.
    if (deadline > now) break;
    ids.push_back(id);
  }
  return ids;
}

std::optional<qint64> InFlightTable::nextDeadline() const {
  if (deadlines_.empty()) return std::nullopt;
  return deadlines_.begin()->first;
}

}  // namespace probe
