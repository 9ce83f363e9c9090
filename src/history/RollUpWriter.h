#pragma once

// Writes roll-ups: a minute's, and an hour's as the merge of its minutes in
// time order, read back from the file. The writer and the rebuild after a
// crash (RollUpRebuild) both go through here, so an hour is always made
// the same way.

#include <QtGlobal>

#include "history/RollUp.h"
#include "history/Sqlite.h"

struct sqlite3;

namespace history {

class RollUpWriter final {
 public:
  explicit RollUpWriter(sqlite3* db);

  bool isValid() const;
  // False when the statement fails (the caller's transaction is then rolled back).
  bool putMinute(qint64 recording, int hop, qint64 minute, const RollUp& rollUp);
  bool putHour(qint64 recording, int hop, qint64 hour);

 private:
  sqlite::Statement putMinute_, getMinutes_, putHour_;
};

}  // namespace history
