#pragma once

#include "history/HistoryReader.h"
#include "timeline/TimelineSource.h"

// A timeline over one recording of the history store: the live watch's
// own store and a recording read back both come this way.
//
// What each period is read from follows its length, so that a paint costs
// the same whatever the recording holds:
//   - up to kProbesSpanMs: the probes, every figure exact;
//   - up to kMinutesSpanMs: the minute roll-ups;
//   - longer: the hour roll-ups;
// one query per hop, and percentiles from the roll-ups' histograms. Where
// the finer data is no longer kept, a slice is read from the next coarser
// data kept there. finestSliceMs() tells the view the bucket each length
// is read at, so it never asks for slices narrower than the data.
//
// The reader's connection is used from the caller's thread; the span and
// hops are re-read on refresh().
namespace sonarello::timeline {

class StoreTimelineSource final : public TimelineSource {
 public:
  static constexpr qint64 kProbesSpanMs = 2LL * 3600 * 1000;
  static constexpr qint64 kMinutesSpanMs = 2LL * 24 * 3600 * 1000;

  // `reader` must outlive this source.
  StoreTimelineSource(const history::HistoryReader& reader, qint64 recording);

  qint64 recording() const { return recording_; }
  // Lanes up to this hop only (0: every hop with data). A cycle that does
  // not know the path's length yet probes up to the maximum hops; the
  // owner knows how long the path is (its table's rows).
  void setMaxHop(int hop) { maxHop_ = hop; }

  void refresh() override;
  std::vector<int> hops() const override;
  qint64 firstMs() const override { return firstMs_; }
  qint64 lastMs() const override { return lastMs_; }
  std::vector<TimelineColumn> columns(int hop, qint64 fromMs, qint64 toMs,
                                      int count) const override;
  qint64 finestSliceMs(qint64 spanMs) const override;

 private:
  using Source = history::HopFigures::Source;
  const history::HistoryReader& reader_;
  qint64 recording_;
  std::vector<int> hops_;
  qint64 firstMs_ = -1;
  qint64 lastMs_ = -1;
  qint64 intervalMs_ = 0;
  int maxHop_ = 0;  // between cycles, from the recording's settings
  // The start of the oldest probes, minute and hour roll-ups kept; -1: none.
  qint64 oldestMs_[3] = {-1, -1, -1};
};

}  // namespace sonarello::timeline
