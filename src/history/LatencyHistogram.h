#pragma once

// A small latency histogram with fixed, log-spaced buckets, so that roll-ups
// of any period add up bucket by bucket and percentiles can be read back
// without keeping samples. Bucket 0 holds round trips under 100 µs; each
// further bucket is √2 wider than the one before; the last one holds
// everything from about 3.3 s up. A plain value: no clock, no database.

#include <QByteArray>
#include <QtGlobal>

#include <array>

namespace history {

class LatencyHistogram {
 public:
  static constexpr int kBuckets = 32;

  // The bucket a round trip falls in.
  static int bucketOf(qint64 rttUs);
  // The bucket's lower edge (inclusive) and upper edge (exclusive; the
  // last bucket's is "no edge", returned as -1).
  static qint64 lowerEdgeUs(int bucket);
  static qint64 upperEdgeUs(int bucket);

  void add(qint64 rttUs) { ++counts_[bucketOf(rttUs)]; }
  void merge(const LatencyHistogram& other);
  qint64 count(int bucket) const { return counts_[bucket]; }
  qint64 total() const;
  bool operator==(const LatencyHistogram&) const = default;

  // The q-quantile (0 < q <= 1, nearest rank), interpolated geometrically
  // inside its bucket and kept within [minUs, maxUs], the series' extremes.
  // -1 when empty.
  double quantileUs(double q, qint64 minUs, qint64 maxUs) const;

  // Compact form: first non-empty bucket, then varint counts up to the last
  // non-empty one. Empty histogram: empty array.
  QByteArray encode() const;
  static bool decode(const QByteArray& bytes, LatencyHistogram* out);

 private:
  std::array<qint64, kBuckets> counts_{};
};

}  // namespace history
