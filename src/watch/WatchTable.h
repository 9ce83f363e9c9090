#pragma once

#include <QString>
#include <QtGlobal>
#include <deque>
#include <map>
#include <optional>
#include <vector>

#include "probe/icmp/IcmpPacket.h"
#include "watch/WatchHop.h"

// The rows of a route watch and the bookkeeping of its cycles: which hop
// limits a cycle probes, how far the path goes, and how a settled cycle's
// probes count. No clock of its own, no socket, no signal: the driver feeds
// it (and says what time it is), tests and benchmarks too.
//
// Two things happen to a cycle, each in the order cycles were sent:
//
//  - It is judged, which moves the path: as soon as its outcome at the
//    path's end is known, or overdue (overdueNs() after it left, well
//    before a lost probe's timeout). The path's end is the lowest hop at
//    which the target answered, or at which a node refused the probe
//    (unreachable, prohibited). A node on the way answering at that hop
//    says the path got longer; the target not heard for kForgetAfter
//    judged cycles in a row (it went quiet, or a silent router now stands
//    at its hop) makes the next cycles look further. So a path change is
//    followed within kForgetAfter cycles whatever the timeout, and an
//    answer heard from a nearer end limits the next cycle at once.
//  - It counts, once every one of its probes has settled, so a probe in
//    flight is never counted, lost or otherwise, and every row counts the
//    same cycles. A cycle counts the hops up to where its own path ended:
//    the target's hop when the target answered (rows past it leave: they
//    were found only while it was silent, or the path got shorter), the
//    refusing hop when a node refused (rows past it count the cycle as a
//    loss: nothing reached them), otherwise as far as it probed (rows
//    join).
//
// Each probe's outcome also lands at once in its cycle's slot of the
// timeline (timeline()), which keeps the last kHistory cycles in the order
// they were sent, those still in flight included: what a graph of a hop
// over time reads. Memory: the rows (at most maxHops), the cycles still
// open (at most timeout / interval + 1) and the timeline's kHistory
// cycles of one value per hop.
namespace sonarello::watch {

// One settled probe as the table takes it.
struct WatchProbe {
  enum class Fate : quint8 {
    Target,  // the target answered
    Node,    // a node on the way answered: the hop limit ran out there
    End,     // a node (the target, or a router) said the probe cannot go on
    Lost,    // nothing usable in time, or it could not leave
  };
  Fate fate = Fate::Lost;
  net::IpAddress from;
  quint32 scopeId = 0;
  QString address;  // numeric text of `from`
  qint64 rttNs = -1;
  bool fromTarget = false;  // `from` is the target's address
  QString reason;           // End: why, in words
};

class WatchTable {
 public:
  static constexpr int kForgetAfter = 3;
  static constexpr int kHistory = WatchHop::kHistory;
  // A probe at the path's end still out this long after its cycle left is
  // taken as missing when the path is judged (it still counts as whatever
  // it settles as): kOverdueFactor times the slowest answer at that hop,
  // at least kOverdueFloorNs, never more than the timeout.
  static constexpr qint64 kOverdueFloorNs = 10'000'000;
  static constexpr int kOverdueFactor = 4;
  // Timeline values besides a round trip (ns, >= 0).
  static constexpr qint64 kSlotLost = -1;
  static constexpr qint64 kSlotPending = -2;  // sent, not settled yet
  static constexpr qint64 kSlotNone = -3;     // not probed, or past the path's end

  explicit WatchTable(int maxHops, qint64 timeoutNs = 0);

  int maxHops() const { return maxHops_; }
  // The hop limits the next cycle probes, 1..probeHops(): the path's end
  // once known, else maxHops(); and never past the lowest hop at which the
  // target answered or a node refused since, even before that cycle is
  // judged.
  int probeHops() const;
  // The target's hop; 0 while unknown (or while the path ends at a refusal).
  int targetHop() const { return endsAtRefusal_ ? 0 : end_; }
  // The hop at which a node refuses the probes; 0: none.
  int refusalHop() const { return endsAtRefusal_ ? end_ : 0; }
  // The path's end is known (the target answered, or a node refused), in
  // a judged cycle or in one still open.
  bool lengthKnown() const { return end_ > 0 || heard_ > 0; }

