#pragma once

// The history file's tables (schema version 1). Times are integers: ms
// since the epoch (UTC) for recordings, minute and hour numbers since the
// epoch for buckets; round trips in µs. The bucketed tables are keyed by
// recording, hop and time without a rowid, so the key is the only index.
// docs/history.md describes each column.

namespace history {

inline constexpr const char* kSchemaSql = R"sql(
CREATE TABLE IF NOT EXISTS recording (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  target TEXT NOT NULL,
  name TEXT,
  address TEXT,
  transport TEXT NOT NULL,
  port INTEGER NOT NULL DEFAULT 0,
  settings TEXT NOT NULL DEFAULT '{}',
  start_ms INTEGER NOT NULL,
  end_ms INTEGER,
  how_ended TEXT
);
CREATE TABLE IF NOT EXISTS node (
  recording INTEGER NOT NULL,
  idx INTEGER NOT NULL,
  address TEXT NOT NULL,
  name TEXT,
  refusal TEXT,
  PRIMARY KEY (recording, idx)
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS probe_minute (
  recording INTEGER NOT NULL,
  hop INTEGER NOT NULL,
  minute INTEGER NOT NULL,
  probes BLOB NOT NULL,
  PRIMARY KEY (recording, hop, minute)
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS rollup_minute (
  recording INTEGER NOT NULL,
  hop INTEGER NOT NULL,
  minute INTEGER NOT NULL,
  sent INTEGER NOT NULL, lost INTEGER NOT NULL, errors INTEGER NOT NULL,
  answered INTEGER NOT NULL,
  min_us INTEGER, max_us INTEGER, sum_us INTEGER NOT NULL, sum_sq_us INTEGER NOT NULL,
  sum_abs_diff_us INTEGER NOT NULL, first_us INTEGER, last_us INTEGER,
  nodes BLOB, histogram BLOB, unsettled INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (recording, hop, minute)
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS rollup_hour (
  recording INTEGER NOT NULL,
  hop INTEGER NOT NULL,
  hour INTEGER NOT NULL,
  sent INTEGER NOT NULL, lost INTEGER NOT NULL, errors INTEGER NOT NULL,
  answered INTEGER NOT NULL,
  min_us INTEGER, max_us INTEGER, sum_us INTEGER NOT NULL, sum_sq_us INTEGER NOT NULL,
  sum_abs_diff_us INTEGER NOT NULL, first_us INTEGER, last_us INTEGER,
  nodes BLOB, histogram BLOB, unsettled INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (recording, hop, hour)
) WITHOUT ROWID;
)sql";

}  // namespace history
