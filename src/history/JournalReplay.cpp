/*
 * Replays each dead process's journal into the history file: decoded events of recordings the file
 * holds as unended go through a replaying WriterState in one batch, with every roll-up written. A
 * journal is removed once written, or when nothing in it was kept.
 */
#include "history/JournalReplay.h"

#include <sqlite3.h>

#include <map>
#include <vector>

#include "history/LiveJournal.h"
#include "history/Sqlite.h"
#include "history/WriterEvent.h"
#include "history/WriterState.h"

namespace history {

ReplayResult replayOrphanJournals(sqlite3* db, const QString& dbPath) {
  ReplayResult result;
  sqlite::Statement unended(db, "SELECT end_ms IS NULL FROM recording WHERE id=?1");
  for (const auto& orphan : LiveJournal::orphans(dbPath)) {
    std::vector<WriterEvent> batch;
    std::map<qint64, bool> open;  // recording -> in the file, not ended
    for (const QByteArray& payload : LiveJournal::readEvents(orphan->read())) {
      WriterEvent e;
      if (!decodeEvent(payload, &e)) continue;
      // Looked up once per recording and journal; a recording absent from the file gives no row,
      // so all its events are dropped.
      auto [it, added] = open.try_emplace(e.recording, false);
      if (added) {
        unended.bind(1, e.recording);
        it->second = unended.step() == SQLITE_ROW && unended.integer(0) != 0;
        unended.reset();
      }
      if (it->second) batch.push_back(std::move(e));
    }
    const int events = int(batch.size());
    if (!batch.empty()) {
      WriterState state(db);
      state.setReplaying(true);
      QString error;
      if (!state.statementsValid() || !state.write(batch, true, &error)) {
        // Kept for the next open.
        result.ok = false;
        result.error = error.isEmpty() ? sqlite::errorText(db) : error;
        // The journal stays on disk, and later orphans are still tried.
        continue;
      }
    }
    orphan->remove();
    ++result.journals;
    result.events += events;
  }
  return result;
}

void dropOrphanJournals(const QString& dbPath) {
  for (const auto& orphan : LiveJournal::orphans(dbPath)) orphan->remove();
}

}  // namespace history
