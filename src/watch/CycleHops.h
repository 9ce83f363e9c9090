#pragma once

#include <utility>
#include <vector>

// Which hop limits one cycle of a route watch probes, and when.
//
// A cycle probes hop limits 1..limit, the limit being as far as the path
// is known or allowed to go (WatchTable::probeHops()). Over ICMP, and once
// the target's hop is known, they all go out at once: then exactly one of
// them reaches the target.
//
// Over TCP, while the target's hop is unknown, the cycle grows instead, as
// a trace reads ahead: every probe that reaches the target is a connection
// to its service, so one per hop limit up to the maximum would open dozens.
// The cycle starts with hop limits 1..kBeyond + 1, and a further hop limit
// goes out only while it lies at most kBeyond past the lowest one still
// out, or at most kBeyond + 1 past the farthest hop a node on the way
// answered at (the target lies beyond that node). Nothing goes out past a
// hop at which the target answered or a node said the probe cannot go on.
// So wherever the target is, at most kBeyond probes besides the one that
// finds it reach it (unless it drops them: it then answers none either). A
// silent stretch costs the cycle a timeout per kBeyond + 1 hops.
//
// No clock, no socket: the driver says what settled and sends what next()
// returns.
namespace sonarello::watch {

class CycleHops {
 public:
  static constexpr int kBeyond = 2;

  enum class Answer {
    Node,    // a node on the way: the hop limit ran out there
    Target,  // the target answered
    End,     // the probe cannot go on (unreachable, or not sent here)
    None,    // nothing in time
  };

  // reachesService: a probe that reaches the target is a connection to its
  // service (TCP). lengthKnown: the target's hop is known (it answered).
  CycleHops(bool reachesService, bool lengthKnown);

  bool grows() const { return grows_; }
  // The hop limits to send now, first..last; none when first > last. The
  // limit may change from call to call (the target heard nearer in another
  // cycle); a cycle that does not grow sends only on its first call.
  std::pair<int, int> next(int limit);
  // A probe of this cycle at `hop` settled with `answer`.
  void settled(int hop, Answer answer);
  // The highest hop limit sent.
  int top() const { return top_; }

 private:
  bool grows_ = false;
  int top_ = 0;
  int nodeTop_ = 0;        // the farthest hop a node on the way answered at
  int stop_ = 0;           // the lowest hop the target answered or an end came at
  std::vector<bool> out_;  // by hop - 1: sent, not settled
};

}  // namespace sonarello::watch
