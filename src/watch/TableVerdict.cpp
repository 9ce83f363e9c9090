#include "watch/TableVerdict.h"

namespace sonarello::watch {

std::vector<VerdictHop> verdictInput(const WatchTable& table) {
  std::vector<VerdictHop> hops;
  hops.reserve(table.rows().size());
  for (const WatchHop& row : table.rows()) {
    VerdictHop h;
    h.hop = row.hop();
    h.figures = row.figures();
    if (const WatchNode* n = row.mainNode()) h.label = n->name.isEmpty() ? n->address : n->name;
    if (row.latestRefused()) {
      h.refusal = row.refusal();
      // The refusing node may not be the hop's main one (a router refusing
      // at the target's hop while the target is away).
      const WatchNode* n = row.latestNode();
      h.refusedByTarget = n && n->target;
      if (n) h.refuser = n->name.isEmpty() ? n->address : n->name;
    }
    hops.push_back(h);
  }
  return hops;
}

WatchVerdict tableVerdict(const WatchTable& table) {
  const int target = table.targetHop();
  const bool reachedNow = target > 0 && target == static_cast<int>(table.rows().size());
  return watchVerdict(verdictInput(table), table.cyclesCounted(), reachedNow, table.reached());
}

}  // namespace sonarello::watch
