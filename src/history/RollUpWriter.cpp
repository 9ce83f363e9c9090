/*
 * Holds three prepared statements on one connection. One stores a minute's roll-up; putHour reads
 * an hour's stored minutes back, merges them and stores the result. Both writes replace any row
 * with the same key, so writing a minute or hour again gives the same rows.
 */
#include "history/RollUpWriter.h"

#include <sqlite3.h>

#include "history/RollUpRow.h"

namespace history {

namespace {
constexpr qint64 kMinutesPerHour = 60;
}

RollUpWriter::RollUpWriter(sqlite3* db)
    : putMinute_(
          db,
          "INSERT OR REPLACE INTO rollup_minute (recording, hop, minute, " HISTORY_ROLLUP_COLUMNS
          ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17)"),
      getMinutes_(db,
                  "SELECT " HISTORY_ROLLUP_COLUMNS
                  " FROM rollup_minute WHERE recording=?1 AND hop=?2 AND minute>=?3 AND minute<?4"
                  " ORDER BY minute"),
      putHour_(db,
               "INSERT OR REPLACE INTO rollup_hour (recording, hop, hour, " HISTORY_ROLLUP_COLUMNS
               ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, "
               "?17)") {}

bool RollUpWriter::isValid() const {
  return putMinute_.isValid() && getMinutes_.isValid() && putHour_.isValid();
}

bool RollUpWriter::putMinute(qint64 recording, int hop, qint64 minute, const RollUp& rollUp) {
  putMinute_.bind(1, recording);
  putMinute_.bind(2, hop);
  putMinute_.bind(3, minute);
  bindRollUp(putMinute_, 4, rollUp);
  return putMinute_.run();
}

bool RollUpWriter::putHour(qint64 recording, int hop, qint64 hour) {
  RollUp merged;
  getMinutes_.bind(1, recording);
  getMinutes_.bind(2, hop);
  // Hour 5 covers minutes 300 through 359. The half-open range and ORDER BY minute feed merge in
  // time order, which its jitter bridging needs.
  getMinutes_.bind(3, hour * kMinutesPerHour);
  getMinutes_.bind(4, (hour + 1) * kMinutesPerHour);
  int rc = SQLITE_ROW;
  while ((rc = getMinutes_.step()) == SQLITE_ROW) merged.merge(readRollUp(getMinutes_, 0));
  getMinutes_.reset();
  if (rc != SQLITE_DONE) return false;
  putHour_.bind(1, recording);
  putHour_.bind(2, hop);
  putHour_.bind(3, hour);
  bindRollUp(putHour_, 4, merged);
  return putHour_.run();
}

}  // namespace history
