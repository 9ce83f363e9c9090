#include "history/HistoryWriter.h"

#include <sqlite3.h>

#include <QHash>

#include <chrono>
#include <map>
#include <set>
#include <tuple>

#include "history/ProbePack.h"
#include "history/RollUp.h"
#include "history/RollUpWriter.h"
#include "history/Sqlite.h"

namespace history {

namespace {

constexpr qint64 kMinuteMs = 60'000;
constexpr qint64 kHourMs = 3'600'000;
// A minute's row stays in memory this long after the latest send (minutes),
// so that late settles rewrite it without reading it back.
constexpr qint64 kRowsKeptMinutes = 3;
constexpr qint64 kForgetPendingMinutes = 60;

// Rounding down and up for any a (b > 0), without overflow at the extremes.
qint64 floorDiv(qint64 a, qint64 b) { return a / b - (a % b != 0 && a < 0 ? 1 : 0); }

}  // namespace

struct WriterEvent {
  enum class Type { Sent, Settled, NodeName, End };
  Type type = Type::Sent;
  qint64 recording = 0;
  int hop = 0;
  qint64 cycle = 0;
  qint64 ms = 0;
  ProbeKind kind = ProbeKind::Pending;
  qint32 rttUs = -1;
  QString text;
  QString text2;
};

// What the worker keeps between batches: the recent minutes' rows, where
// each probe in flight is, the node numbers, and its prepared statements.
class WriterState {
 public:
  explicit WriterState(sqlite3* db)
      : db_(db),
        putProbes_(db,
                   "INSERT OR REPLACE INTO probe_minute (recording, hop, minute, probes)"
                   " VALUES (?1, ?2, ?3, ?4)"),
        getProbes_(db,
                   "SELECT probes FROM probe_minute WHERE recording=?1 AND hop=?2 AND minute=?3"),
        rollUps_(db),
        putNode_(db, "INSERT OR IGNORE INTO node (recording, idx, address) VALUES (?1, ?2, ?3)"),
        getNodes_(db, "SELECT idx, address FROM node WHERE recording=?1"),
        nameNode_(db, "UPDATE node SET name=?3 WHERE recording=?1 AND address=?2"),
        refuseNode_(db, "UPDATE node SET refusal=?3 WHERE recording=?1 AND idx=?2"),
        endRecording_(db, "UPDATE recording SET end_ms=?2, how_ended=?3 WHERE id=?1") {}

  bool statementsValid() const {
    return putProbes_.isValid() && getProbes_.isValid() && rollUps_.isValid() &&
           putNode_.isValid() && getNodes_.isValid() && nameNode_.isValid() &&
           refuseNode_.isValid() && endRecording_.isValid();
  }

  qint64 latestSentMs() const { return latestSentMs_; }

  // Applies a batch in memory and writes it; false (state kept dirty for the
  // next try) when the transaction fails. `allRollUps`: the roll-ups of
  // every changed minute too, the ones still changing included.
  bool write(std::vector<WriterEvent>& batch, bool allRollUps, QString* error);

 private:
  using Key = std::tuple<qint64, int, qint64>;  // recording, hop, minute or cycle
  struct Row {
    std::vector<PackedProbe> probes;
    bool dirty = false;       // probes changed since the last write
    bool rollUpOwed = false;  // probes written, their roll-ups not yet
    // A minute's roll-ups wait while transactions keep changing it (the
    // current minute, and the last one while its probes settle): written
    // once it rests, not every second.
    bool rollUpNow(bool all) const { return (dirty || rollUpOwed) && (all || !dirty); }
  };
  struct NodeTable {
    QHash<QString, int> index;
    std::vector<QString> unsaved;
    int saved = 0;  // indices below this are in the file
  };

  void apply(const WriterEvent& e);
  Row& row(const Key& key);
  int nodeIndex(qint64 recording, const QString& address);
  bool hasWork() const;
  bool writeDirty(bool allRollUps);
  void evict(bool allRollUps);

