/*
 * Keeps round-trip figures either reply by reply or rebuilt from stored totals, so later addReply
 * calls continue the same series. addReply updates min, max, the sum of consecutive steps, the
 * exact sum and Welford's running mean and squared deviation. The read-outs derive average,
 * jitter, deviation and loss from those fields, rounding 128-bit quotients halves up.
 */
#include "stats/RoundTripStatistics.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace sonarello::stats {

namespace {
// A non-negative quotient rounded halves up, saturated to 64 bits.
qint64 roundedQuotient(__int128 sum, qint64 count) {
  // Callers pass a positive count; adding half of it rounds halves up: sum 7, count 2 gives (7 +
  // 1) / 2 = 4.
  const __int128 q = (sum + count / 2) / count;
  return q > std::numeric_limits<qint64>::max() ? std::numeric_limits<qint64>::max()
                                                : static_cast<qint64>(q);
}
}  // namespace

RoundTripStatistics RoundTripStatistics::fromTotals(const Totals& t) {
  RoundTripStatistics s;
  s.sent_ = t.sent;
  s.received_ = t.received;
  s.lost_ = t.lost;
  // Without replies the round-trip fields keep their defaults, so previous_ stays kNoValue.
  if (t.received <= 0) return s;
  s.min_ = std::max<qint64>(0, t.minNs);
  s.max_ = std::max<qint64>(0, t.maxNs);
  s.previous_ = t.lastNs;
  s.sum_ = t.sumNs;
  s.steps_ = t.stepsNs;
  const long double n = static_cast<long double>(t.received);
  s.mean_ = static_cast<long double>(t.sumNs) / n;
  // n m2 = n sum(x²) - sum(x)², exact in 128 bits while it fits; what
  // Welford's method reaches reply by reply.
  const __int128 kMax = std::numeric_limits<__int128>::max();
  // The first test keeps sumSquares times received within 128 bits, the second keeps sumNs squared
  // within it; otherwise the long double fallback below is used.
  if (t.sumSquaresNs <= kMax / t.received && t.sumNs <= kMax / std::max<__int128>(1, t.sumNs)) {
    const __int128 nm2 = t.sumSquaresNs * t.received - t.sumNs * t.sumNs;
    // Replies 1 and 3: 10 * 2 - 16 = 4, so m2 is 2, the variance 1 and the deviation 1.
    s.m2_ = std::max<long double>(0, static_cast<long double>(nm2) / n);
  } else {
    s.m2_ =
        std::max<long double>(0, static_cast<long double>(t.sumSquaresNs) - s.mean_ * s.mean_ * n);
  }
  return s;
}

void RoundTripStatistics::addReply(qint64 rttNs) {
  rttNs = std::max<qint64>(0, rttNs);
  if (received_ == 0) {
    min_ = max_ = rttNs;
  } else {
    min_ = std::min(min_, rttNs);
    max_ = std::max(max_, rttNs);
  }
  // The first reply has no predecessor, so steps_ covers only consecutive pairs.
  if (previous_ >= 0) steps_ += rttNs > previous_ ? rttNs - previous_ : previous_ - rttNs;
  previous_ = rttNs;
  sum_ += rttNs;
  ++received_;
  const long double x = static_cast<long double>(rttNs);
  const long double delta = x - mean_;
  mean_ += delta / static_cast<long double>(received_);
  // Welford's update uses the old mean in delta and the new one here: after 1, adding 3 gives
  // delta 2, mean 2, m2 += 2.
  m2_ += delta * (x - mean_);
}

qint64 RoundTripStatistics::waiting() const {
  const qint64 settled = received_ + lost_;
  return sent_ > settled ? sent_ - settled : 0;
}

qint64 RoundTripStatistics::averageNs() const {
  return received_ > 0 ? roundedQuotient(sum_, received_) : kNoValue;
}

qint64 RoundTripStatistics::jitterNs() const {
  // Replies 10, 14, 12: steps 4 + 2 = 6 over 2 pairs, so the jitter is 3.
  return received_ > 1 ? roundedQuotient(steps_, received_ - 1) : kNoValue;
}

qint64 RoundTripStatistics::stdDevNs() const {
  if (received_ == 0) return kNoValue;
  // The clamp absorbs a tiny negative from rounding.
  const long double variance = std::max<long double>(0, m2_ / static_cast<long double>(received_));
  return static_cast<qint64>(std::llround(std::sqrt(variance)));
}

double RoundTripStatistics::lossPercentOf(qint64 received, qint64 sent) {
  if (sent == 0) return kNoValue;
  // In double where received * 100 fits 64 bits, as the figure was always
  // computed; wider counts in extended precision rather than wrapping.
  if (received <= std::numeric_limits<qint64>::max() / 100 &&
      received >= std::numeric_limits<qint64>::min() / 100) {
    // 3 replies of 4 sent: 100 - 300 / 4 = 25.
    return 100.0 - static_cast<double>(received * 100) / static_cast<double>(sent);
  }
  return static_cast<double>(100.0L - static_cast<long double>(received) * 100.0L /
                                          static_cast<long double>(sent));
}

double RoundTripStatistics::settledLossPercent() const {
  const qint64 settled = received_ + lost_;
  if (settled == 0) return kNoValue;
  return 100.0 * static_cast<double>(lost_) / static_cast<double>(settled);
}

}  // namespace sonarello::stats
