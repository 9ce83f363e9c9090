/*
 * Counts round trips in 32 fixed buckets whose 31 edges come from one table built once, so bucket
 * lookup, edges, quantiles and the compact form agree. A quantile walks the counts to its rank and
 * interpolates inside that bucket.
 */
#include "history/LatencyHistogram.h"

#include <algorithm>
#include <cmath>

#include "history/Varint.h"

namespace history {

namespace {

// Edge i is 100 µs · √2^i, rounded once so that every reader agrees.
constexpr int kEdges = LatencyHistogram::kBuckets - 1;
const std::array<qint64, kEdges>& edges() {
  static const std::array<qint64, kEdges> table = [] {
    std::array<qint64, kEdges> e{};
    for (int i = 0; i < kEdges; ++i) e[i] = std::llround(100.0 * std::pow(2.0, i / 2.0));
    return e;
  }();
  return table;
}

}  // namespace

int LatencyHistogram::bucketOf(qint64 rttUs) {
  const auto& e = edges();
  // upper_bound counts the edges not above rttUs: 99 µs lands in bucket 0, exactly 100 µs in
  // bucket 1, and anything at or past the last edge in bucket 31.
  return int(std::upper_bound(e.begin(), e.end(), rttUs) - e.begin());
}

qint64 LatencyHistogram::lowerEdgeUs(int bucket) { return bucket == 0 ? 0 : edges()[bucket - 1]; }

qint64 LatencyHistogram::upperEdgeUs(int bucket) { return bucket >= kEdges ? -1 : edges()[bucket]; }

void LatencyHistogram::merge(const LatencyHistogram& other) {
  for (int i = 0; i < kBuckets; ++i) counts_[i] += other.counts_[i];
}

qint64 LatencyHistogram::total() const {
  qint64 n = 0;
  for (qint64 c : counts_) n += c;
  return n;
}

double LatencyHistogram::quantileUs(double q, qint64 minUs, qint64 maxUs) const {
  const qint64 n = total();
  if (n == 0) return -1;
  // Nearest rank: with 10 samples, q = 0.95 gives ceil(9.5) = 10, the largest, and a q near 0
  // still gives rank 1.
  const qint64 rank = std::clamp<qint64>(qint64(std::ceil(q * double(n))), 1, n);
  qint64 before = 0;
  for (int b = 0; b < kBuckets; ++b) {
    if (before + counts_[b] < rank) {
      before += counts_[b];
      continue;
    }
    double lo = double(std::max(lowerEdgeUs(b), minUs));
    const qint64 upper = upperEdgeUs(b);
    double hi = double(upper < 0 ? maxUs : std::min(upper, maxUs));
    if (hi < lo) hi = lo;
    // The rank's midpoint share of its bucket: rank 3 of a bucket holding ranks 2 to 5 (before =
    // 1, count 4) gives (2 - 0.5) / 4 = 0.375.
    const double frac = (double(rank - before) - 0.5) / double(counts_[b]);
    const double value = lo > 0 ? lo * std::pow(hi / lo, frac) : lo + (hi - lo) * frac;
    return std::clamp(value, double(minUs), double(maxUs));
  }
  return double(maxUs);
}

QByteArray LatencyHistogram::encode() const {
  QByteArray out;
  int first = 0;
  while (first < kBuckets && counts_[first] == 0) ++first;
  if (first == kBuckets) return out;
  int last = kBuckets - 1;
  while (counts_[last] == 0) --last;
  out.append(char(first));
  for (int b = first; b <= last; ++b) varint::put(out, quint64(counts_[b]));
  return out;
}

bool LatencyHistogram::decode(const QByteArray& bytes, LatencyHistogram* out) {
  *out = {};
  if (bytes.isEmpty()) return true;
  const int first = quint8(bytes[0]);
  qsizetype pos = 1;
  // Counts fill buckets from `first` on until the bytes end; a count meant for a bucket past 31
  // fails the decode.
  for (int b = first; pos < bytes.size(); ++b) {
    quint64 c = 0;
    if (b >= kBuckets || !varint::get(bytes, &pos, &c)) return false;
    out->counts_[b] = qint64(c);
  }
  return true;
}

}  // namespace history
