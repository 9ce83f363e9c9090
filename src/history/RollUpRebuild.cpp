/*
 * Finds recordings with no end time and recomputes the minute roll-ups of each hop's last 61
 * minutes from the packed probes. Any roll-up that is missing or differs is rewritten, then each
 * hour it falls in. rebuildStaleRollUps wraps the work in one immediate transaction. The inner
 * rebuild reuses prepared statements, reading each query to the end and resetting it before
 * writing through RollUpWriter, and any failed step aborts the whole transaction.
 */
#include "history/RollUpRebuild.h"

#include <sqlite3.h>

#include <limits>
#include <set>
#include <tuple>
#include <vector>

#include "history/ProbePack.h"
#include "history/RollUpRow.h"
#include "history/RollUpWriter.h"
#include "history/Sqlite.h"

namespace history {

namespace {

constexpr qint64 kMinutesPerHour = 60;
// A settle may come up to an hour after its send (the writer's limit), so
// a crash may leave any minute of the last hour stale.
constexpr qint64 kMinutesChecked = 61;

// Rounds toward negative infinity, so minute −1 falls in hour −1 rather than 0: floorDiv(−1, 60) =
// 0 − 1.
qint64 floorDiv(qint64 a, qint64 b) { return a / b - (a % b != 0 && a < 0 ? 1 : 0); }

bool rebuild(sqlite3* db, RebuildResult* result) {
  RollUpWriter writer(db);
  sqlite::Statement unended(db, "SELECT id FROM recording WHERE end_ms IS NULL");
  sqlite::Statement nextHop(db,
                            "SELECT hop FROM probe_minute WHERE recording=?1 AND hop>?2"
                            " ORDER BY hop LIMIT 1");
  sqlite::Statement lastMinute(
      db, "SELECT max(minute) FROM probe_minute WHERE recording=?1 AND hop=?2");
  sqlite::Statement minutes(db,
                            "SELECT p.minute, p.probes, r.sent IS NOT NULL, " HISTORY_ROLLUP_COLUMNS
                            " FROM probe_minute p LEFT JOIN rollup_minute r"
                            " ON r.recording=p.recording AND r.hop=p.hop AND r.minute=p.minute"
                            " WHERE p.recording=?1 AND p.hop=?2 AND p.minute>=?3"
                            " ORDER BY p.minute");
  if (!writer.isValid() || !unended.isValid() || !nextHop.isValid() || !lastMinute.isValid() ||
      !minutes.isValid())
    return false;
  // The ids are read in full and the statement reset before any row is written.
  std::vector<qint64> recordings;
  while (unended.step() == SQLITE_ROW) recordings.push_back(unended.integer(0));
  unended.reset();

  for (const qint64 recording : recordings) {
    // The hops by seeks on the key, and the recording's last minute.
    std::vector<int> hops;
    qint64 latest = std::numeric_limits<qint64>::min();
    // Each step seeks the first hop above the last one found, starting below any possible hop.
    for (qint64 after = std::numeric_limits<qint64>::min();;) {
      nextHop.bind(1, recording);
      nextHop.bind(2, after);
      const bool found = nextHop.step() == SQLITE_ROW;
      if (found) after = nextHop.integer(0);
      nextHop.reset();
      if (!found) break;
      hops.push_back(int(after));
      lastMinute.bind(1, recording);
      lastMinute.bind(2, after);
      if (lastMinute.step() == SQLITE_ROW) latest = std::max(latest, lastMinute.integer(0));
      lastMinute.reset();
    }
    std::set<std::tuple<int, qint64>> hours;
    std::vector<PackedProbe> probes;
    for (const int hop : hops) {
      minutes.bind(1, recording);
      minutes.bind(2, hop);
      // With latest minute 1000 this reads minutes 940 through 1000, 61 in all. latest is the
      // recording's, not the hop's, so every hop gets the same window.
      minutes.bind(3, latest - kMinutesChecked + 1);
      std::vector<std::pair<qint64, RollUp>> stale;
      int rc = SQLITE_ROW;
      while ((rc = minutes.step()) == SQLITE_ROW) {
        if (!unpackProbes(minutes.blob(1), &probes)) continue;  // damaged: left as it is
        RollUp fromProbes;
        for (const PackedProbe& p : probes) fromProbes.add(p.kind, p.rttUs, p.node);
        // Column 2 tells whether the left join found a roll-up row. A stored roll-up equal to the
        // recomputed one is left alone.
        if (minutes.integer(2) != 0 && readRollUp(minutes, 3) == fromProbes) continue;
        stale.emplace_back(minutes.integer(0), std::move(fromProbes));
      }
      minutes.reset();
      if (rc != SQLITE_DONE) return false;
      for (const auto& [minute, rollUp] : stale) {
        if (!writer.putMinute(recording, hop, minute, rollUp)) return false;
        // The set keeps each hop and hour once, so every hour is merged only after all of its
        // minutes are rewritten.
        hours.emplace(hop, floorDiv(minute, kMinutesPerHour));
        ++result->minutes;
      }
    }
    for (const auto& [hop, hour] : hours)
      if (!writer.putHour(recording, hop, hour)) return false;
  }
  return true;
}

}  // namespace

RebuildResult rebuildStaleRollUps(sqlite3* db) {
  RebuildResult result;
  QString error;
  if (!sqlite::exec(db, "BEGIN IMMEDIATE", &error)) return {false, error, 0};
  if (!rebuild(db, &result)) {
    result = {false, sqlite::errorText(db), 0};
    sqlite::exec(db, "ROLLBACK");
    return result;
  }
  if (!sqlite::exec(db, "COMMIT", &error)) {
    sqlite::exec(db, "ROLLBACK");
    return {false, error, 0};
  }
  return result;
}

}  // namespace history
