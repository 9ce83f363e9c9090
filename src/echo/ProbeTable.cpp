#include "echo/ProbeTable.h"

namespace echo {

std::optional<quint16> ProbeTable::freeWire(quint16& next) const {
  for (int i = 0; i < 65536; ++i) {
    const quint16 w = next++;
    if (!probes_.count(w)) return w;
  }
  return std::nullopt;
}

Probe& ProbeTable::add(const Probe& probe) {
  Probe& p = probes_[probe.wire] = probe;
  if (p.outcome == Probe::Outcome::Pending) deadlines_.insert({p.deadline, p.wire});
  return p;
}

Probe* ProbeTable::find(quint16 wire) {
  auto it = probes_.find(wire);
  return it == probes_.end() ? nullptr : &it->second;
}

const Probe* ProbeTable::find(quint16 wire) const {
  auto it = probes_.find(wire);
  return it == probes_.end() ? nullptr : &it->second;
}

void ProbeTable::settle(Probe& probe, Probe::Outcome outcome) {
  deadlines_.erase({probe.deadline, probe.wire});
  probe.outcome = outcome;
}

void ProbeTable::erase(quint16 wire) {
  auto it = probes_.find(wire);
  if (it == probes_.end()) return;
  deadlines_.erase({it->second.deadline, wire});
  probes_.erase(it);
}

void ProbeTable::eraseIf(const std::function<bool(const Probe&)>& drop) {
  for (auto it = probes_.begin(); it != probes_.end();) {
    if (drop(it->second)) {
      deadlines_.erase({it->second.deadline, it->first});
      it = probes_.erase(it);
    } else {
      ++it;
    }
  }
}

std::vector<quint16> ProbeTable::due(qint64 now) const {
  std::vector<quint16> wires;
  for (const auto& [deadline, wire] : deadlines_) {
    if (deadline > now) break;
    wires.push_back(wire);
  }
  return wires;
}

std::optional<qint64> ProbeTable::nextDeadline() const {
  if (deadlines_.empty()) return std::nullopt;
  return deadlines_.begin()->first;
}

void ProbeTable::forEach(const std::function<void(const Probe&)>& visit) const {
  for (const auto& [wire, p] : probes_) visit(p);
}

const Probe* ProbeTable::firstSent(Probe::Owner owner,
                                   const std::function<bool(const Probe&)>& match) const {
  const Probe* first = nullptr;
  for (const auto& [wire, p] : probes_)
    if (p.owner == owner && match(p) && (!first || p.sentMono < first->sentMono)) first = &p;
  return first;
}

}  // namespace echo
