#include "history/HistoryDelete.h"

#include <sqlite3.h>

#include "history/Sqlite.h"

namespace history {

bool deleteRecording(sqlite3* db, qint64 recording, QString* error) {
  // IMMEDIATE: a recording process's write waits for this one (its busy
  // timeout) instead of failing half-way through ours.
  if (!sqlite::exec(db, "BEGIN IMMEDIATE", error)) return false;
  for (const char* sql :
       {"DELETE FROM probe_minute WHERE recording=?1",
        "DELETE FROM rollup_minute WHERE recording=?1",
        "DELETE FROM rollup_hour WHERE recording=?1", "DELETE FROM node WHERE recording=?1",
        "DELETE FROM recording WHERE id=?1"}) {
    sqlite::Statement s(db, sql);
    s.bind(1, recording);
    if (!s.isValid() || !s.run()) {
      if (error) *error = sqlite::errorText(db);
      sqlite::exec(db, "ROLLBACK");
      return false;
    }
  }
  return sqlite::exec(db, "COMMIT", error);
}

}  // namespace history
