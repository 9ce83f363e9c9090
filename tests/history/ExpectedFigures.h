/*
 * Works out, apart from the store, the figures that one hop's probes should yield, so the history
 * tests can compare the store against them. expectedOf counts the probes in one pass, then derives
 * min, max, last, mean, population standard deviation, the mean absolute change between successive
 * answers, and nearest-rank percentiles through rank.
 */
#pragma once

// The per-hop figures of a list of probes, computed the plain way (two
// passes, sorting) for the history tests to compare the store against.

#include <algorithm>
#include <cmath>
#include <vector>

#include "history/HistoryTypes.h"

namespace historytest {

// -1 marks a figure that has no answer to base it on.
struct Expected {
  qint64 sent = 0, lost = 0, unsettled = 0, answered = 0;
  qint64 minUs = -1, maxUs = -1, lastUs = -1;
  double avgUs = -1, stdDevUs = -1, jitterUs = -1;
  double p50Us = -1, p90Us = -1, p99Us = -1;
};

// Takes a copy, so sorting leaves the caller's send order alone; ten values at q 0.9 give rank 9,
// the ninth smallest, clamped to 1..size.
inline double rank(std::vector<qint64> v, double q) {
  std::sort(v.begin(), v.end());
  const auto n = double(v.size());
  auto r = qint64(std::ceil(q * n));
  r = std::max<qint64>(1, std::min<qint64>(r, qint64(v.size())));
  return double(v[size_t(r - 1)]);
}

// `probes`: one hop's, in send order.
inline Expected expectedOf(const std::vector<history::StoredProbe>& probes) {
  Expected e;
  std::vector<qint64> rtts;
  for (const auto& p : probes) {
    // Pending probes are counted apart and never as sent.
    if (p.kind == history::ProbeKind::Pending) {
      ++e.unsettled;
      continue;
    }
    ++e.sent;
    if (p.kind == history::ProbeKind::Lost)
      ++e.lost;
    else if (p.rttUs >= 0)
      rtts.push_back(p.rttUs);
  }
  e.answered = qint64(rtts.size());
  if (rtts.empty()) return e;
  e.minUs = *std::min_element(rtts.begin(), rtts.end());
  e.maxUs = *std::max_element(rtts.begin(), rtts.end());
  e.lastUs = rtts.back();
  double sum = 0;
  for (qint64 r : rtts) sum += double(r);
  e.avgUs = sum / double(rtts.size());
  double sq = 0;
  for (qint64 r : rtts) sq += (double(r) - e.avgUs) * (double(r) - e.avgUs);
  e.stdDevUs = std::sqrt(sq / double(rtts.size()));
  // Jitter needs two answers; with one it stays -1.
  if (rtts.size() > 1) {
    double diffs = 0;
    for (size_t i = 1; i < rtts.size(); ++i) diffs += std::fabs(double(rtts[i] - rtts[i - 1]));
    e.jitterUs = diffs / double(rtts.size() - 1);
  }
  e.p50Us = rank(rtts, 0.50);
  e.p90Us = rank(rtts, 0.90);
  e.p99Us = rank(rtts, 0.99);
  return e;
}

}  // namespace historytest
