#pragma once

// How long each kind of history is kept, and the pass that enforces it.
//
// Each tier is kept for its own period; past it, the rows go. Then, while
// the data in the file is above the size bound, the oldest hour of whatever
// is oldest goes (at equal age the finest data first: probes, then minute
// roll-ups, then hour roll-ups), so a bound that is too small shortens the
// history from its far end and never punches holes in recent data. Freed
// pages are handed back to the file system. A recording with no data left
// goes too, unless it is still running.
//
// apply() runs in one transaction on the connection it is given; the
// writer calls it once an hour of recorded time.

#include <QString>
#include <QtGlobal>

struct sqlite3;

namespace history {

struct RetentionSettings {
  qint64 probesMs = 7LL * 24 * 3600 * 1000;
  qint64 minuteRollUpsMs = 30LL * 24 * 3600 * 1000;
  qint64 hourRollUpsMs = 365LL * 24 * 3600 * 1000;
  qint64 sizeBoundBytes = 1LL << 30;
  bool operator==(const RetentionSettings&) const = default;
};

struct RetentionResult {
  bool ok = true;
  QString error;
  qint64 bytesBefore = 0;
  qint64 bytesAfter = 0;
  qint64 rowsDeleted = 0;
};

// The bytes the file's pages hold, free pages left out.
qint64 historyDataBytes(sqlite3* db);

RetentionResult applyRetention(sqlite3* db, const RetentionSettings& settings, qint64 nowMs);

}  // namespace history
