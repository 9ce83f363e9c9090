#include "history/HistoryReader.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "history/ProbePack.h"
#include "history/RollUpRow.h"
#include "history/Sqlite.h"

namespace history {

namespace {

constexpr qint64 kMinuteMs = 60'000;
constexpr qint64 kHourMs = 3'600'000;

qint64 floorDiv(qint64 a, qint64 b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
qint64 ceilDiv(qint64 a, qint64 b) { return -floorDiv(-a, b); }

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

constexpr const char* kRecordingColumns =
    "SELECT id, target, name, address, transport, port, settings, start_ms, end_ms, how_ended"
    " FROM recording";

// The exact q-quantile of sorted values, nearest rank.
double nearestRank(const std::vector<qint64>& sorted, double q) {
  const auto n = qint64(sorted.size());
  const qint64 rank = std::clamp<qint64>(qint64(std::ceil(q * double(n))), 1, n);
  return double(sorted[size_t(rank - 1)]);
}

}  // namespace

std::vector<Recording> HistoryReader::recordings() const {
  std::vector<Recording> list;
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
  return s.step() == SQLITE_ROW ? s.text(0) : QString();
}

std::vector<StoredProbe> HistoryReader::probes(qint64 recording, qint64 fromMs, qint64 toMs) const {
  std::vector<StoredProbe> list;
  sqlite::Statement s(db_,
                      "SELECT hop, minute, probes FROM probe_minute WHERE recording=?1"
                      " AND minute>=?2 AND minute<?3 ORDER BY hop, minute");
  s.bind(1, recording);
  s.bind(2, floorDiv(fromMs, kMinuteMs));
  s.bind(3, ceilDiv(toMs, kMinuteMs));
  std::vector<PackedProbe> packed;
  while (s.step() == SQLITE_ROW) {
    if (!unpackProbes(s.blob(2), &packed)) continue;  // a damaged row reads as none
    const int hop = int(s.integer(0));
    const qint64 minuteMs = s.integer(1) * kMinuteMs;
    for (const PackedProbe& p : packed) {
      const qint64 sentMs = minuteMs + p.offsetMs;
      if (sentMs < fromMs || sentMs >= toMs) continue;
      list.push_back({hop, p.cycle, sentMs, p.kind, p.rttUs, p.node});
    }
  }
  return list;
}

bool HistoryReader::covers(HopFigures::Source source, qint64 recording, qint64 fromMs) const {
  const char* sql = source == HopFigures::Source::Probes
                        ? "SELECT min(minute) FROM probe_minute WHERE recording=?1"
                        : "SELECT min(minute) FROM rollup_minute WHERE recording=?1";
  sqlite::Statement s(db_, sql);
  s.bind(1, recording);
  if (s.step() != SQLITE_ROW || s.isNull(0)) return false;
  return s.integer(0) <= floorDiv(fromMs, kMinuteMs);
}

std::vector<HopFigures> HistoryReader::hopFigures(qint64 recording, qint64 fromMs,
                                                  qint64 toMs) const {
  const auto rec = this->recording(recording);
  if (!rec) return {};
  // The recording's own start bounds what any tier can be asked to cover.
  const qint64 from = std::max(fromMs, rec->start.startMs);
  for (auto source : {HopFigures::Source::Probes, HopFigures::Source::MinuteRollUps}) {
    if (covers(source, recording, from)) return hopFiguresFrom(source, recording, fromMs, toMs);
  }
  return hopFiguresFrom(HopFigures::Source::HourRollUps, recording, fromMs, toMs);
}

std::vector<HopFigures> HistoryReader::hopFiguresFrom(HopFigures::Source source, qint64 recording,
                                                      qint64 fromMs, qint64 toMs) const {
  std::vector<HopFigures> table;
  if (source == HopFigures::Source::Probes) {
    std::map<int, std::pair<RollUp, std::vector<qint64>>> hops;
    std::map<int, qint64> unsettled;
    for (const StoredProbe& p : probes(recording, fromMs, toMs)) {
      auto& [rollUp, rtts] = hops[p.hop];
      if (!isSettled(p.kind)) {
        ++unsettled[p.hop];
        continue;
      }
      rollUp.add(p.kind, p.rttUs, p.node);
      if (p.kind != ProbeKind::Lost && p.rttUs >= 0) rtts.push_back(p.rttUs);
    }
    for (auto& [hop, entry] : hops) {
      auto& [rollUp, rtts] = entry;
      HopFigures f = figuresOf(rollUp);
      f.hop = hop;
      f.unsettled = unsettled[hop];
      f.source = source;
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

  const bool minutes = source == HopFigures::Source::MinuteRollUps;
  const qint64 bucketMs = minutes ? kMinuteMs : kHourMs;
  const QByteArray sql = QByteArray("SELECT hop, " HISTORY_ROLLUP_COLUMNS " FROM ") +
                         (minutes ? "rollup_minute" : "rollup_hour") + " WHERE recording=?1 AND " +
                         (minutes ? "minute" : "hour") + ">=?2 AND " +
                         (minutes ? "minute" : "hour") + "<?3 ORDER BY hop, " +
                         (minutes ? "minute" : "hour");
  sqlite::Statement s(db_, sql.constData());
  s.bind(1, recording);
  s.bind(2, ceilDiv(fromMs, bucketMs));
  s.bind(3, ceilDiv(toMs, bucketMs));
  std::map<int, RollUp> hops;
  while (s.step() == SQLITE_ROW) hops[int(s.integer(0))].merge(readRollUp(s, 1));
  for (const auto& [hop, rollUp] : hops) {
    HopFigures f = figuresOf(rollUp);
    f.hop = hop;
    f.source = source;
    table.push_back(std::move(f));
  }
  return table;
}

}  // namespace history