  sqlite3* db_;
  sqlite::Statement putProbes_, getProbes_;
  RollUpWriter rollUps_;
  sqlite::Statement putNode_, getNodes_, nameNode_, refuseNode_, endRecording_;
  std::map<Key, Row> rows_;
  std::map<Key, qint64> inFlight_;  // (recording, hop, cycle) -> minute
  std::map<qint64, NodeTable> nodes_;
  std::vector<WriterEvent> later_;                      // names and ends, written in order
  std::map<std::pair<qint64, int>, QString> refusals_;  // (recording, node) -> latest reason
  qint64 latestSentMs_ = 0;
  bool ending_ = false;  // a recording ends in this batch: every roll-up goes with it
};

WriterState::Row& WriterState::row(const Key& key) {
  auto it = rows_.find(key);
  if (it != rows_.end()) return it->second;
  Row& r = rows_[key];
  // A row already in the file (an earlier batch, since evicted): carry on
  // from what it holds.
  getProbes_.bind(1, std::get<0>(key));
  getProbes_.bind(2, std::get<1>(key));
  getProbes_.bind(3, std::get<2>(key));
  if (getProbes_.step() == SQLITE_ROW) unpackProbes(getProbes_.blob(0), &r.probes);
  getProbes_.reset();
  return r;
}

int WriterState::nodeIndex(qint64 recording, const QString& address) {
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
  const int index = table.saved + int(table.unsaved.size());
  table.index.insert(address, index);
  table.unsaved.push_back(address);
  return index;
}

void WriterState::apply(const WriterEvent& e) {
  using Type = WriterEvent::Type;
  switch (e.type) {
    case Type::Sent: {
      const qint64 minute = floorDiv(e.ms, kMinuteMs);
      Row& r = row({e.recording, e.hop, minute});
      PackedProbe p;
      p.cycle = e.cycle;
      p.offsetMs = qint32(e.ms - minute * kMinuteMs);
      r.probes.push_back(p);
      r.dirty = true;
      inFlight_[{e.recording, e.hop, e.cycle}] = minute;
      latestSentMs_ = std::max(latestSentMs_, e.ms);
      break;
    }
    case Type::Settled: {
      const auto it = inFlight_.find({e.recording, e.hop, e.cycle});
      if (it == inFlight_.end()) break;  // never sent through this writer
      Row& r = row({e.recording, e.hop, it->second});
      for (auto p = r.probes.rbegin(); p != r.probes.rend(); ++p) {
        if (p->cycle != e.cycle) continue;
        p->kind = e.kind;
        p->rttUs = e.kind == ProbeKind::Lost ? -1 : e.rttUs;
        p->node = e.text.isEmpty() ? -1 : nodeIndex(e.recording, e.text);
        if (p->node >= 0 && !e.text2.isEmpty()) refusals_[{e.recording, p->node}] = e.text2;
        r.dirty = true;
        break;
      }
      inFlight_.erase(it);
      break;
    }
    case Type::NodeName:
      nodeIndex(e.recording, e.text);  // the node row must exist before its name
      later_.push_back(e);
      break;
    case Type::End:
      later_.push_back(e);
      ending_ = true;
      break;
  }
}

bool WriterState::hasWork() const {
  if (!later_.empty() || !refusals_.empty()) return true;
  for (const auto& [id, table] : nodes_)
    if (!table.unsaved.empty()) return true;
  for (const auto& [key, r] : rows_)
    if (r.dirty || r.rollUpOwed) return true;
  return false;
}

bool WriterState::writeDirty(bool allRollUps) {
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
    if (!r.rollUpNow(allRollUps)) continue;
    RollUp rollUp;
    for (const PackedProbe& p : r.probes) rollUp.add(p.kind, p.rttUs, p.node);
    if (!rollUps_.putMinute(recording, hop, minute, rollUp)) return false;
    hours.insert({recording, hop, floorDiv(minute * kMinuteMs, kHourMs)});
  }
  // An hour is the merge of its minutes, in order.
  for (const auto& [recording, hop, hour] : hours)
    if (!rollUps_.putHour(recording, hop, hour)) return false;
  for (const WriterEvent& e : later_) {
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
    table.saved += int(table.unsaved.size());
    table.unsaved.clear();
  }
  for (auto& [key, r] : rows_) {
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
  std::erase_if(inFlight_, [&](const auto& kv) { return kv.second < forgotten; });
}

bool WriterState::write(std::vector<WriterEvent>& batch, bool allRollUps, QString* error) {
  for (const WriterEvent& e : batch) apply(e);
  batch.clear();
  allRollUps = allRollUps || ending_;
  if (!hasWork()) return true;  // an idle second costs no transaction
  if (!sqlite::exec(db_, "BEGIN IMMEDIATE", error)) return false;
  if (!writeDirty(allRollUps)) {
    *error = sqlite::errorText(db_);
    sqlite::exec(db_, "ROLLBACK");
    return false;
  }
  if (!sqlite::exec(db_, "COMMIT", error)) {
    sqlite::exec(db_, "ROLLBACK");
    return false;
  }
  evict(allRollUps);
  return true;
}

HistoryWriter::HistoryWriter(const QString& path, RetentionSettings retention)
    : retention_(retention) {
  db_.open(path);
  openMessage_ = db_.message();
  if (!db_.canRecord()) return;
  state_ = std::make_unique<WriterState>(db_.handle());
  if (!state_->statementsValid()) {
    openMessage_ = QStringLiteral("The history file cannot be written: %1")
                       .arg(sqlite::errorText(db_.handle()));
    state_.reset();
    return;
  }
  worker_ = std::thread([this] { run(); });
}

HistoryWriter::~HistoryWriter() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
  std::lock_guard dbLock(dbMutex_);
  state_.reset();  // its statements go before the connection
}

