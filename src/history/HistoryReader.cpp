/*
 * Answers history queries on one SQLite connection from the recording, node, probe_minute,
 * rollup_minute and rollup_hour tables. hopsIn() finds a recording's hops by repeated key seeks,
 * and each per-hop query then reads one time range for one hop. A probe row packs a minute's
 * probes into one blob, which forEachProbe() unpacks and filters to the exact period. rollUps()
 * merges per-hop data from one source, and hopFigures() splits a period into probe edges,
 * minute-roll-up edges and an hour middle, picks for each the finest source still kept, and merges
 * them before figuresOf() computes the figures. Statements are reused across hops by resetting and
 * rebinding them, and the object keeps no state besides the connection and exactSpanMs_.
 */
#include "history/HistoryReader.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <map>
#include <tuple>

#include "history/ProbePack.h"
#include "history/RollUpRow.h"
#include "history/Sqlite.h"

namespace history {

namespace {

constexpr qint64 kMinuteMs = 60'000;
constexpr qint64 kHourMs = 3'600'000;

// Rounding down and up for any a (b > 0), without overflow at the extremes.
qint64 floorDiv(qint64 a, qint64 b) { return a / b - (a % b != 0 && a < 0 ? 1 : 0); }
// Example: floorDiv(-1, 60000) is -1 and ceilDiv(61000, 60000) is 2, where plain division gives 0
// and 1; both only adjust the truncated quotient by one, so nothing is multiplied that could
// overflow.
qint64 ceilDiv(qint64 a, qint64 b) { return a / b + (a % b != 0 && a > 0 ? 1 : 0); }

// Column indexes follow the order of kRecordingColumns; a NULL end_ms leaves r.endMs at its
// default.
Recording readRecording(const sqlite::Statement& s) {
  Recording r;
  r.id = s.integer(0);
  r.start.target = s.text(1);
  r.start.name = s.text(2);
  r.start.address = s.text(3);
  r.start.transport = s.text(4);
  r.start.port = int(s.integer(5));
  r.start.settingsJson = s.text(6);
  r.start.startMs = s.integer(7);
  if (!s.isNull(8)) r.endMs = s.integer(8);
  r.howEnded = s.text(9);
  return r;
}

// Shared by recordings() and recording(), which append their own ORDER BY or WHERE;
// readRecording() reads these columns by position, so the two must change together.
constexpr const char* kRecordingColumns =
    "SELECT id, target, name, address, transport, port, settings, start_ms, end_ms, how_ended"
    " FROM recording";

// The exact q-quantile of sorted values, nearest rank.
double nearestRank(const std::vector<qint64>& sorted, double q) {
  // Needs a non-empty list, which the callers check: with none, the clamp's upper bound would fall
  // below its lower. Example: ten values and q=0.9 give rank ceil(9)=9, so sorted[8]; q=0.99 gives
  // ceil(9.9)=10, the largest; a tiny q still gives rank 1.
  const auto n = qint64(sorted.size());
  const qint64 rank = std::clamp<qint64>(qint64(std::ceil(q * double(n))), 1, n);
  return double(sorted[size_t(rank - 1)]);
}

}  // namespace

std::vector<Recording> HistoryReader::recordings() const {
  std::vector<Recording> list;
  // Ordered by start time, with id breaking ties between recordings started in the same
  // millisecond.
  sqlite::Statement s(db_, (QByteArray(kRecordingColumns) + " ORDER BY start_ms, id").constData());
  while (s.step() == SQLITE_ROW) list.push_back(readRecording(s));
  return list;
}

std::optional<Recording> HistoryReader::recording(qint64 id) const {
  sqlite::Statement s(db_, (QByteArray(kRecordingColumns) + " WHERE id=?1").constData());
  s.bind(1, id);
  if (s.step() == SQLITE_ROW) return readRecording(s);
  return std::nullopt;
}

std::vector<QString> HistoryReader::nodeAddresses(qint64 recording) const {
  std::vector<QString> list;
  sqlite::Statement s(db_, "SELECT idx, address FROM node WHERE recording=?1 ORDER BY idx");
  s.bind(1, recording);
  while (s.step() == SQLITE_ROW) {
    // Indexes may have gaps, and a missing one leaves an empty string in its place. Example: rows
    // with idx 0 and 2 give three entries, the middle one empty.
    const auto index = size_t(s.integer(0));
    if (list.size() <= index) list.resize(index + 1);
    list[index] = s.text(1);
  }
  return list;
}

QString HistoryReader::nodeName(qint64 recording, int index) const {
  sqlite::Statement s(db_, "SELECT name FROM node WHERE recording=?1 AND idx=?2");
  s.bind(1, recording);
  s.bind(2, qint64(index));
  // No such node gives an empty QString, as in nodeRefusal().
  return s.step() == SQLITE_ROW ? s.text(0) : QString();
}

QString HistoryReader::nodeRefusal(qint64 recording, int index) const {
  sqlite::Statement s(db_, "SELECT refusal FROM node WHERE recording=?1 AND idx=?2");
  s.bind(1, recording);
  s.bind(2, qint64(index));
  return s.step() == SQLITE_ROW ? s.text(0) : QString();
}

std::vector<int> HistoryReader::hopsIn(const char* table, qint64 recording) const {
  // One seek per hop on the key, never a walk over the recording's rows.
  std::vector<int> hops;
  // The table name is spliced into the SQL text; callers in this file pass only literal table
  // names.
  sqlite::Statement next(db_, (QByteArray("SELECT hop FROM ") + table +
                               " WHERE recording=?1 AND hop>?2 ORDER BY hop LIMIT 1")
                                  .constData());
  // Starting below every possible hop makes the first seek return the smallest; each later seek
  // asks for the next larger hop, so the list comes out ascending and without duplicates, which
  // hops() relies on for set_union.
  qint64 after = std::numeric_limits<qint64>::min();
  for (;;) {
    next.bind(1, recording);
    next.bind(2, after);
    if (next.step() != SQLITE_ROW) break;
    after = next.integer(0);
    hops.push_back(int(after));
    next.reset();
  }
  return hops;
}

// Prepared once by the caller and reused for every hop through forEachProbe(), which binds and
// resets it.
sqlite::Statement HistoryReader::probeMinutes() const {
  return sqlite::Statement(db_,
                           "SELECT minute, probes FROM probe_minute WHERE recording=?1 AND hop=?2"
                           " AND minute>=?3 AND minute<?4 ORDER BY minute");
}

void HistoryReader::forEachProbe(sqlite::Statement& minutes, qint64 recording, int hop,
                                 qint64 fromMs, qint64 toMs,
                                 const std::function<void(const StoredProbe&)>& each) const {
  minutes.bind(1, recording);
  minutes.bind(2, hop);
  // Rows run from the minute holding fromMs up to, not including, the first minute starting at or
  // after toMs; each probe is then filtered to the exact period. Example: 90 000 to 150 000 ms
  // reads minutes 1 and 2 and keeps probes sent from 90 000 up to 150 000.
  minutes.bind(3, floorDiv(fromMs, kMinuteMs));
  minutes.bind(4, ceilDiv(toMs, kMinuteMs));
  std::vector<PackedProbe> packed;
  while (minutes.step() == SQLITE_ROW) {
    if (!unpackProbes(minutes.blob(1), &packed)) continue;  // a damaged row reads as none
    const qint64 minuteMs = minutes.integer(0) * kMinuteMs;
    for (const PackedProbe& p : packed) {
      const qint64 sentMs = minuteMs + p.offsetMs;
      if (sentMs >= fromMs && sentMs < toMs) each({hop, p.cycle, sentMs, p.kind, p.rttUs, p.node});
    }
  }
  // Reset so the caller can bind the statement again for the next hop.
  minutes.reset();
}

std::vector<StoredProbe> HistoryReader::probes(qint64 recording, qint64 fromMs, qint64 toMs) const {
  std::vector<StoredProbe> list;
  sqlite::Statement minutes = probeMinutes();
  // Hops come ascending and each hop's probes in time order, so the list is ordered by hop, then
  // send time.
  for (int hop : hopsIn("probe_minute", recording))
    forEachProbe(minutes, recording, hop, fromMs, toMs,
                 [&](const StoredProbe& p) { list.push_back(p); });
  return list;
}

std::vector<int> HistoryReader::hops(qint64 recording) const {
  // Roll-ups outlive the probes and are written with them: the union of the
  // tables holds every hop of the recording.
  std::vector<int> all;
  for (const char* table : {"probe_minute", "rollup_minute", "rollup_hour"}) {
    std::vector<int> more = hopsIn(table, recording);
    std::vector<int> joined;
    // set_union needs both inputs sorted, which hopsIn() gives, and keeps one copy of a hop found
    // in several tables.
    std::set_union(all.begin(), all.end(), more.begin(), more.end(), std::back_inserter(joined));
    all = std::move(joined);
  }
  return all;
}

qint64 HistoryReader::lastDataMs(qint64 recording) const {
  qint64 last = -1;
  sqlite::Statement s(db_,
                      "SELECT minute, probes FROM probe_minute WHERE recording=?1 AND hop=?2"
                      " ORDER BY minute DESC LIMIT 1");
  std::vector<PackedProbe> packed;
  // Only each hop's newest probe row is read; the latest send time inside it is that hop's last,
  // and the maximum over hops is the recording's. A row whose blob does not unpack contributes
  // nothing.
  for (int hop : hopsIn("probe_minute", recording)) {
    s.bind(1, recording);
    s.bind(2, hop);
    if (s.step() == SQLITE_ROW && unpackProbes(s.blob(1), &packed)) {
      for (const PackedProbe& p : packed)
        last = std::max(last, s.integer(0) * kMinuteMs + p.offsetMs);
    }
    s.reset();
  }
  if (last >= 0) return last;
  // No probe kept: the end of the newest bucket, from the finest roll-ups.
  for (auto [table, column, bucketMs] : {std::tuple{"rollup_minute", "minute", kMinuteMs},
                                         std::tuple{"rollup_hour", "hour", kHourMs}}) {
    sqlite::Statement newest(db_, (QByteArray("SELECT max(") + column + ") FROM " + table +
                                   " WHERE recording=?1 AND hop=?2")
                                      .constData());
    for (int hop : hopsIn(table, recording)) {
      newest.bind(1, recording);
      newest.bind(2, hop);
      // A bucket's end, not its start: hour 3 gives (3 + 1) * 3 600 000 = 14 400 000 ms.
      if (newest.step() == SQLITE_ROW && !newest.isNull(0))
        last = std::max(last, (newest.integer(0) + 1) * bucketMs);
      newest.reset();
    }
    // Hour roll-ups are consulted only when no minute roll-up is kept.
    if (last >= 0) return last;
  }
  return -1;
}

std::vector<RollUp> HistoryReader::sliceRollUps(
    HopFigures::Source source, qint64 recording, int hop, qint64 fromMs, qint64 toMs, int count,
    std::vector<std::vector<qint32>>* roundTrips) const {
  // An empty or reversed period, no slices or no source gives an empty result, and roundTrips is
  // then left untouched.
  if (count <= 0 || toMs <= fromMs || source == HopFigures::Source::None) return {};
  std::vector<RollUp> slices(static_cast<size_t>(count));
  if (roundTrips) roundTrips->assign(size_t(count), {});
  const qint64 spanMs = toMs - fromMs;
  // Maps a time in [fromMs, toMs) to 0..count-1. Example: 0 to 600 000 ms in 10 slices puts 125
  // 000 ms into slice 125 000 * 10 / 600 000 = 2.
  const auto sliceOf = [&](qint64 t) { return size_t((t - fromMs) * count / spanMs); };
  if (source == HopFigures::Source::Probes) {
    sqlite::Statement minutes = probeMinutes();
    forEachProbe(minutes, recording, hop, fromMs, toMs, [&](const StoredProbe& p) {
      const size_t i = sliceOf(p.sentMs);
      slices[i].add(p.kind, p.rttUs, p.node);
      // Lost and still unsettled probes, and any without a round trip, are left out of the round
      // trips.
      if (roundTrips && isSettled(p.kind) && p.kind != ProbeKind::Lost && p.rttUs >= 0)
        (*roundTrips)[i].push_back(p.rttUs);
    });
    // Sorted so nearest-rank percentiles can be read straight from each list; from roll-ups the
    // lists stay empty.
    if (roundTrips)
      for (auto& list : *roundTrips) std::sort(list.begin(), list.end());
    return slices;
  }
  const bool minutes = source == HopFigures::Source::MinuteRollUps;
  const qint64 bucketMs = minutes ? kMinuteMs : kHourMs;
  const char* table = minutes ? "rollup_minute" : "rollup_hour";
  const char* column = minutes ? "minute" : "hour";
  // Only what a slice's counts, extremes and percentiles need: reading
  // every column (the sums, the nodes) would double the cost of a wide span.
  const QByteArray sql = QByteArray("SELECT ") + column +
                         ", sent, lost, unsettled, answered, min_us, max_us, histogram FROM " +
                         table + " WHERE recording=?1 AND hop=?2 AND " + column + ">=?3 AND " +
                         column + "<?4 ORDER BY " + column;
  sqlite::Statement s(db_, sql.constData());
  s.bind(1, recording);
  s.bind(2, hop);
  // Rounding both bounds up selects the buckets that start in [fromMs, toMs), so a bucket
  // straddling fromMs is left out and every selected start maps to a valid slice. Example: for
  // hours, 5 400 000 to 14 400 000 selects hours 2 and 3.
  s.bind(3, ceilDiv(fromMs, bucketMs));
  s.bind(4, ceilDiv(toMs, bucketMs));
  while (s.step() == SQLITE_ROW) {
    RollUp& r = slices[sliceOf(s.integer(0) * bucketMs)];
    r.sent += s.integer(1);
    r.lost += s.integer(2);
    r.unsettled += s.integer(3);
    // A bucket with no answers still adds its counts, but its extremes and histogram are not
    // merged.
    if (s.integer(4) <= 0) continue;
    r.answered += s.integer(4);
    const qint64 minUs = s.integer(5);
    // A negative minUs marks a slice with no answer yet, so the first bucket's minimum is taken as
    // it stands.
    r.minUs = r.minUs < 0 ? minUs : std::min(r.minUs, minUs);
    r.maxUs = std::max(r.maxUs, s.integer(6));
    LatencyHistogram histogram;
    // A histogram blob that fails to decode is skipped; the bucket's counts and extremes are kept.
    if (LatencyHistogram::decode(s.blob(7), &histogram)) r.histogram.merge(histogram);
  }
  return slices;
}

qint64 HistoryReader::oldestMs(HopFigures::Source source, qint64 recording) const {
  const bool hours = source == HopFigures::Source::HourRollUps;
  const char* table = source == HopFigures::Source::Probes ? "probe_minute"
                      : hours                              ? "rollup_hour"
                                                           : "rollup_minute";
  const char* column = hours ? "hour" : "minute";
  sqlite::Statement s(db_, (QByteArray("SELECT min(") + column + ") FROM " + table +
                            " WHERE recording=?1 AND hop=?2")
                               .constData());
  qint64 oldest = -1;
  for (int hop : hopsIn(table, recording)) {
    s.bind(1, recording);
    s.bind(2, hop);
    if (s.step() == SQLITE_ROW && !s.isNull(0)) {
      const qint64 ms = s.integer(0) * (hours ? kHourMs : kMinuteMs);
      // The oldest over all hops; -1 means none found yet.
      if (oldest < 0 || ms < oldest) oldest = ms;
    }
    s.reset();
  }
  return oldest;
}

std::map<int, RollUp> HistoryReader::rollUps(HopFigures::Source source, qint64 recording,
                                             qint64 fromMs, qint64 toMs) const {
  std::map<int, RollUp> hops;
  if (toMs <= fromMs) return hops;
  // Probes are read with exact bounds and grouped per hop; roll-ups instead take whole buckets
  // starting in the period.
  if (source == HopFigures::Source::Probes) {
    for (const StoredProbe& p : probes(recording, fromMs, toMs))
      hops[p.hop].add(p.kind, p.rttUs, p.node);
    return hops;
  }
  const bool minutes = source == HopFigures::Source::MinuteRollUps;
  const qint64 bucketMs = minutes ? kMinuteMs : kHourMs;
  const char* table = minutes ? "rollup_minute" : "rollup_hour";
  const char* column = minutes ? "minute" : "hour";
  const QByteArray sql = QByteArray("SELECT " HISTORY_ROLLUP_COLUMNS " FROM ") + table +
                         " WHERE recording=?1 AND hop=?2 AND " + column + ">=?3 AND " + column +
                         "<?4 ORDER BY " + column;
  sqlite::Statement s(db_, sql.constData());
  // The buckets that start within the period.
  for (int hop : hopsIn(table, recording)) {
    s.bind(1, recording);
    s.bind(2, hop);
    s.bind(3, ceilDiv(fromMs, bucketMs));
    s.bind(4, ceilDiv(toMs, bucketMs));
    // A hop with no bucket in the period gets no entry, rather than an empty RollUp.
    bool any = false;
    RollUp merged;
    while (s.step() == SQLITE_ROW) {
      merged.merge(readRollUp(s, 0));
      any = true;
    }
    s.reset();
    if (any) hops[hop] = std::move(merged);
  }
  return hops;
}

namespace {
bool coveredBy(qint64 oldestMs, qint64 t) {
  // Probes kept from oldestMs cover t when the oldest kept minute begins no later than t's minute.
  // Example: 120 000 covers t = 150 000 but not t = 119 999, whose minute starts at 60 000; -1
  // covers nothing.
  return oldestMs >= 0 && oldestMs <= floorDiv(t, kMinuteMs) * kMinuteMs;
}
}  // namespace

bool HistoryReader::fromProbes(qint64 recording, qint64 fromMs, qint64 toMs) const {
  const auto rec = this->recording(recording);
  // Beyond the exact span the probes are never read alone, even where kept. Coverage is judged
  // from the recording's start when the period begins earlier.
  if (!rec || toMs <= fromMs || toMs - fromMs > exactSpanMs_) return false;
  return coveredBy(oldestMs(HopFigures::Source::Probes, recording),
                   std::max(fromMs, rec->start.startMs));
}

std::vector<HopFigures> HistoryReader::hopFigures(qint64 recording, qint64 fromMs,
                                                  qint64 toMs) const {
  using Source = HopFigures::Source;
  const auto rec = this->recording(recording);
  if (!rec || toMs <= fromMs) return {};
  if (fromProbes(recording, fromMs, toMs))
    return hopFiguresFrom(Source::Probes, recording, fromMs, toMs);
  const qint64 oldestProbe = oldestMs(Source::Probes, recording);
  const qint64 oldestMinute = oldestMs(Source::MinuteRollUps, recording);

  // Edges and middle, in time order, each from the finest data kept there.
  const qint64 m0 = std::min(toMs, ceilDiv(fromMs, kMinuteMs) * kMinuteMs);
  // m0, just above, is the first whole minute at or after fromMs and m1 the last at or before
  // toMs; h0 and h1 are the whole hours within [m0, m1], each clamped so the pieces never overlap
  // or run backwards. Example: 30 000 to 7 820 000 gives m0 60 000, h0 3 600 000, h1 7 200 000, m1
  // 7 800 000. A period within one minute, 10 000 to 50 000, leaves only the first piece
  // non-empty.
  const qint64 m1 = std::max(m0, floorDiv(toMs, kMinuteMs) * kMinuteMs);
  const qint64 h0 = std::min(m1, ceilDiv(m0, kHourMs) * kHourMs);
  const qint64 h1 = std::max(h0, floorDiv(m1, kHourMs) * kHourMs);
  struct Piece {
    qint64 from, to;
    Source finest;
  };
  const Piece pieces[] = {{fromMs, m0, Source::Probes},
                          {m0, h0, Source::MinuteRollUps},
                          {h0, h1, Source::HourRollUps},
                          {h1, m1, Source::MinuteRollUps},
                          {m1, toMs, Source::Probes}};
  std::map<int, RollUp> hops;
  Source coarsest = Source::Probes;
  for (const Piece& piece : pieces) {
    if (piece.to <= piece.from) continue;
    const qint64 start = std::max(piece.from, rec->start.startMs);
    Source source = piece.finest;
    // Falls back one tier at a time: a probe piece not covered by probes tries minute roll-ups,
    // and minute roll-ups not kept from the piece's start give way to hour roll-ups; rollUps()
    // then takes only buckets starting inside the piece.
    if (source == Source::Probes && !coveredBy(oldestProbe, start)) source = Source::MinuteRollUps;
    if (source == Source::MinuteRollUps && !coveredBy(oldestMinute, start))
      source = Source::HourRollUps;
    for (const auto& [hop, rollUp] : rollUps(source, recording, piece.from, piece.to)) {
      hops[hop].merge(rollUp);
      // Only sources that added probes set the reported source, taken as the largest Source value
      // among them.
      if (rollUp.sent + rollUp.unsettled > 0) coarsest = std::max(coarsest, source);
    }
  }
  std::vector<HopFigures> table;
  for (const auto& [hop, rollUp] : hops) {
    HopFigures f = figuresOf(rollUp);
    f.hop = hop;
    f.source = coarsest;
    table.push_back(std::move(f));
  }
  return table;
}

std::vector<HopFigures> HistoryReader::hopFiguresFrom(HopFigures::Source source, qint64 recording,
                                                      qint64 fromMs, qint64 toMs) const {
  std::vector<HopFigures> table;
  if (source == HopFigures::Source::Probes) {
    // Per hop, the roll-up and every answered round trip, so exact percentiles can be taken
    // alongside the figures.
    std::map<int, std::pair<RollUp, std::vector<qint64>>> hops;
    for (const StoredProbe& p : probes(recording, fromMs, toMs)) {
      auto& [rollUp, rtts] = hops[p.hop];
      rollUp.add(p.kind, p.rttUs, p.node);
      if (isSettled(p.kind) && p.kind != ProbeKind::Lost && p.rttUs >= 0) rtts.push_back(p.rttUs);
    }
    for (auto& [hop, entry] : hops) {
      auto& [rollUp, rtts] = entry;
      HopFigures f = figuresOf(rollUp);
      f.hop = hop;
      f.source = source;
      // With no answered probe, the percentiles stay as figuresOf() left them and exactPercentiles
      // is not set.
      if (!rtts.empty()) {
        std::sort(rtts.begin(), rtts.end());
        f.p50Us = nearestRank(rtts, 0.50);
        f.p90Us = nearestRank(rtts, 0.90);
        f.p99Us = nearestRank(rtts, 0.99);
        f.exactPercentiles = true;
      }
      table.push_back(std::move(f));
    }
    return table;
  }
  // Other sources give figures from the merged buckets that start in the period, without exact
  // percentiles.
  for (const auto& [hop, rollUp] : rollUps(source, recording, fromMs, toMs)) {
    HopFigures f = figuresOf(rollUp);
    f.hop = hop;
    f.source = source;
    table.push_back(std::move(f));
  }
  return table;
}

}  // namespace history
