#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>
#include <vector>

#include "stats/RoundTripStatistics.h"

// The route watch's verdict: where loss on the path begins, where latency
// rises, and which hops lose only their own replies. One pure function of
// the hops' figures, used by every face (the window, each report format).
//
// Loss is taken over settled probes, p = lost / (received + lost), and is
// compared within sampling error: two standard errors of a binomial
// proportion (kZ). Hops that never answered take no part, except to be
// marked as losing their own replies when a later hop answers.
//
//  - Path loss is placed as a range of hops, as far as the data can place
//    it. It has begun by the first answering hop h whose loss matches the
//    target's and carries on: its level q = min(p_h, p_target) is told
//    apart from no loss at all (q * n_h > kZ^2 * (1 - q)), its own loss is
//    not significantly above the target's (the two-proportion test), and
//    no later answering hop's loss is significantly below q
//    (p_j < q - kZ * sqrt(q (1 - q) / n_j)). It begins after the last
//    answering hop before h whose loss is significantly below the
//    target's. A hop between the two limits its own replies or is silent,
//    so it cannot say which of its links the loss begins on. "The target"
//    is the last answering hop; without loss there, no path loss.
//  - A hop loses only its own replies (a router limiting what it says
//    about itself) when its loss is significantly above that of some later
//    answering hop (the two-proportion test at kZ).
//  - Latency rises at the answering hop b after the largest step in
//    average round trip from the answering hop before it, a, that is a
//    rise by the program's one rule (stats/RiseRule) and carries on: no
//    later answering hop's average is below b's by more than their noise.
//  - Before kMinCycles counted cycles there is no verdict.
namespace sonarello::watch {

inline constexpr double kZ = 2.0;
inline constexpr qint64 kMinCycles = 20;

struct VerdictHop {
  int hop = 0;
  stats::RoundTripStatistics figures;  // settled probes only
  QString label;                       // the node's name or address; empty: none
  // Its latest answer was a refusal (unreachable, prohibited): the reason,
  // and whether the target itself refused.
  QString refusal;
  bool refusedByTarget = false;
  QString refuser;  // the refusing node's name or address; empty: the label's
};

struct WatchVerdict {
  bool ready = false;  // enough cycles for a verdict
  // Path loss begins at a hop from pathLossFromHop to pathLossByHop (the
  // same hop when the data places it exactly).
  std::optional<int> pathLossFromHop;
  std::optional<int> pathLossByHop;
  std::optional<int> latencyRiseAtHop;
  qint64 riseNs = 0;             // the rise's step, when there is one
  std::vector<int> ownLossHops;  // in hop order, silent hops included; never a
                                 // hop named as where path loss starts
  QString text;                  // plain words, one line
};

// hops: in hop order, every row of the table. cycles: counted cycles.
// targetReached: the last answering hop is the target. answeredBefore:
// the target answered at some time (it may have stopped since).
WatchVerdict watchVerdict(const std::vector<VerdictHop>& hops, qint64 cycles, bool targetReached,
                          bool answeredBefore = false);

// A watch's time in ms to the hundredth, halves up, from exact
// nanoseconds ("12.34"), as the table and the verdict show it.
QString hundredthsOfMs(qint64 ns);

// "1 cycle", "20 cycles": a number of cycles as the texts of a watch say it.
QString cycleCount(qint64 cycles);

// The smallest loss (0..1) that n settled probes tell apart from none.
double resolvableLoss(qint64 n);

}  // namespace sonarello::watch
