/*
 * Turns writer events into per-minute probe rows in the history database. Between batches it keeps
 * the recent rows, the minute of each probe in flight and the node numbers in memory. write first
 * applies a batch: a send goes into the row of its minute, and a settle updates the probe with the
 * same cycle. When anything is pending, writeDirty stores nodes, refusals, changed rows, minute
 * and hour roll-ups, and the queued name and end updates, all in one immediate transaction. evict
 * runs only after a commit, so a failed transaction leaves all of it for the next call.
 */
#include "history/WriterState.h"

#include <sqlite3.h>

#include <set>

namespace history {

namespace {

constexpr qint64 kMinuteMs = 60'000;
constexpr qint64 kHourMs = 3'600'000;
// A minute's row stays in memory this long after the latest send (minutes),
// so that late settles rewrite it without reading it back.
constexpr qint64 kRowsKeptMinutes = 3;
// How many minutes behind the latest send a probe that was never settled keeps its in-flight
// entry. One more than this is how many of a hop's newest rows a replayed settle searches.
constexpr qint64 kForgetPendingMinutes = 60;

// Rounding down and up for any a (b > 0), without overflow at the extremes.
qint64 floorDiv(qint64 a, qint64 b) { return a / b - (a % b != 0 && a < 0 ? 1 : 0); }

}  // namespace

// INSERT OR IGNORE on node makes rewriting an index the file already holds a no-op, while a probe
// row is always replaced whole with the latest blob.
WriterState::WriterState(sqlite3* db)
    : db_(db),
      putProbes_(db,
                 "INSERT OR REPLACE INTO probe_minute (recording, hop, minute, probes)"
                 " VALUES (?1, ?2, ?3, ?4)"),
      getProbes_(db, "SELECT probes FROM probe_minute WHERE recording=?1 AND hop=?2 AND minute=?3"),
      recentProbes_(db,
                    "SELECT minute, probes FROM probe_minute WHERE recording=?1 AND hop=?2"
                    " ORDER BY minute DESC LIMIT ?3"),
      rollUps_(db),
      putNode_(db, "INSERT OR IGNORE INTO node (recording, idx, address) VALUES (?1, ?2, ?3)"),
      getNodes_(db, "SELECT idx, address FROM node WHERE recording=?1"),
      nameNode_(db, "UPDATE node SET name=?3 WHERE recording=?1 AND address=?2"),
      refuseNode_(db, "UPDATE node SET refusal=?3 WHERE recording=?1 AND idx=?2"),
      endRecording_(db, "UPDATE recording SET end_ms=?2, how_ended=?3 WHERE id=?1") {}

WriterState::Row& WriterState::row(const Key& key) {
  auto it = rows_.find(key);
  if (it != rows_.end()) return it->second;
  // rows_[key] adds an empty, clean row. When the file has no row for the key it stays empty, and
  // the first send fills it.
  Row& r = rows_[key];
  // A row already in the file (an earlier batch, since evicted): carry on
  // from what it holds.
  getProbes_.bind(1, std::get<0>(key));
  getProbes_.bind(2, std::get<1>(key));
  getProbes_.bind(3, std::get<2>(key));
  if (getProbes_.step() == SQLITE_ROW) unpackProbes(getProbes_.blob(0), &r.probes);
  // The reset lets the statement be bound and stepped again on the next miss.
  getProbes_.reset();
  return r;
}

std::optional<qint64> WriterState::sentMinuteInFile(qint64 recording, int hop, qint64 cycle) {
  recentProbes_.bind(1, recording);
  recentProbes_.bind(2, hop);
  // The limit counts rows, not minutes: it takes this hop's 61 newest rows, newest first, whatever
  // gaps lie between them.
  recentProbes_.bind(3, kForgetPendingMinutes + 1);
  std::optional<qint64> found;
  std::vector<PackedProbe> probes;
  // The loop stops at the first, newest row that holds the cycle, and skips a row whose blob does
  // not unpack.
  while (!found && recentProbes_.step() == SQLITE_ROW) {
    if (!unpackProbes(recentProbes_.blob(1), &probes)) continue;
    for (const PackedProbe& p : probes)
      if (p.cycle == cycle) found = recentProbes_.integer(0);
  }
  recentProbes_.reset();
  return found;
}

int WriterState::nodeIndex(qint64 recording, const QString& address) {
  // The first lookup for a recording loads all its node rows. saved becomes one past the highest
  // index found, so indices 0 to 4 give 5, and it stays 0 when the recording has none.
  auto [it, added] = nodes_.try_emplace(recording);
  NodeTable& table = it->second;
  if (added) {
    getNodes_.bind(1, recording);
    while (getNodes_.step() == SQLITE_ROW) {
      table.index.insert(getNodes_.text(1), int(getNodes_.integer(0)));
      table.saved = std::max(table.saved, int(getNodes_.integer(0)) + 1);
    }
    getNodes_.reset();
  }
  const auto found = table.index.find(address);
  if (found != table.index.end()) return found.value();
  // New addresses are numbered after those already queued: with saved 5 and two unsaved, the next
  // one gets 7. The number goes into probes at once, but the node row is only written by the next
  // writeDirty.
  const int index = table.saved + int(table.unsaved.size());
  table.index.insert(address, index);
  table.unsaved.push_back(address);
  return index;
}

void WriterState::apply(const WriterEvent& e) {
  using Type = WriterEvent::Type;
  switch (e.type) {
    case Type::Sent: {
      // floorDiv puts times before the epoch in the right minute: ms -1 gives minute -1, and ms
      // 125300 gives minute 2 with an offset of 5300.
      const qint64 minute = floorDiv(e.ms, kMinuteMs);
      Row& r = row({e.recording, e.hop, minute});
      // A replayed journal may hold sends a transaction already wrote.
      // Sends come in cycle order: only the row's tail can hold it.
      bool known = false;
      for (auto p = r.probes.rbegin(); p != r.probes.rend() && p->cycle >= e.cycle && !known; ++p)
        known = p->cycle == e.cycle;
      if (!known) {
        PackedProbe p;
        p.cycle = e.cycle;
        p.offsetMs = qint32(e.ms - minute * kMinuteMs);
        r.probes.push_back(p);
        r.dirty = true;
      }
      // This is set even for a send the row already held, so that a replayed settle of it still
      // finds its minute.
      inFlight_[{e.recording, e.hop, e.cycle}] = minute;
      latestSentMs_ = std::max(latestSentMs_, e.ms);
      break;
    }
    case Type::Settled: {
      auto it = inFlight_.find({e.recording, e.hop, e.cycle});
      // Outside replay, a settle with no in-flight entry is dropped. In replay the send may
      // already be in the file from an earlier transaction, so its minute is looked up there.
      if (it == inFlight_.end() && replaying_) {
        if (const auto minute = sentMinuteInFile(e.recording, e.hop, e.cycle))
          it = inFlight_.emplace(Key{e.recording, e.hop, e.cycle}, *minute).first;
      }
      if (it == inFlight_.end()) break;  // never sent through this writer
      // row reads the minute back from the file if evict dropped it after the send.
      Row& r = row({e.recording, e.hop, it->second});
      for (auto p = r.probes.rbegin(); p != r.probes.rend(); ++p) {
        if (p->cycle != e.cycle) continue;
        p->kind = e.kind;
        // A lost probe gets rtt -1 whatever rttUs holds, and an empty text means no answering
        // node, stored as -1.
        p->rttUs = e.kind == ProbeKind::Lost ? -1 : e.rttUs;
        p->node = e.text.isEmpty() ? -1 : nodeIndex(e.recording, e.text);
        // Only the latest reason for each node is kept until the next write.
        if (p->node >= 0 && !e.text2.isEmpty()) refusals_[{e.recording, p->node}] = e.text2;
        r.dirty = true;
        break;
      }
      // The entry goes even when no probe in the row had this cycle, so each cycle settles at most
      // once.
      inFlight_.erase(it);
      break;
    }
    case Type::NodeName:
      nodeIndex(e.recording, e.text);  // the node row must exist before its name
      later_.push_back(e);
      break;
    case Type::End:
      later_.push_back(e);
      // This flag survives until evict, so it still forces every roll-up on a retry after a failed
      // write.
      ending_ = true;
      break;
  }
}

bool WriterState::hasWork() const {
  // An owed roll-up counts as work, so a minute left waiting is written by a later call even when
  // its batch is empty.
  if (!later_.empty() || !refusals_.empty()) return true;
  for (const auto& [id, table] : nodes_)
    if (!table.unsaved.empty()) return true;
  for (const auto& [key, r] : rows_)
    if (r.dirty || r.rollUpOwed) return true;
  return false;
}

bool WriterState::writeDirty(bool allRollUps) {
  // Nodes are written first because the refusal and name updates below find node rows by index or
  // address.
  for (auto& [id, table] : nodes_) {
    for (size_t i = 0; i < table.unsaved.size(); ++i) {
      putNode_.bind(1, id);
      putNode_.bind(2, table.saved + qint64(i));
      putNode_.bind(3, table.unsaved[i]);
      if (!putNode_.run()) return false;
    }
  }
  for (const auto& [node, reason] : refusals_) {
    refuseNode_.bind(1, node.first);
    refuseNode_.bind(2, qint64(node.second));
    refuseNode_.bind(3, reason);
    if (!refuseNode_.run()) return false;
  }
  std::set<Key> hours;
  for (auto& [key, r] : rows_) {
    const auto [recording, hop, minute] = key;
    if (r.dirty) {
      putProbes_.bind(1, recording);
      putProbes_.bind(2, hop);
      putProbes_.bind(3, minute);
      putProbes_.bindBlob(4, packProbes(r.probes));
      if (!putProbes_.run()) return false;
    }
    // Probes are written whenever the row is dirty, but the roll-up only when rollUpNow allows it.
    // A row changed in this batch waits unless allRollUps is set: dirty with all false gives
    // false, and evict then marks the row owed.
    if (!r.rollUpNow(allRollUps)) continue;
    RollUp rollUp;
    for (const PackedProbe& p : r.probes) rollUp.add(p.kind, p.rttUs, p.node);
    if (!rollUps_.putMinute(recording, hop, minute, rollUp)) return false;
    // The set takes each touched hour once; minute 125 gives 7500000 / 3600000, which is hour 2.
    hours.insert({recording, hop, floorDiv(minute * kMinuteMs, kHourMs)});
  }
  // An hour is the merge of its minutes, in order.
  for (const auto& [recording, hop, hour] : hours)
    if (!rollUps_.putHour(recording, hop, hour)) return false;
  for (const WriterEvent& e : later_) {
    // later_ keeps arrival order, so a node named twice ends with the last name. End binds the end
    // time and how it ended, while NodeName binds the address, then the name.
    sqlite::Statement& s = e.type == WriterEvent::Type::End ? endRecording_ : nameNode_;
    s.bind(1, e.recording);
    if (e.type == WriterEvent::Type::End) {
      s.bind(2, e.ms);
      s.bind(3, e.text);
    } else {
      s.bind(2, e.text);
      s.bind(3, e.text2);
    }
    if (!s.run()) return false;
  }
  return true;
}

void WriterState::evict(bool allRollUps) {
  for (auto& [id, table] : nodes_) {
    // This runs only after a commit, so every queued node is now in the file and joins the saved
    // range.
    table.saved += int(table.unsaved.size());
    table.unsaved.clear();
  }
  for (auto& [key, r] : rows_) {
    // A row that changed but had its roll-up deferred becomes owed, and a row whose roll-up was
    // just written clears the flag.
    r.rollUpOwed = (r.dirty || r.rollUpOwed) && !r.rollUpNow(allRollUps);
    r.dirty = false;
  }
  later_.clear();
  refusals_.clear();
  ending_ = false;
  // A row whose roll-ups are still owed stays until they are written.
  const qint64 oldest = floorDiv(latestSentMs_, kMinuteMs) - kRowsKeptMinutes;
  std::erase_if(rows_, [&](const auto& kv) {
    return std::get<2>(kv.first) < oldest && !kv.second.rollUpOwed;
  });
  // A probe never settled (its outcome never reported) stays pending in the
  // file; after an hour nobody will settle it, so its entry goes.
  const qint64 forgotten = floorDiv(latestSentMs_, kMinuteMs) - kForgetPendingMinutes;
  // With the latest send in minute 100, entries for probes sent before minute 40 are dropped.
  std::erase_if(inFlight_, [&](const auto& kv) { return kv.second < forgotten; });
}

bool WriterState::write(std::vector<WriterEvent>& batch, bool allRollUps, QString* error) {
  for (const WriterEvent& e : batch) apply(e);
  batch.clear();
  allRollUps = allRollUps || ending_;
  if (!hasWork()) return true;  // an idle second costs no transaction
  // IMMEDIATE takes SQLite's write lock at the start, so a busy database fails here before
  // anything is written.
  if (!sqlite::exec(db_, "BEGIN IMMEDIATE", error)) return false;
  // The batch has already been applied and cleared. On failure its effects stay in memory, still
  // dirty, for the next call to write.
  if (!writeDirty(allRollUps)) {
    *error = sqlite::errorText(db_);
    sqlite::exec(db_, "ROLLBACK");
    return false;
  }
  if (!sqlite::exec(db_, "COMMIT", error)) {
    sqlite::exec(db_, "ROLLBACK");
    return false;
  }
  // Evicting only after the commit keeps the dirty flags and unsaved nodes whenever the commit
  // fails.
  evict(allRollUps);
  return true;
}

}  // namespace history
