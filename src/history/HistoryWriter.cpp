#include "history/HistoryWriter.h"

#include <sqlite3.h>

#include <chrono>

#include "history/LiveJournal.h"
#include "history/Sqlite.h"
#include "history/WriterState.h"

namespace history {

namespace {

constexpr qint64 kHourMs = 3'600'000;
// With the live journal keeping every event, the file needs a transaction
// only this often; without it (a folder where it cannot be made), every
// second, so that a kill loses at most that.
constexpr auto kJournaledCommit = std::chrono::seconds(10);
constexpr auto kUnjournaledCommit = std::chrono::seconds(1);
// A journal this full gets a transaction now, before it runs out of room.
constexpr double kJournalHighWater = 0.5;

}  // namespace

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
  journal_ = LiveJournal::create(path);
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
  state_.reset();    // its statements go before the connection
  journal_.reset();  // removed when the file holds all of it, else left to replay
}

bool HistoryWriter::isRecording() const { return state_ != nullptr; }

QString HistoryWriter::lastError() const {
  std::lock_guard lock(mutex_);
  return lastError_;
}

void HistoryWriter::push(WriterEvent&& e) {
  if (!state_) return;
  const QByteArray encoded = journal_ ? encodeEvent(e) : QByteArray();
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(e));
    if (journal_) {
      // Full: the event is still written with the next transaction, only
      // a kill before it would lose it. Nearly full: that transaction now.
      journal_->append(encoded);
      // Once per commit: a file that keeps refusing writes must not make
      // the worker retry at the pace of the probes.
      wake = journal_->fill() >= kJournalHighWater && !journalAsked_;
      journalAsked_ = journalAsked_ || wake;
      journalWake_ = journalWake_ || wake;
    }
  }
  if (wake) wake_.notify_all();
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
    LiveJournal::Mark taken;
    {
      std::unique_lock lock(mutex_);
      wake_.wait_for(lock, journal_ ? kJournaledCommit : kUnjournaledCommit,
                     [&] { return stop_ || requested_ > done_ || journalWake_; });
      generation = requested_;
      journalWake_ = false;
      if (journal_) taken = journal_->head();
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
      // The file holds every event taken so far: their room in the journal
      // is free.
      if (ok && journal_) {
        journal_->committed(taken);
        journalAsked_ = false;
      }
      lastError_ = error;
      done_ = std::max(done_, generation);
    }
    flushed_.notify_all();
    if (stopping) return;
  }
}

}  // namespace history