  // A cycle begins with probes to hop limits 1..hops, leaving at sentNs
  // (monotonic; 0: no clock); returns its number (1, 2, ...).
  qint64 beginCycle(int hops, qint64 sentNs = 0);
  // An open cycle that grows (CycleHops) probes hop limits up to `hops`
  // now. Before its last probe out settles, or it would count too early.
  void extendCycle(qint64 cycle, int hops);
  // A probe of an open cycle settled. Returns the number of the last cycle
  // that this counted (it and every earlier one have settled), or 0 when
  // none was. Unknown cycles and hops are ignored.
  qint64 settle(qint64 cycle, int hop, const WatchProbe& probe);
  // It is nowNs (monotonic): cycles whose end is overdue are judged.
  void advance(qint64 nowNs);
  qint64 overdueNs() const;

  // Hops 1..rows().size(), in order.
  const std::vector<WatchHop>& rows() const { return rows_; }
  std::vector<WatchHop>& rows() { return rows_; }

  // The last kHistory cycles sent, oldest first, at one hop: a round trip
  // (ns), or kSlotLost, kSlotPending, kSlotNone. A probe's outcome is in
  // its cycle's slot as soon as it settles.
  std::vector<qint64> timeline(int hop) const;
  // The number of the first cycle of timeline(); 0 before any.
  qint64 timelineFirstCycle() const;
  // A counted cycle among the last kHistory: when it left (beginCycle's
  // sentNs) and whether the target answered it, at any hop (what a loss
  // alert counts). nullopt: not counted yet, or older.
  struct CountedCycle {
    qint64 sentNs = 0;
    bool targetAnswered = false;
  };
  std::optional<CountedCycle> countedCycle(qint64 cycle) const;

  qint64 cyclesBegun() const { return begun_; }
  qint64 cyclesCounted() const { return counted_; }
  qint64 cyclesOpen() const { return static_cast<qint64>(open_.size()); }
  size_t probesOpen() const;
  // The target answered in a counted cycle.
  bool reached() const { return reached_; }

 private:
  struct Cycle {
    qint64 sentNs = 0;
    int settled = 0;
    bool judged = false;
    int upTo = 0;                    // judged: the hops that count
    bool ended = false;              // judged: its path ended at a refusal at upTo
    std::vector<WatchProbe> probes;  // by hop - 1
    std::vector<bool> done;
  };
  bool decided(const Cycle& c) const;
  void judgeInOrder();
  void judge(Cycle& c);
  void count(const Cycle& c);
  void record(const Cycle& c);

  int maxHops_ = 0;
  qint64 timeoutNs_ = 0;
  qint64 nowNs_ = 0;
  int end_ = 0;                 // the path's end; 0: unknown
  bool endsAtRefusal_ = false;  // ... a node refusing, not the target
  int heard_ = 0;               // the lowest end heard since; 0: none
  bool heardRefusal_ = false;
  int missed_ = 0;  // judged cycles in a row without the target
  int beyond_ = 0;  // judged cycles in a row with the target only past its hop
  std::vector<WatchHop> rows_;
  std::map<qint64, Cycle> open_;
  qint64 judged_ = 0;  // the last cycle judged
  qint64 begun_ = 0;
  qint64 counted_ = 0;
  bool reached_ = false;
  // The counted cycles of the timeline, oldest first: their slots by hop.
  std::deque<std::vector<qint64>> recent_;
  std::deque<CountedCycle> recentCycles_;  // the same cycles' outcomes
};

}  // namespace sonarello::watch
