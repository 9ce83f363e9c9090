#pragma once

// The probes a core has on the wire, by id, with the deadline by which an
// answer must be in. A probe is here from its send until its outcome is
// raised; the deadlines are kept in order, so the next one and those due
// are found without a scan.
//
// Bookkeeping only: nothing here touches a socket, reads a clock or raises
// a signal. Times are monotonic nanoseconds passed in by the caller.

#include <QtGlobal>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "probe/ProbeTransport.h"

namespace probe {

struct InFlight {
  ProbeId id = 0;
  ProbeRequest request;
  qint64 sentMono = 0;
  qint64 sentReal = 0;
  qint64 deadline = 0;
};

class InFlightTable {
 public:
  void add(const InFlight& probe);
  const InFlight* find(ProbeId id) const;
  // Moves a probe's deadline.
  void setDeadline(ProbeId id, qint64 deadline);
  void erase(ProbeId id);

  // Probes whose deadline is at or before `now`, earliest first.
  std::vector<ProbeId> due(qint64 now) const;
  std::optional<qint64> nextDeadline() const;
  size_t size() const { return probes_.size(); }

 private:
  std::unordered_map<ProbeId, InFlight> probes_;
  std::set<std::pair<qint64, ProbeId>> deadlines_;
};

}  // namespace probe
