/*
 * Enforces the retention settings in one IMMEDIATE transaction. It first deletes, per tier and per
 * recording, the buckets wholly older than that tier's kept period. Then, while the data bytes
 * exceed the size bound, it finds the oldest bucket across all tiers and recordings and deletes
 * the hour of that tier starting there. Last, it drops recordings with no data left and the nodes
 * of recordings gone. After the commit it runs incremental_vacuum, and the result holds the bytes
 * before and after and the rows deleted.
 */
#include "history/HistoryRetention.h"

#include <sqlite3.h>

#include <array>
#include <vector>

#include "history/Sqlite.h"

namespace history {

namespace {

constexpr qint64 kMinuteMs = 60'000;
constexpr qint64 kHourMs = 3'600'000;

// A bucketed table and the length of its bucket.
struct Tier {
  const char* table;
  const char* timeColumn;
  qint64 bucketMs;
};
// Ordered finest first, matching the keep array below; the size loop keeps the first tier found at
// equal age, so probes go before roll-ups.
constexpr std::array<Tier, 3> kTiers{{{"probe_minute", "minute", kMinuteMs},
                                      {"rollup_minute", "minute", kMinuteMs},
                                      {"rollup_hour", "hour", kHourMs}}};

std::vector<qint64> recordingIds(sqlite3* db) {
  std::vector<qint64> ids;
  sqlite::Statement s(db, "SELECT id FROM recording ORDER BY id");
  while (s.step() == SQLITE_ROW) ids.push_back(s.integer(0));
  return ids;
}

QByteArray sql(const char* pattern, const Tier& t) {
  return QByteArray(pattern).replace("$T", t.table).replace("$C", t.timeColumn);
}

}  // namespace

qint64 historyDataBytes(sqlite3* db) {
  const qint64 pages = sqlite::queryInt(db, "PRAGMA page_count", 0);
  const qint64 free = sqlite::queryInt(db, "PRAGMA freelist_count", 0);
  return (pages - free) * sqlite::queryInt(db, "PRAGMA page_size", 0);
}

RetentionResult applyRetention(sqlite3* db, const RetentionSettings& settings, qint64 nowMs) {
  RetentionResult result;
  result.bytesBefore = historyDataBytes(db);
  if (!sqlite::exec(db, "BEGIN IMMEDIATE", &result.error)) {
    result.ok = false;
    return result;
  }
  const std::vector<qint64> ids = recordingIds(db);
  const std::array<qint64, 3> keep{settings.probesMs, settings.minuteRollUpsMs,
                                   settings.hourRollUpsMs};

  // Per recording, so that each delete walks the key instead of the table.
  for (size_t t = 0; t < kTiers.size(); ++t) {
    const Tier& tier = kTiers[t];
    sqlite::Statement del(db, sql("DELETE FROM $T WHERE recording=?1 AND hop>=0 AND $C<?2", tier));
    // A bucket goes once all of it is older than the period kept.
    const qint64 cutoff = (nowMs - keep[t]) / tier.bucketMs;
    // Example: if nowMs minus the period kept is 150 000, the cutoff is 2, so minutes 0 and 1 go,
    // while minute 2, which ends at 180 000, stays.
    for (qint64 id : ids) {
      del.bind(1, id);
      del.bind(2, cutoff);
      del.run();
      result.rowsDeleted += sqlite3_changes(db);
    }
  }

  // The size bound: the oldest hour of data goes, finest tier first.
  std::array<sqlite::Statement, 3> oldest, trim;
  for (size_t t = 0; t < kTiers.size(); ++t) {
    oldest[t] = sqlite::Statement(db, sql("SELECT min($C) FROM $T WHERE recording=?1", kTiers[t]));
    trim[t] = sqlite::Statement(
        db, sql("DELETE FROM $T WHERE recording=?1 AND hop>=0 AND $C<?2", kTiers[t]));
  }
  while (historyDataBytes(db) > settings.sizeBoundBytes) {
    qint64 bestMs = 0;
    int bestTier = -1;
    qint64 bestId = 0;
    for (size_t t = 0; t < kTiers.size(); ++t) {
      for (qint64 id : ids) {
        oldest[t].bind(1, id);
        if (oldest[t].step() == SQLITE_ROW && !oldest[t].isNull(0)) {
          const qint64 ms = oldest[t].integer(0) * kTiers[t].bucketMs;
          if (bestTier < 0 || ms < bestMs) {
            bestMs = ms;
            bestTier = int(t);
            bestId = id;
          }
        }
        oldest[t].reset();
      }
    }
    if (bestTier < 0) break;  // nothing left to trim: the rest is the schema
    const Tier& tier = kTiers[bestTier];
    trim[bestTier].bind(1, bestId);
    // Deletes the hour starting at the oldest bucket. Example: an oldest minute of 100 (6 000 000
    // ms) deletes minutes 100 to 159; in the hour tier it deletes exactly one bucket.
    trim[bestTier].bind(2, (bestMs + kHourMs) / tier.bucketMs);
    trim[bestTier].run();
    result.rowsDeleted += sqlite3_changes(db);
  }

  // Recordings with nothing left, unless still running (or their process
  // died before the hour roll-ups' period ran out).
  sqlite::Statement gone(db,
                         "DELETE FROM recording WHERE (end_ms IS NOT NULL OR start_ms < ?1)"
                         " AND NOT EXISTS (SELECT 1 FROM probe_minute p WHERE p.recording=id)"
                         " AND NOT EXISTS (SELECT 1 FROM rollup_minute m WHERE m.recording=id)"
                         " AND NOT EXISTS (SELECT 1 FROM rollup_hour h WHERE h.recording=id)");
  gone.bind(1, nowMs - settings.hourRollUpsMs);
  gone.run();
  sqlite::exec(db, "DELETE FROM node WHERE recording NOT IN (SELECT id FROM recording)");

  if (!sqlite::exec(db, "COMMIT", &result.error)) {
    sqlite::exec(db, "ROLLBACK");
    result.ok = false;
    return result;
  }
  // Run after the commit; SQLite returns free pages to the file system here only when the file
  // uses incremental auto-vacuum.
  sqlite::exec(db, "PRAGMA incremental_vacuum");
  result.bytesAfter = historyDataBytes(db);
  return result;
}

}  // namespace history
