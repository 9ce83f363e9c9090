#pragma once

// The echo engine's requests on the wire, by the probe id the probing core
// gave each, with the deadline by which its answer must be in: what the
// engine follows, and answers kept for later Echo() calls. (The core keeps
// its own record of what it has in flight.)
//
// A request stays in the table from the moment it is sent until its owner
// has taken its outcome: an answer or a timeout settles it (it leaves the
// deadline queue, keeps its place in the table), and its owner erases it.
// Requests sent ahead of the Echo() call that will claim them (hop limits
// read ahead, the latency prober's spare requests) wait here, settled or
// not, until claimed or dropped.
//
// Bookkeeping only: nothing here touches a socket, reads a clock or raises
// a signal. Times are monotonic nanoseconds passed in by the caller.

#include <QString>
#include <QtGlobal>
#include <functional>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "probe/ProbeTransport.h"

namespace echo {

using probe::PortState;
using probe::ProbeId;

struct Probe {
  enum class Owner : quint8 {
    Run,    // a request of an enabled run
    Echo,   // the request an Echo() call waits for
    Ahead,  // a hop limit sent ahead of a walk of Echo() calls
    Spare,  // a copy sent with an Echo(), for the next Echo() calls
  };
  enum class Outcome : quint8 { Pending, Reply, HopLimit, Error, TimedOut };

  Owner owner = Owner::Run;
  Outcome outcome = Outcome::Pending;
  ProbeId id = 0;
  quint16 wire = 0;  // the ICMP sequence it carries, where the ICMP transport keeps it
  quint64 runGeneration = 0;
  qint64 sequence = 0;  // the request's number in the run, once counted
  net::Family family = net::Family::V4;
  net::IpAddress target;
  quint32 scopeId = 0;
  int hopLimit = 0;
  int size = 0;
  int timeoutMs = 0;
  bool dontFragment = false;
  quint16 port = 0;  // a TCP probe's target port; 0: ICMP echo
  qint64 sentMono = 0;
  qint64 sentReal = 0;
  qint64 deadline = 0;
  // The answer.
  bool hasFrom = false;
  net::IpAddress from;
  qint64 rttNs = 0;
  int errorCode = 0;                      // (type << 8) | code of an ICMP error
  QString errorText;                      // the error, naming its reporter
  QString reason;                         // the error without its reporter, for Outcome
  QString nodeName;                       // set by Echo() once the node's name is known
  bool unreachable = false;               // the error says the target cannot be reached
  PortState portState = PortState::None;  // Reply over TCP

  // Sent to the same target in the same way, whatever the hop limit.
  bool sameTarget(const Probe& other) const {
    return family == other.family && target == other.target && scopeId == other.scopeId &&
           size == other.size && timeoutMs == other.timeoutMs &&
           dontFragment == other.dontFragment && port == other.port;
  }
  // The same, hop limit included: a request sent ahead answers for an
  // Echo() of this shape.
  bool sameShape(const Probe& other) const {
    return sameTarget(other) && hopLimit == other.hopLimit;
  }
  bool answered() const {
    return outcome == Outcome::Reply || outcome == Outcome::HopLimit || outcome == Outcome::Error;
  }
};

class ProbeTable {
 public:
  // Adds a request just sent (keyed by its id); its deadline joins the
  // queue.
  Probe& add(const Probe& probe);
  Probe* find(ProbeId id);
  const Probe* find(ProbeId id) const;
  // Gives a pending request its outcome; it leaves the deadline queue.
  void settle(Probe& probe, Probe::Outcome outcome);
  // Moves a pending request's deadline.
  void setDeadline(Probe& probe, qint64 deadline);
  void erase(ProbeId id);
  void eraseIf(const std::function<bool(const Probe&)>& drop);
  void eraseOwner(Probe::Owner owner) {
    eraseIf([owner](const Probe& p) { return p.owner == owner; });
  }

  // Pending requests whose deadline is at or before `now`, earliest first.
  std::vector<ProbeId> due(qint64 now) const;
  // The earliest deadline of a pending request.
  std::optional<qint64> nextDeadline() const;

  // Every request, in no particular order. `visit` must not change the
  // table.
  void forEach(const std::function<void(const Probe&)>& visit) const;
  // The earliest sent request of an owner that `match` accepts.
  const Probe* firstSent(Probe::Owner owner, const std::function<bool(const Probe&)>& match) const;
  size_t size() const { return probes_.size(); }

 private:
  std::unordered_map<ProbeId, Probe> probes_;
  std::set<std::pair<qint64, ProbeId>> deadlines_;
};

}  // namespace echo
