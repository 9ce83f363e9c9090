/*
 * Turns the stored per-hop totals of a long period into report rows and the watch verdict.
 * figuresFrom rescales one hop's microsecond totals into nanosecond round-trip figures. rollUpRows
 * uses it for each hop from 1 to a last hop it chooses, leaving gaps as empty rows, and passes
 * those rows to watchVerdict. It then marks each row the verdict lists as losing on its own.
 */
#include "period/PeriodRollUps.h"

#include <algorithm>

namespace sonarello::period {

stats::RoundTripStatistics figuresFrom(const history::HopFigures& f) {
  // Every settled probe without a round trip counts as lost, as a live row
  // counts an answer only with its round trip.
  stats::RoundTripStatistics::Totals t;
  t.received = f.answered;
  t.lost = f.sent - f.answered;
  t.sent = f.sent;
  if (f.answered > 0) {
    t.minNs = f.minUs * 1000;
    t.maxNs = f.maxUs * 1000;
    // The total is widened to 128 bits before scaling, so the multiplication cannot overflow 64
    // bits.
    t.sumNs = static_cast<__int128>(f.sumUs) * 1000;
    // Squares scale by 1000², so 3 µs² becomes 3,000,000 ns².
    t.sumSquaresNs = static_cast<__int128>(f.sumSqUs) * 1'000'000;
    t.stepsNs = static_cast<__int128>(f.sumAbsDiffUs) * 1000;
    // A negative stored last value means none and stays -1.
    t.lastNs = f.lastUs < 0 ? -1 : f.lastUs * 1000;
  }
  return stats::RoundTripStatistics::fromTotals(t);
}

RollUpRows rollUpRows(const std::vector<history::HopFigures>& figures, const RecordedNodes& nodes,
                      const std::vector<QString>& names) {
  RollUpRows out;
  const auto hasTarget = [&](const history::HopFigures& f) {
    return std::any_of(f.nodes.begin(), f.nodes.end(),
                       [&](int n) { return byIndex(nodes.addresses, n) == nodes.target; });
  };
  // Hops 1..last, the gaps (hops nothing was kept of) as empty rows.
  int last = 0;
  for (const history::HopFigures& f : figures) {
    out.unsettled += f.unsettled;
    // Only hops that sent probes can extend the rows. With probes at hops 1 to 6, last starts at
    // 6.
    if (f.sent > 0) last = std::max(last, f.hop);
  }
  for (const history::HopFigures& f : figures) {
    if (f.sent > 0 && hasTarget(f)) {
      // The first figure in vector order that has probes and lists the target cuts the rows there.
      // With the target seen at hop 4, last goes from 6 to 4.
      last = std::min(last, f.hop);
      out.reached = true;
      break;
    }
  }
  // When last is 0 this is empty and no rows are built. If two figures share a hop, the later one
  // is kept.
  std::vector<const history::HopFigures*> byHop(static_cast<size_t>(last), nullptr);
  for (const history::HopFigures& f : figures)
    if (f.hop >= 1 && f.hop <= last) byHop[static_cast<size_t>(f.hop - 1)] = &f;

  std::vector<watch::VerdictHop> input;
  for (int hop = 1; hop <= last; ++hop) {
    const history::HopFigures* f = byHop[static_cast<size_t>(hop - 1)];
    report::WatchHopRecord r;
    r.hop = hop;
    watch::VerdictHop v;
    v.hop = hop;
    if (f) {
      r.figures = v.figures = figuresFrom(*f);
      r.lastNs = f->lastUs < 0 ? -1 : f->lastUs * 1000;
      for (int n : f->nodes) r.nodes.append({byIndex(nodes.addresses, n), byIndex(names, n), 0});
      if (!r.nodes.isEmpty()) {
        const report::WatchNodeRecord& first = r.nodes.front();
        v.label = first.name.isEmpty() ? first.address : first.name;
      }
      r.refusals = f->errors;
      for (int n : f->nodes) {
        const QString reason = byIndex(nodes.refusals, n);
        // Each node with a reason overwrites the previous one, so the last such node names the
        // refusal. Hops without errors name none.
        if (f->errors == 0 || reason.isEmpty()) continue;
        r.refused = v.refusal = reason;
        v.refusedByTarget = byIndex(nodes.addresses, n) == nodes.target;
        v.refuser = byIndex(names, n).isEmpty() ? byIndex(nodes.addresses, n) : byIndex(names, n);
      }
      out.cycles = std::max(out.cycles, f->sent);
    }
    out.hops.append(r);
    input.push_back(v);
  }
  // This says whether the final row itself holds the target. reached is true if any hop with
  // probes held it.
  const bool reachedNow = last > 0 && byHop.back() && hasTarget(*byHop.back());
  out.verdict = watch::watchVerdict(input, out.cycles, reachedNow, out.reached);
  for (report::WatchHopRecord& r : out.hops)
    r.ownLoss = std::find(out.verdict.ownLossHops.begin(), out.verdict.ownLossHops.end(), r.hop) !=
                out.verdict.ownLossHops.end();
  return out;
}

}  // namespace sonarello::period
