/*
 * Rebuilds a WatchTable from stored probes. Each node index gets a base WatchProbe carrying its
 * address text, its parsed numeric IP and whether it is the target. Each probe's kind, round trip
 * and refusal reason are laid over that base. replayProbes groups probes by cycle number in an
 * ordered map and sorts each cycle by hop. Only complete, fully settled cycles that began in the
 * period are fed, in ascending cycle number, to beginCycle and settle.
 */
#include "period/PeriodReplay.h"

#include <algorithm>
#include <map>

#include "names/NameLookup.h"

namespace sonarello::period {

namespace {
using history::ProbeKind;
using history::StoredProbe;
using Fate = watch::WatchProbe::Fate;

// The answering node's part of a probe.
watch::WatchProbe answeredBy(int node, const RecordedNodes& nodes) {
  watch::WatchProbe p;
  p.address = byIndex(nodes.addresses, node);
  // Address text that is not numeric leaves from and scopeId at their defaults; the text itself is
  // still kept.
  if (const auto numeric = names::NameLookup::parseNumeric(p.address)) {
    p.from = numeric->ip;
    p.scopeId = numeric->scopeId;
  }
  // An empty address never counts as the target, even when the recording's target is empty too.
  p.fromTarget = !p.address.isEmpty() && p.address == nodes.target;
  return p;
}

// The probe's own part, onto its node's.
watch::WatchProbe settled(const StoredProbe& s, watch::WatchProbe p, const RecordedNodes& nodes) {
  switch (s.kind) {
    case ProbeKind::Reply: p.fate = Fate::Target; break;
    case ProbeKind::HopReply: p.fate = Fate::Node; break;
    case ProbeKind::Unreachable: p.fate = Fate::End; break;
    case ProbeKind::Lost:
    // Lost and pending probes return a default WatchProbe, which drops the node's part as well.
    case ProbeKind::Pending: return watch::WatchProbe{};  // lost: nothing answered
  }
  // Stored in microseconds, where a negative value means no round trip and becomes -1. E.g. rttUs
  // 1500 gives 1'500'000 ns.
  p.rttNs = s.rttUs < 0 ? -1 : qint64{s.rttUs} * 1000;
  if (p.fate == Fate::End) p.reason = byIndex(nodes.refusals, s.node);
  return p;
}

}  // namespace

watch::WatchProbe watchProbe(const StoredProbe& s, const RecordedNodes& nodes) {
  return settled(s, answeredBy(s.node, nodes), nodes);
}

Replay replayProbes(const std::vector<StoredProbe>& probes, qint64 fromMs, qint64 toMs,
                    const RecordedNodes& nodes) {
  // Each node's part built once, not once per probe.
  std::vector<watch::WatchProbe> byNode;
  byNode.reserve(nodes.addresses.size());
  for (size_t i = 0; i < nodes.addresses.size(); ++i)
    byNode.push_back(answeredBy(static_cast<int>(i), nodes));
  const auto rebuilt = [&](const StoredProbe& s) {
    return settled(s,
                   s.node >= 0 && static_cast<size_t>(s.node) < byNode.size()
                       ? byNode[static_cast<size_t>(s.node)]
                       : watch::WatchProbe{},
                   nodes);
  };
  std::map<qint64, std::vector<const StoredProbe*>> cycles;
  // Starts at 1, so the table is never built with fewer than one hop.
  int maxHop = 1;
  for (const StoredProbe& p : probes) {
    cycles[p.cycle].push_back(&p);
    maxHop = std::max(maxHop, p.hop);
  }
  Replay r{watch::WatchTable(maxHop), 0};
  for (auto& [number, list] : cycles) {
    std::sort(list.begin(), list.end(),
              [](const StoredProbe* a, const StoredProbe* b) { return a->hop < b->hop; });
    // A cycle probes hop limits 1..N; the period holds it by its first.
    if (list.front()->hop != 1 || list.front()->sentMs < fromMs || list.front()->sentMs >= toMs)
      continue;
    bool whole = true;
    qint64 pending = 0;
    for (size_t i = 0; i < list.size(); ++i) {
      // Hops must run 1, 2, 3… with no gap or duplicate: e.g. hops 1, 2, 2 fail at index 2, since
      // 2 != 3.
      whole = whole && list[i]->hop == static_cast<int>(i) + 1;
      if (!history::isSettled(list[i]->kind)) ++pending;
    }
    // Pending probes are counted even for cycles that are then dropped as incomplete.
    r.unsettled += pending;
    if (!whole || pending > 0) continue;
    // Here list.size() equals the highest hop, since the hops are exactly 1..N.
    const qint64 cycle = r.table.beginCycle(static_cast<int>(list.size()));
    for (const StoredProbe* p : list) r.table.settle(cycle, p->hop, rebuilt(*p));
  }
  return r;
}

}  // namespace sonarello::period
