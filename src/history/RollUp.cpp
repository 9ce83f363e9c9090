/*
 * Accumulates per-hop counts and round-trip sums probe by probe, merges consecutive periods, and
 * turns the totals into the table's figures. add and merge keep the same invariants. Min and max
 * stay -1 until a round trip arrives, and nodes stays sorted and distinct. The first and last
 * round trips let a merge bridge the gap between two periods.
 */
#include "history/RollUp.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace history {

void RollUp::add(ProbeKind kind, qint64 rttUs, int node) {
  if (!isSettled(kind)) {
    ++unsettled;
    return;
  }
  ++sent;
  if (kind == ProbeKind::Lost) ++lost;
  if (kind == ProbeKind::Unreachable) ++errors;
  if (node >= 0) {
    const auto at = std::lower_bound(nodes.begin(), nodes.end(), node);
    if (at == nodes.end() || *at != node) nodes.insert(at, node);
  }
  // An unreachable report that carries a round trip still counts as answered.
  if (kind == ProbeKind::Lost || rttUs < 0) return;
  ++answered;
  minUs = minUs < 0 ? rttUs : std::min(minUs, rttUs);
  maxUs = std::max(maxUs, rttUs);
  sumUs += rttUs;
  sumSqUs += rttUs * rttUs;
  if (lastUs >= 0) sumAbsDiffUs += std::llabs(rttUs - lastUs);
  if (firstUs < 0) firstUs = rttUs;
  lastUs = rttUs;
  histogram.add(rttUs);
}

void RollUp::merge(const RollUp& later) {
  sent += later.sent;
  lost += later.lost;
  errors += later.errors;
  unsettled += later.unsettled;
  if (later.answered > 0) {
    minUs = minUs < 0 ? later.minUs : std::min(minUs, later.minUs);
    maxUs = std::max(maxUs, later.maxUs);
    sumUs += later.sumUs;
    sumSqUs += later.sumSqUs;
    sumAbsDiffUs += later.sumAbsDiffUs;
    // Round trips 10, 20 merged with 25, 15 give 10 + 10 + |25 − 20| = 25, the same total as the
    // series 10, 20, 25, 15.
    if (lastUs >= 0) sumAbsDiffUs += std::llabs(later.firstUs - lastUs);
    if (firstUs < 0) firstUs = later.firstUs;
    lastUs = later.lastUs;
    answered += later.answered;
  }
  std::vector<int> joined;
  std::set_union(nodes.begin(), nodes.end(), later.nodes.begin(), later.nodes.end(),
                 std::back_inserter(joined));
  nodes = std::move(joined);
  histogram.merge(later.histogram);
}

HopFigures figuresOf(const RollUp& r) {
  HopFigures f;
  f.sent = r.sent;
  f.lost = r.lost;
  f.errors = r.errors;
  f.answered = r.answered;
  f.unsettled = r.unsettled;
  f.nodes = r.nodes;
  f.sumUs = r.sumUs;
  f.sumSqUs = r.sumSqUs;
  f.sumAbsDiffUs = r.sumAbsDiffUs;
  if (r.sent > 0) f.lossPercent = double(r.lost) * 100.0 / double(r.sent);
  if (r.answered > 0) {
    const long double n = r.answered;
    const long double mean = r.sumUs / n;
    f.minUs = r.minUs;
    f.maxUs = r.maxUs;
    f.avgUs = double(mean);
    // Population variance is the mean of squares minus the square of the mean, clamped at 0
    // against rounding. For 10 and 20 µs that is 250 − 225 = 25, so 5 µs.
    f.stdDevUs = double(std::sqrt(std::max<long double>(0, r.sumSqUs / n - mean * mean)));
    f.lastUs = r.lastUs;
    if (r.answered > 1) f.jitterUs = double(r.sumAbsDiffUs) / double(r.answered - 1);
    f.p50Us = r.histogram.quantileUs(0.50, r.minUs, r.maxUs);
    f.p90Us = r.histogram.quantileUs(0.90, r.minUs, r.maxUs);
    f.p99Us = r.histogram.quantileUs(0.99, r.minUs, r.maxUs);
  }
  return f;
}

}  // namespace history
