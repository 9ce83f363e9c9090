/*
 * Serves timeline columns for one recording from a HistoryReader. refresh, also run by the
 * constructor, caches the hop list, the oldest start kept in each of three tiers, the probe
 * interval from the stored settings JSON and the first and last times. columns splits a span into
 * equal slices. It fills each slice from the finest tier the span length allows, then from coarser
 * tiers for slices that begin before the finer data kept. hops and finestSliceMs read only the
 * cached state.
 */
#include "timeline/StoreTimelineSource.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace sonarello::timeline {

namespace {

// Ordered finest first; the index matches oldestMs_ and the tier number t in columns.
constexpr history::HopFigures::Source kTiers[] = {history::HopFigures::Source::Probes,
                                                  history::HopFigures::Source::MinuteRollUps,
                                                  history::HopFigures::Source::HourRollUps};

// The exact q-quantile of sorted round trips, nearest rank, as the
// history's per-hop table gives it.
double nearestRank(const std::vector<qint32>& sorted, double q) {
  const auto n = qint64(sorted.size());
  // The rank ceil(q n) is clamped to 1..n: with 10 values, q 0.9 picks sorted[8]. Callers pass a
  // non-empty vector.
  const qint64 rank = std::clamp<qint64>(qint64(std::ceil(q * double(n))), 1, n);
  return double(sorted[size_t(rank - 1)]);
}

void fill(TimelineColumn& c, const history::RollUp& r, const std::vector<qint32>* roundTrips) {
  c.sent = r.sent;
  c.lost = r.lost;
  c.pending = r.unsettled;
  // Raw round trips give exact percentiles; otherwise they are estimated from the histogram within
  // min and max. With no answers the percentile fields keep their defaults and exact stays false.
  if (roundTrips && !roundTrips->empty()) {
    c.lowUs = nearestRank(*roundTrips, 0.10);
    c.medianUs = nearestRank(*roundTrips, 0.50);
    c.highUs = nearestRank(*roundTrips, 0.90);
    c.exact = true;
  } else if (r.answered > 0) {
    c.lowUs = r.histogram.quantileUs(0.10, r.minUs, r.maxUs);
    c.medianUs = r.histogram.quantileUs(0.50, r.minUs, r.maxUs);
    c.highUs = r.histogram.quantileUs(0.90, r.minUs, r.maxUs);
  }
}

}  // namespace

StoreTimelineSource::StoreTimelineSource(const history::HistoryReader& reader, qint64 recording)
    : reader_(reader), recording_(recording) {
  refresh();
}

void StoreTimelineSource::refresh() {
  const auto rec = reader_.recording(recording_);
  // A recording the reader no longer finds empties hops and span but leaves oldestMs_ and
  // intervalMs_ as they were.
  if (!rec) {
    hops_.clear();
    firstMs_ = lastMs_ = -1;
    return;
  }
  hops_ = reader_.hops(recording_);
  for (int t = 0; t < 3; ++t) oldestMs_[t] = reader_.oldestMs(kTiers[t], recording_);
  // Probes leave once per interval: a narrower slice would show gaps
  // between them, not data.
  intervalMs_ = std::max<qint64>(0, QJsonDocument::fromJson(rec->start.settingsJson.toUtf8())
                                        .object()
                                        .value(QStringLiteral("intervalMs"))
                                        .toInteger());
  firstMs_ = rec->start.startMs;
  // An unfinished recording ends at its latest data, never before its start.
  lastMs_ = rec->endMs ? *rec->endMs : std::max(firstMs_, reader_.lastDataMs(recording_));
}

std::vector<int> StoreTimelineSource::hops() const {
  // A maxHop_ of 0 or less returns every hop.
  if (maxHop_ <= 0) return hops_;
  std::vector<int> shown;
  for (const int hop : hops_)
    if (hop <= maxHop_) shown.push_back(hop);
  return shown;
}

qint64 StoreTimelineSource::finestSliceMs(qint64 spanMs) const {
  // Short spans slice at the probe interval, which is 0 when the settings gave none.
  if (spanMs <= kProbesSpanMs) return intervalMs_;
  return spanMs <= kMinutesSpanMs ? 60'000 : 3'600'000;
}

std::vector<TimelineColumn> StoreTimelineSource::columns(int hop, qint64 fromMs, qint64 toMs,
                                                         int count) const {
  if (count <= 0 || toMs <= fromMs) return {};
  const qint64 spanMs = toMs - fromMs;
  std::vector<TimelineColumn> out(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    // Multiplying before dividing tiles the span without gaps: 0 to 10 in 3 slices gives 0-3, 3-6,
    // 6-10.
    out[size_t(i)].fromMs = fromMs + spanMs * i / count;
    out[size_t(i)].toMs = fromMs + spanMs * (i + 1) / count;
  }
  // The data this length is read from, then coarser data for the slices
  // that start before the finer data kept.
  std::vector<bool> done(size_t(count), false);
  // A three-hour span starts at the minute roll-ups (tier 1).
  const int first = spanMs <= kProbesSpanMs ? 0 : spanMs <= kMinutesSpanMs ? 1 : 2;
  for (int t = first; t < 3; ++t) {
    const qint64 oldest = oldestMs_[t];
    if (oldest < 0) continue;
    // A slice straddling a tier's oldest start is left for a coarser tier.
    const auto covered = [&](size_t i) { return !done[i] && out[i].fromMs >= oldest; };
    bool any = false;
    for (size_t i = 0; i < out.size() && !any; ++i) any = covered(i);
    // No query is made for a tier that no open slice would use.
    if (!any) continue;
    std::vector<std::vector<qint32>> roundTrips;
    const auto slices = reader_.sliceRollUps(kTiers[t], recording_, hop, fromMs, toMs, count,
                                             t == 0 ? &roundTrips : nullptr);
    for (size_t i = 0; i < out.size(); ++i) {
      if (!covered(i)) continue;
      fill(out[i], slices[i], t == 0 ? &roundTrips[i] : nullptr);
      done[i] = true;
    }
    // Slices still open after the hour tier keep only their bounds.
    if (std::all_of(done.begin(), done.end(), [](bool d) { return d; })) break;
  }
  return out;
}

}  // namespace sonarello::timeline
