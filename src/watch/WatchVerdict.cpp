/*
 * Turns the per-hop figures of a route watch into a verdict: where path loss begins, which hops
 * drop only their own replies, and where latency rises, plus one line of text. watchVerdict first
 * keeps the answering hops (those with at least one reply) as Answering entries, then runs the
 * binomial tests below, below, resolvable and above over them, so every comparison is between hops
 * that answered. The sentences follow a fixed order: path loss, how the path ends when the target
 * is not reached, own-loss hops, then the latency rise. The formatting helpers are shared with the
 * other texts of a watch.
 */
#include "watch/WatchVerdict.h"

#include <QStringList>
#include <algorithm>
#include <cmath>

#include "stats/RiseRule.h"

namespace sonarello::watch {

namespace {

// One answering hop; n is at least 1 because only hops with a reply are kept, so the divisions by
// n below never see zero.
struct Answering {
  size_t index = 0;  // into hops
  qint64 n = 0;      // settled probes
  double p = 0;      // loss
};

// Significantly below `level`: more than kZ standard errors under it.
bool below(double p, qint64 n, double level) {
  // One-sided test against a binomial standard error at `level`. Example: level 0.2, n 50 gives a
  // bound of 0.2 - 2 * 0.0566 ≈ 0.087, so a loss of 0 is below it and 0.1 is not.
  return p < level - kZ * std::sqrt(level * (1 - level) / static_cast<double>(n));
}

// Told apart from no loss at all with n probes.
bool resolvable(double level, qint64 n) {
  // Example: level 0.2 needs 0.2 n > 3.2, so n 20 passes and n 10 does not; a level of 0 never
  // passes.
  return level > 0 && level * static_cast<double>(n) > kZ * kZ * (1 - level);
}

// The two-proportion test: a's loss significantly above b's.
bool above(const Answering& a, const Answering& b) {
  if (a.p <= b.p) return false;
  // Pooled proportion over both hops' probes, as the standard error under the hypothesis that the
  // two losses are equal. Example: 0.3 and 0.1 at n 100 each pool to 0.2, se ≈ 0.0566, and 0.2 >
  // 0.113, so a is above.
  const double pooled = (a.p * a.n + b.p * b.n) / static_cast<double>(a.n + b.n);
  const double se = std::sqrt(pooled * (1 - pooled) *
                              (1.0 / static_cast<double>(a.n) + 1.0 / static_cast<double>(b.n)));
  return a.p - b.p > kZ * se;
}

QString percent(double p) {
  const double tenths = std::round(p * 1000) / 10;
  return QString::number(tenths, 'f', tenths == std::floor(tenths) ? 0 : 1) + QStringLiteral(" %");
}

// To the hundredth, halves up, from the exact nanoseconds (a rise is
// positive).
QString milliseconds(qint64 ns) { return hundredthsOfMs(ns) + QStringLiteral(" ms"); }

// "3", "3 and 5", "3, 4 and 5".
QString listOfHops(const std::vector<int>& hops) {
  QStringList numbers;
  for (int h : hops) numbers << QString::number(h);
  if (numbers.size() == 1) return numbers.front();
  const QString last = numbers.takeLast();
  return numbers.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

}  // namespace

QString cycleCount(qint64 cycles) {
  return cycles == 1 ? QStringLiteral("1 cycle") : QStringLiteral("%1 cycles").arg(cycles);
}

QString hundredthsOfMs(qint64 ns) {
  // Units of 10 µs with half added before the integer division, so a non-negative ns rounds halves
  // up: 12'345'000 ns gives 1235, shown as "12.35"; the remainder is padded to two digits, so
  // 1'205'000 gives "1.21".
  const qint64 hundredths = (ns + 5'000) / 10'000;
  return QStringLiteral("%1.%2")
      .arg(hundredths / 100)
      .arg(hundredths % 100, 2, 10, QLatin1Char('0'));
}

// The bound that resolvable() tests, solved for the level: n 20 gives 4 / 24 ≈ 0.167; no probes
// gives 1, so no loss counts as resolvable.
double resolvableLoss(qint64 n) {
  // q n > z^2 (1 - q)  <=>  q > z^2 / (n + z^2)
  return n <= 0 ? 1.0 : kZ * kZ / (static_cast<double>(n) + kZ * kZ);
}

WatchVerdict watchVerdict(const std::vector<VerdictHop>& hops, qint64 cycles, bool targetReached,
                          bool answeredBefore) {
  WatchVerdict v;
  // Not ready: every other field stays at its default.
  if (cycles < kMinCycles) {
    v.text = QStringLiteral("No verdict yet: %1 of %2 cycles.").arg(cycles).arg(kMinCycles);
    return v;
  }
  v.ready = true;

  std::vector<Answering> answering;
  for (size_t i = 0; i < hops.size(); ++i) {
    const stats::RoundTripStatistics& f = hops[i].figures;
    const qint64 n = f.received() + f.lost();
    // A hop that never replied is left out of every test but can still be marked as own loss
    // below.
    if (f.received() > 0) answering.push_back({i, n, static_cast<double>(f.lost()) / n});
  }
  if (answering.empty()) {
    v.text = QStringLiteral("Nothing answered.");
    return v;
  }
  const auto label = [&](size_t k) {
    const VerdictHop& h = hops[answering[k].index];
    return h.label.isEmpty() ? QStringLiteral("hop %1").arg(h.hop) : h.label;
  };
  // The link into answering hop k, named from the previous answering hop, or from this host for
  // the first one.
  const auto fromTo = [&](size_t k) {
    return QStringLiteral("(%1 → %2)")
        .arg(k == 0 ? QStringLiteral("this host") : label(k - 1), label(k));
  };
  const Answering& last = answering.back();
  const QString destination =
      targetReached ? QStringLiteral("the target")
                    : QStringLiteral("hop %1, the last that answers").arg(hops[last.index].hop);

  // Own loss: silent hops before the last answering one, and answering hops
  // whose loss a later hop does not show.
  size_t next = 0;
  // Only hops before the last answering one are checked: an answering hop is marked when it is
  // above any later answering hop, and a silent hop is marked only if it lost probes at all, since
  // a later hop answered.
  for (size_t i = 0; i < last.index; ++i) {
    if (next < answering.size() && answering[next].index == i) {
      const Answering& a = answering[next++];
      for (size_t k = next; k < answering.size(); ++k) {
        if (above(a, answering[k])) {
          v.ownLossHops.push_back(hops[i].hop);
          break;
        }
      }
    } else if (hops[i].figures.lost() > 0) {
      v.ownLossHops.push_back(hops[i].hop);
    }
  }

  QStringList sentences;
  // Hops the range's sentence already names as limiting their own replies.
  std::vector<int> toldOwn;
  if (last.p > 0) {
    // Where the loss has begun by: the first hop whose loss matches the
    // target's and carries on.
    std::optional<size_t> by;
    // The first answering hop whose level passes is taken; the last answering hop itself always
    // passes when its own loss is resolvable, since it is not above itself and nothing follows it.
    for (size_t k = 0; k < answering.size() && !by; ++k) {
      const double level = std::min(answering[k].p, last.p);
      if (!resolvable(level, answering[k].n) || above(answering[k], last)) continue;
      bool carries = true;
      for (size_t j = k + 1; j < answering.size() && carries; ++j)
        carries = !below(answering[j].p, answering[j].n, level);
      if (carries) by = k;
    }
    if (by) {
      // Where it may begin: after the last hop before that one whose loss
      // is clearly below the target's.
      // A silent hop after it may be where it begins too.
      int fromHop = hops.front().hop;
      // Each earlier hop clearly below the target's loss moves the start past it. Example: hops 1
      // and 2 at 0 %, hops 3 and 4 at 20 % with n 50: by is hop 3, fromHop becomes 3, and the
      // sentence says loss starts at hop 3.
      for (size_t k = 0; k < *by; ++k)
        if (below(answering[k].p, answering[k].n, last.p))
          fromHop = hops[answering[k].index].hop + 1;
      v.pathLossFromHop = fromHop;
      v.pathLossByHop = hops[answering[*by].index].hop;
      // The start is never also a hop that drops only its own replies.
      std::erase(v.ownLossHops, *v.pathLossByHop);
      if (*v.pathLossFromHop == *v.pathLossByHop) {
        sentences << QStringLiteral("Loss starts at hop %1 %2: %3 to %4.")
                         .arg(*v.pathLossFromHop)
                         .arg(fromTo(*by), percent(last.p), destination);
      } else {
        // The hops that cannot narrow it: those in the range before its
        // last, answering or silent.
        std::vector<int> between;
        bool allOwn = true;
        for (const VerdictHop& h : hops) {
          if (h.hop < *v.pathLossFromHop || h.hop >= *v.pathLossByHop) continue;
          between.push_back(h.hop);
          const bool own =
              std::find(v.ownLossHops.begin(), v.ownLossHops.end(), h.hop) != v.ownLossHops.end();
          allOwn = allOwn && own;
        }
        const bool one = between.size() == 1;
        const QString who = QStringLiteral("%1 %2").arg(
            one ? QStringLiteral("hop") : QStringLiteral("hops"), listOfHops(between));
        QString why;
        if (allOwn) {
          // Remembered so that the own-loss sentence below does not repeat these hops.
          toldOwn = between;
          why = QStringLiteral("%1 also limit%2 %3 own replies, so %4 cannot narrow it")
                    .arg(who, one ? QStringLiteral("s") : QString(),
                         one ? QStringLiteral("its") : QStringLiteral("their"),
                         one ? QStringLiteral("it") : QStringLiteral("they"));
        } else {
          why = QStringLiteral("the figures of %1 cannot narrow it").arg(who);
        }
        const QString to =
            targetReached
                ? QStringLiteral("to the target")
                : QStringLiteral("to hop %1, the last that answers").arg(hops[last.index].hop);
        sentences << QStringLiteral("Loss %1, %2, begins between hop %3 and hop %4; %5.")
                         .arg(to, percent(last.p))
                         .arg(*v.pathLossFromHop)
                         .arg(*v.pathLossByHop)
                         .arg(why);
      }
    }
    // Reached when no answering hop passed the test, so the loss is reported only as a level.
    if (!v.pathLossFromHop)
      sentences << QStringLiteral("%1 loss to %2, too little yet to say where it starts.")
                       .arg(percent(last.p), destination);
  } else if (targetReached) {
    // Without loss at the last answering hop and without the target, nothing is said about loss.
    sentences << QStringLiteral("No loss to the target.");
  }
  // When the target was not reached, the refusal noted at the last answering hop decides between
  // the target refusing and a router ending the path; otherwise answeredBefore decides between
  // stopped and never.
  if (!targetReached) {
    const VerdictHop& end = hops[last.index];
    if (!end.refusal.isEmpty() && end.refusedByTarget)
      sentences << QStringLiteral("The target refuses the probes at hop %1: %2.")
                       .arg(end.hop)
                       .arg(end.refusal);
    else if (!end.refusal.isEmpty())
      sentences << QStringLiteral("The path ends at hop %1 (%2): %3.")
                       .arg(end.hop)
                       .arg(end.refuser.isEmpty() ? label(answering.size() - 1) : end.refuser,
                            end.refusal);
    else if (answeredBefore)
      sentences << QStringLiteral(
                       "The target stopped answering; the last hop that answers is %1 (%2).")
                       .arg(end.hop)
                       .arg(label(answering.size() - 1));
    else
      sentences << QStringLiteral(
                       "The target never answered; the last hop that answers is %1 (%2).")
                       .arg(end.hop)
                       .arg(label(answering.size() - 1));
  }

  // Silent hops stay in ownLossHops but are not named here, and neither are hops the range
  // sentence already named.
  std::vector<int> ownAnswering;
  for (int h : v.ownLossHops)
    for (const Answering& a : answering)
      if (hops[a.index].hop == h && std::find(toldOwn.begin(), toldOwn.end(), h) == toldOwn.end())
        ownAnswering.push_back(h);
  if (!ownAnswering.empty())
    sentences << QStringLiteral("%1 %2 drop%3 only %4 own replies.")
                     .arg(ownAnswering.size() == 1 ? QStringLiteral("Hop") : QStringLiteral("Hops"),
                          listOfHops(ownAnswering),
                          ownAnswering.size() == 1 ? QStringLiteral("s") : QString(),
                          ownAnswering.size() == 1 ? QStringLiteral("its")
                                                   : QStringLiteral("their"));

  // Steps are taken only between consecutive answering hops, so a silent hop in between folds into
  // the next step.
  for (size_t k = 1; k < answering.size(); ++k) {
    const stats::RoundTripStatistics& from = hops[answering[k - 1].index].figures;
    const stats::RoundTripStatistics& to = hops[answering[k].index].figures;
    if (!stats::isRise(from, to)) continue;
    bool carries = true;
    for (size_t j = k + 1; j < answering.size() && carries; ++j) {
      const stats::RoundTripStatistics& later = hops[answering[j].index].figures;
      // The rise carries on only if no later answering hop comes back below it by more than the
      // noise of the pair.
      carries = to.averageNs() - later.averageNs() <= stats::riseNoiseNs(to, later);
    }
    const qint64 step = to.averageNs() - from.averageNs();
    // The largest qualifying step wins; ties keep the earlier hop.
    if (carries && (!v.latencyRiseAtHop || step > v.riseNs)) {
      v.latencyRiseAtHop = hops[answering[k].index].hop;
      v.riseNs = step;
    }
  }
  if (v.latencyRiseAtHop) {
    // The hop was taken from answering, so this search always ends within it.
    size_t k = 0;
    while (hops[answering[k].index].hop != *v.latencyRiseAtHop) ++k;
    sentences << QStringLiteral("Latency rises by %1 at hop %2 %3.")
                     .arg(milliseconds(v.riseNs))
                     .arg(*v.latencyRiseAtHop)
                     .arg(fromTo(k));
  }
  v.text = sentences.join(QLatin1Char(' '));
  return v;
}

}  // namespace sonarello::watch
