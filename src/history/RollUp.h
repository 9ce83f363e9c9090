#pragma once

// The consolidated figures of one hop over one bucket of time (a minute,
// an hour) or any run of consecutive buckets: enough to give every column
// of the per-hop table for that period, percentiles included, without the
// probes. A plain value: probes are added in send order, and a later
// period is merged onto an earlier one.
//
// Counts cover only probes whose fate is known (sent); lost are those with
// no answer in time, errors the unreachable reports. Round trips (µs) come
// from every answer that carries one (replies, hop replies, reports). Jitter is the
// mean absolute difference of consecutive round trips, as in the live
// figures; a merge adds the step from one bucket's last round trip to the
// next bucket's first, so merged jitter equals the jitter of the series.

#include <QtGlobal>

#include <vector>

#include "history/HistoryTypes.h"
#include "history/LatencyHistogram.h"

namespace history {

struct RollUp {
  qint64 sent = 0;       // settled probes
  qint64 lost = 0;       // settled without an answer
  qint64 errors = 0;     // unreachable reports
  qint64 answered = 0;   // probes with a round trip
  qint64 unsettled = 0;  // sent, fate unknown (still in flight, or never known)
  qint64 minUs = -1;
  qint64 maxUs = -1;
  qint64 sumUs = 0;
  qint64 sumSqUs = 0;  // µs²: an hour at 1 probe/s of 10 s round trips fits
  qint64 sumAbsDiffUs = 0;
  qint64 firstUs = -1;
  qint64 lastUs = -1;
  std::vector<int> nodes;  // node indices seen, sorted, distinct
  LatencyHistogram histogram;

  // One probe, in send order; a pending one is counted apart from `sent`.
  void add(ProbeKind kind, qint64 rttUs, int node);
  // `later` covers the time after this one.
  void merge(const RollUp& later);
  bool operator==(const RollUp&) const = default;
};

// The per-hop figures of a period, as the table shows them. Times in µs;
// -1 where there is no value.
struct HopFigures {
  enum class Source { Probes, MinuteRollUps, HourRollUps, None };
  int hop = 0;
  qint64 sent = 0;  // settled
  qint64 lost = 0;
  qint64 errors = 0;
  qint64 unsettled = 0;  // kept as sent, fate unknown
  qint64 answered = 0;
  double lossPercent = -1;  // lost * 100 / sent
  qint64 minUs = -1;
  double avgUs = -1;
  qint64 maxUs = -1;
  double stdDevUs = -1;  // population
  double jitterUs = -1;
  qint64 lastUs = -1;
  double p50Us = -1;
  double p90Us = -1;
  double p99Us = -1;
  bool exactPercentiles = false;  // from the probes, not the histogram
  // The exact totals behind avg, stdDev and jitter (µs, µs²), for figures
  // rebuilt elsewhere.
  qint64 sumUs = 0;
  qint64 sumSqUs = 0;
  qint64 sumAbsDiffUs = 0;
  std::vector<int> nodes;
  Source source = Source::None;
};

// The figures of a roll-up; percentiles from its histogram.
HopFigures figuresOf(const RollUp& r);

}  // namespace history
