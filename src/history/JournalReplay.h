#pragma once

// Brings the live journals of recording processes that died into the
// history file: the events a kill caught between two transactions.
// HistoryDatabase calls it at each read-write open, before anyone reads.

#include <QString>

struct sqlite3;

namespace history {

struct ReplayResult {
  bool ok = true;
  QString error;
  int journals = 0;  // replayed and removed
  int events = 0;
};

// Events of recordings the file does not hold as unended are left out: a
// journal outliving its file (set aside as broken) must not write into a
// stranger's recording. A journal is removed once its events are in.
ReplayResult replayOrphanJournals(sqlite3* db, const QString& dbPath);

// Removes the dead processes' journals unread (their file was set aside,
// or deleted).
void dropOrphanJournals(const QString& dbPath);

}  // namespace history
