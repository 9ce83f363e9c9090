/*
 * Serves a timeline from probes a test scripts per hop, held in a map so that hops() lists them in
 * ascending order. steady() adds one answered probe a second, mark() changes the fate of a time
 * range, and setLastMs() moves the end of the data. columns() cuts a period into equal columns and
 * counts each probe by its send time. It then takes the 10th, 50th and 90th percentile round trips
 * by nearest rank from the answered probes.
 */
#pragma once

// A timeline source that serves probes the test lists: each column's
// counts and exact percentiles computed from them.
#include <algorithm>
#include <cmath>
#include <map>

#include "timeline/TimelineSource.h"

class ScriptedTimelineSource final : public sonarello::timeline::TimelineSource {
 public:
  enum class Fate { Answer, Lost, Pending };
  struct Probe {
    qint64 sentMs = 0;
    Fate fate = Fate::Answer;
    // Stays -1 for lost and pending probes.
    qint64 rttUs = -1;
  };

  // One probe a second at every hop over [fromMs, toMs), round trips
  // growing with the hop.
  void steady(const std::vector<int>& hops, qint64 fromMs, qint64 toMs) {
    for (const int hop : hops)
      for (qint64 t = fromMs; t < toMs; t += 1000)
        probes_[hop].push_back({t, Fate::Answer, 1000 * hop + (t / 1000) % 7 * 100});
    // -1 means no data yet: the first call takes fromMs, and later calls keep the minimum.
    first_ = first_ < 0 ? fromMs : std::min(first_, fromMs);
    // Equals the last probe's send time when the span is whole seconds.
    last_ = std::max(last_, toMs - 1000);
  }
  // The probes of `hop` sent in [fromMs, toMs) take `fate`.
  void mark(int hop, qint64 fromMs, qint64 toMs, Fate fate) {
    // operator[] creates an empty entry for an unknown hop, which then appears in hops().
    for (Probe& p : probes_[hop])
      if (p.sentMs >= fromMs && p.sentMs < toMs) {
        p.fate = fate;
        p.rttUs = -1;
      }
  }
  void setLastMs(qint64 ms) { last_ = ms; }

  std::vector<int> hops() const override {
    std::vector<int> list;
    for (const auto& entry : probes_) list.push_back(entry.first);
    return list;
  }
  qint64 firstMs() const override { return first_; }
  qint64 lastMs() const override { return last_; }

  std::vector<sonarello::timeline::TimelineColumn> columns(int hop, qint64 fromMs, qint64 toMs,
                                                           int count) const override {
    // A zero or negative count gives an empty result, and the loop does not run.
    std::vector<sonarello::timeline::TimelineColumn> out(size_t(std::max(0, count)));
    const auto it = probes_.find(hop);
    for (int i = 0; i < count; ++i) {
      auto& c = out[size_t(i)];
      // Bounds come from i * span / count, so the columns tile the period without gaps; for
      // example, 0 to 1000 in 3 gives 0–333, 333–666 and 666–1000.
      c.fromMs = fromMs + (toMs - fromMs) * i / count;
      c.toMs = fromMs + (toMs - fromMs) * (i + 1) / count;
      // An unknown hop still gets column bounds, with zero counts.
      if (it == probes_.end()) continue;
      std::vector<qint64> rtts;
      for (const Probe& p : it->second) {
        if (p.sentMs < c.fromMs || p.sentMs >= c.toMs) continue;
        // Pending probes are counted apart and not as sent.
        if (p.fate == Fate::Pending) {
          ++c.pending;
          continue;
        }
        ++c.sent;
        if (p.fate == Fate::Lost)
          ++c.lost;
        else
          rtts.push_back(p.rttUs);
      }
      if (rtts.empty()) continue;
      std::sort(rtts.begin(), rtts.end());
      const auto rank = [&](double q) {
        const auto n = qint64(rtts.size());
        // Nearest rank, clamped to 1..n: with n = 10, q = 0.9 gives rank 9 (index 8); with n = 3,
        // q = 0.1 gives ceil(0.3) = 1 (index 0).
        return double(rtts[size_t(std::clamp<qint64>(qint64(std::ceil(q * double(n))), 1, n) - 1)]);
      };
      c.lowUs = rank(0.1);
      c.medianUs = rank(0.5);
      c.highUs = rank(0.9);
      // Set only for columns with at least one answer; other columns keep their defaults.
      c.exact = true;
    }
    return out;
  }

 private:
  std::map<int, std::vector<Probe>> probes_;
  qint64 first_ = -1;
  qint64 last_ = -1;
};
