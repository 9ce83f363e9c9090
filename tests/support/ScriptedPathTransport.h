#pragma once

// A path of routers and a target, played by a transport of the tests' own
// behind the probing core's seam: a probe with hop limit h expires at
// router h (which answers "time exceeded") or reaches the target (which
// replies), unless a router drops it on the way or drops its own answer,
// or a node refuses it (unreachable).
// Drops are deterministic, as nftables' "numgen inc mod M < K" makes them:
// each router keeps one counter for what it forwards and one for what it
// says itself, and drops the packets whose count falls below K mod M.
//
// Answers come from the event loop (a zero timer), never from inside
// send(), with read stamps that make the round trip exactly the hop's.
// Lost probes get no answer; the core's timeout settles them.

#include <QObject>
#include <map>
#include <vector>

#include "probe/ProbeTransport.h"

class ScriptedPathTransport final : public QObject, public probe::ProbeTransport {
  Q_OBJECT

 public:
  struct Drops {
    int modulus = 0;  // 0: drops nothing
    int below = 0;
    int counter = 0;
    bool drop() {
      if (modulus <= 0) return false;
      return counter++ % modulus < below;
    }
  };
  struct Node {
    net::IpAddress address;
    qint64 rttNs = 100'000;
    bool silent = false;  // never says "time exceeded" (the target: never replies)
    // Non-empty: refuses every probe that reaches it, with this reason, as
    // "unreachable" (a router: also those whose hop limit runs out there,
    // as a route looked up before the hop limit is checked refuses them).
    QString refuses;
    Drops own;      // its own answers (time exceeded, or the target's reply)
    Drops forward;  // what it forwards onward
  };

  // Routers first, the target last.
  explicit ScriptedPathTransport(std::vector<Node> path) : path_(std::move(path)) {}
  // The path from the next probe on (a route change).
  void setPath(std::vector<Node> path) { path_ = std::move(path); }
  std::vector<Node>& path() { return path_; }

  void attach(probe::ProbeSink* sink) override { sink_ = sink; }
  int prepare(net::Family, QString&) override { return 0; }
  int send(probe::ProbeId id, const probe::ProbeRequest& request, qint64& sentMono,
           qint64& sentReal) override;
  void release(probe::ProbeId id) override { pending_.erase(id); }
  void poll() override {}
  quint64 dropped() const override { return 0; }

  quint64 sent() const { return sent_; }
  // Probes whose hop limit reaches the target (dropped on the way or not).
  quint64 sentToTarget() const { return sentToTarget_; }

 private:
  probe::ProbeSink* sink_ = nullptr;
  std::vector<Node> path_;
  std::map<probe::ProbeId, probe::TransportAnswer> pending_;
  quint64 sent_ = 0;
  quint64 sentToTarget_ = 0;
};
