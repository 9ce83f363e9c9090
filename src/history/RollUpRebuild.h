#pragma once

// After a crash: the roll-ups the dead writer had not written yet, rebuilt
// from the probes. The writer writes a minute's roll-ups only once a
// transaction no longer touches the minute (and on flush and at a
// recording's end), so a killed process leaves the minutes of its last
// transaction without their roll-ups, or with stale ones. A recording
// without an end (its process died, or another process is still writing
// it) gets the minutes of its last hour of probes compared with their
// roll-ups; each one missing or different is rewritten, and its hour with
// it. Run by HistoryDatabase::open whenever the file opens for reading and
// writing, in one transaction; another process's live recording is only
// brought up to date with its own probes.

#include <QString>

struct sqlite3;

namespace history {

struct RebuildResult {
  bool ok = true;
  QString error;
  int minutes = 0;  // minute roll-ups rewritten
};

RebuildResult rebuildStaleRollUps(sqlite3* db);

}  // namespace history
