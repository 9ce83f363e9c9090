#pragma once

#include <QString>
#include <QtGlobal>
#include <map>
#include <vector>

#include "probe/icmp/IcmpPacket.h"
#include "watch/WatchHop.h"

// The rows of a route watch and the bookkeeping of its cycles: which hop
// limits a cycle probes, and how a settled cycle's probes count. No clock,
// no socket, no signal: the driver feeds it, tests and benchmarks too.
//
// A cycle counts once every one of its probes has settled, so a probe in
// flight is never counted, lost or otherwise. The path's length follows the
// target: the lowest hop limit at which it answered. A cycle's probes past
// that hop are the target answering again and count nowhere; rows past it
// leave the table when the path gets shorter, and rows join when a node on
// the way (not the target) answers at the target's hop, which says the
// path got longer. A lost probe at the target's hop with the target
// answering further out (which a cycle sent while the length was unknown
// can show) is the target's loss, not a longer path. When the target has
// not answered for kForgetAfter counted cycles in a row (it went quiet,
// or a silent router now stands at its hop), its hop is forgotten and the
// next cycles probe up to the maximum again to find it.
//
// Cycles may settle out of order (a lost probe waits for its timeout while
// later cycles are answered), but they count in the order they were sent:
// a settled cycle waits until every cycle before it has settled. So the
// path's length, the target's misses in a row and the losses are judged
// in send order, and a run of losses that settled late is not taken for
// the target falling silent. Memory: the rows (at most maxHops) and the
// cycles still open or waiting (at most timeout / interval + 1 of them).
namespace sonarello::watch {

// One settled probe as the table takes it.
struct WatchProbe {
  enum class Fate : quint8 {
    Target,  // the target answered
    Node,    // a node on the way answered (hop limit ran out, or an error)
    Lost,    // nothing usable in time, or it could not leave
  };
  Fate fate = Fate::Lost;
  net::IpAddress from;
  quint32 scopeId = 0;
  QString address;  // numeric text of `from`
  qint64 rttNs = -1;
};

class WatchTable {
 public:
  static constexpr int kForgetAfter = 3;

  explicit WatchTable(int maxHops);

  int maxHops() const { return maxHops_; }
  // The hop limits the next cycle probes, 1..probeHops(): the target's hop
  // once known, else maxHops(); and never past the lowest hop at which the
  // target was heard since, even before that probe's cycle has settled
  // (cycles settle a timeout late when a probe is lost, and probes past
  // the target would only cost).
  int probeHops() const;
  // The target's hop; 0 while unknown.
  int targetHop() const { return targetHop_; }
  // The target answered at a known hop: in a counted cycle, or in one
  // still open.
  bool lengthKnown() const { return targetHop_ > 0 || heard_ > 0; }

  // A cycle begins with probes to hop limits 1..hops; returns its number
  // (1, 2, ...).
  qint64 beginCycle(int hops);
  // An open cycle that grows (CycleHops) probes hop limits up to `hops`
  // now. Before its last probe out settles, or it would count too early.
  void extendCycle(qint64 cycle, int hops);
  // A probe of an open cycle settled. Returns the number of the last cycle
  // that this counted (it and every earlier one have settled), or 0 when
  // none was. Unknown cycles and hops are ignored.
  qint64 settle(qint64 cycle, int hop, const WatchProbe& probe);

  // Hops 1..rows().size(), in order.
  const std::vector<WatchHop>& rows() const { return rows_; }
  std::vector<WatchHop>& rows() { return rows_; }

  qint64 cyclesBegun() const { return begun_; }
  qint64 cyclesCounted() const { return counted_; }
  qint64 cyclesOpen() const { return static_cast<qint64>(open_.size()); }
  size_t probesOpen() const;
  // The target answered in a counted cycle.
  bool reached() const { return reached_; }

 private:
  struct Cycle {
    int settled = 0;
    std::vector<WatchProbe> probes;  // by hop - 1
    std::vector<bool> done;
  };
  void count(const Cycle& cycle);

  int maxHops_ = 0;
  int targetHop_ = 0;
  int heard_ = 0;   // the lowest hop the target answered at; 0: none since
  int missed_ = 0;  // counted cycles in a row without the target
  std::vector<WatchHop> rows_;
  std::map<qint64, Cycle> open_;
  qint64 begun_ = 0;
  qint64 counted_ = 0;
  bool reached_ = false;
};

}  // namespace sonarello::watch