bool HistoryWriter::isRecording() const { return state_ != nullptr; }

QString HistoryWriter::lastError() const {
  std::lock_guard lock(mutex_);
  return lastError_;
}

void HistoryWriter::push(WriterEvent&& e) {
  if (!state_) return;
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(e));
}

qint64 HistoryWriter::begin(const RecordingStart& start) {
  if (!state_) return 0;
  std::lock_guard dbLock(dbMutex_);
  sqlite::Statement s(db_.handle(),
                      "INSERT INTO recording (target, name, address, transport, port, settings,"
                      " start_ms) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
  s.bind(1, start.target);
  s.bind(2, start.name);
  s.bind(3, start.address);
  s.bind(4, start.transport);
  s.bind(5, qint64(start.port));
  s.bind(6, start.settingsJson);
  s.bind(7, start.startMs);
  if (!s.run()) {
    std::lock_guard lock(mutex_);
    lastError_ = sqlite::errorText(db_.handle());
    return 0;
  }
  return sqlite3_last_insert_rowid(db_.handle());
}

void HistoryWriter::probeSent(qint64 recording, int hop, qint64 cycle, qint64 sentMs) {
  WriterEvent e;
  e.type = WriterEvent::Type::Sent;
  e.recording = recording;
  e.hop = hop;
  e.cycle = cycle;
  e.ms = sentMs;
  push(std::move(e));
}

void HistoryWriter::probeSettled(qint64 recording, int hop, qint64 cycle, ProbeKind kind,
                                 qint32 rttUs, const QString& node, const QString& reason) {
  WriterEvent e;
  e.type = WriterEvent::Type::Settled;
  e.recording = recording;
  e.hop = hop;
  e.cycle = cycle;
  e.kind = kind;
  e.rttUs = rttUs;
  e.text = node;
  e.text2 = reason;
  push(std::move(e));
}

void HistoryWriter::nodeName(qint64 recording, const QString& address, const QString& name) {
  WriterEvent e;
  e.type = WriterEvent::Type::NodeName;
  e.recording = recording;
  e.text = address;
  e.text2 = name;
  push(std::move(e));
}

void HistoryWriter::end(qint64 recording, qint64 endMs, const QString& howEnded) {
  WriterEvent e;
  e.type = WriterEvent::Type::End;
  e.recording = recording;
  e.ms = endMs;
  e.text = howEnded;
  push(std::move(e));
}

void HistoryWriter::setRetention(const RetentionSettings& retention) {
  std::lock_guard lock(mutex_);
  retention_ = retention;
}

void HistoryWriter::setRetentionSource(RetentionSource source) {
  std::lock_guard lock(mutex_);
  retentionSource_ = std::move(source);
}

void HistoryWriter::flush() { waitForWrite(true); }

void HistoryWriter::commit() { waitForWrite(false); }

void HistoryWriter::waitForWrite(bool allRollUps) {
  if (!state_) return;
  std::unique_lock lock(mutex_);
  const quint64 generation = ++requested_;
  if (allRollUps) allRequested_ = generation;
  wake_.notify_all();
  flushed_.wait(lock, [&] { return done_ >= generation || stop_; });
}

void HistoryWriter::run() {
  std::vector<WriterEvent> batch;
  qint64 retentionHour = -1;
  for (;;) {
    quint64 generation = 0;
    RetentionSettings retention;
    RetentionSource source;
    bool stopping = false;
    bool allRollUps = false;
    {
      std::unique_lock lock(mutex_);
      wake_.wait_for(lock, std::chrono::seconds(1), [&] { return stop_ || requested_ > done_; });
      generation = requested_;
      stopping = stop_;
      allRollUps = stopping || allRequested_ > done_;
      retention = retention_;
      source = retentionSource_;
      // A batch that failed to write stays applied and dirty in the state,
      // and is written with the next one.
      batch.insert(batch.end(), std::make_move_iterator(queue_.begin()),
                   std::make_move_iterator(queue_.end()));
      queue_.clear();
    }
    QString error;
    bool ok = true;
    {
      std::lock_guard dbLock(dbMutex_);
      ok = state_->write(batch, allRollUps, &error);
      const qint64 latest = state_->latestSentMs();
      if (ok && latest > 0 && latest / kHourMs != retentionHour) {
        retentionHour = latest / kHourMs;
        if (source) retention = source();
        const RetentionResult r = applyRetention(db_.handle(), retention, latest);
        if (!r.ok) error = r.error;
      }
    }
    {
      std::lock_guard lock(mutex_);
      lastError_ = error;
      done_ = std::max(done_, generation);
    }
    flushed_.notify_all();
    if (stopping) return;
  }
}

}  // namespace history
