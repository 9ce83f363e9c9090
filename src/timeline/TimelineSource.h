#pragma once

#include <QtGlobal>
#include <vector>

// What a timeline draws, without widgets: the hops of a watch and, for one
// hop, the probes of equal slices of a period. The live watch and recorded
// history both answer through StoreTimelineSource; tests script their own.
namespace sonarello::timeline {

// One slice of one hop. Round trips in µs; -1 where no probe answered.
struct TimelineColumn {
  qint64 fromMs = 0;  // the slice, [fromMs, toMs), UTC ms since the epoch
  qint64 toMs = 0;
  qint64 sent = 0;     // probes whose fate is known
  qint64 lost = 0;     // of those, no answer in time
  qint64 pending = 0;  // sent, fate not known (yet)
  double lowUs = -1;   // the band: 10th percentile of the round trips
  double medianUs = -1;
  double highUs = -1;  // 90th percentile
  bool exact = false;  // percentiles from the probes themselves

  bool hasData() const { return sent + pending > 0; }
  // Every probe whose fate is known was lost: an outage.
  bool allLost() const { return sent > 0 && lost == sent; }
};

class TimelineSource {
 public:
  virtual ~TimelineSource() = default;

  // Re-reads what changes as data arrives (the hops, the span); the view
  // calls it from its refresh(). The answers below hold until the next call.
  virtual void refresh() {}
  virtual std::vector<int> hops() const = 0;
  // The span the data covers, UTC ms since the epoch; -1 when none.
  virtual qint64 firstMs() const = 0;
  virtual qint64 lastMs() const = 0;

  // `count` equal slices of [fromMs, toMs) for one hop, in time order.
  virtual std::vector<TimelineColumn> columns(int hop, qint64 fromMs, qint64 toMs,
                                              int count) const = 0;

  // The narrowest slice worth asking for over a period this long: the
  // width of the data the source reads for it (0: any).
  virtual qint64 finestSliceMs(qint64 spanMs) const {
    Q_UNUSED(spanMs);
    return 0;
  }
};

}  // namespace sonarello::timeline
