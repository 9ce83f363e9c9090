#pragma once

// Records probes into the history file without delaying the thread that
// reports them.
//
// The caller's thread (the window's, or the report mode's) only appends an
// event to a queue under a mutex and copies it into the live journal, a
// file mapped into memory (LiveJournal): no SQL, no system call. A worker
// thread of our own drains the queue every 10 seconds, at once on flush()
// or commit(), or when the journal is half full, and writes it in one
// transaction. A worker thread rather than a QTimer on the caller's
// thread, because a transaction can wait: for another process's
// transaction (the busy timeout, up to seconds), and for the disk when WAL
// checkpoints. Neither may stall a probe or the window.
//
// Each probe is journaled when it is sent and again when it settles, so a
// kill loses nothing handed over: the next read-write open replays the
// journal (JournalReplay), and a probe still within its timeout at that
// moment is kept as sent, unsettled. Where the journal cannot be made, a
// transaction every second bounds the loss to that second instead. A
// settle that comes more than an hour after its send is ignored: the probe
// stays pending, and the writer's memory stays bounded. A minute's roll-ups
// (and its hour's) are written by the first transaction that leaves the
// minute unchanged; flush(), a recording's end and the destructor write
// every roll-up owed. Opening the file (HistoryDatabase) rebuilds the
// roll-ups a crashed writer owed. Retention runs in the worker once an
// hour of recorded time.
//
// Other processes reading the file (the History window, --history) see a
// live recording as of the last transaction: at most 10 seconds behind.
//
// begin() is the one synchronous call: it inserts the recording to return
// its id, waiting for the worker's transaction if one is running.

#include <QString>
#include <QtGlobal>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "history/HistoryDatabase.h"
#include "history/HistoryRetention.h"
#include "history/HistoryTypes.h"

namespace history {

class LiveJournal;
class WriterState;
struct WriterEvent;

class HistoryWriter final {
 public:
  // Opens `path` (see HistoryDatabase for what happens to a file that is
  // broken, not ours or newer). isRecording() says whether probes will be
  // kept; message() what to tell the user.
  explicit HistoryWriter(const QString& path, RetentionSettings retention = {});
  ~HistoryWriter();  // writes what is queued
  Q_DISABLE_COPY_MOVE(HistoryWriter)

  bool isRecording() const;
  QString message() const { return openMessage_; }
  // The last write failure, if any (the worker keeps retrying).
  QString lastError() const;

  // A new recording; its id, or 0 when nothing is recorded.
  qint64 begin(const RecordingStart& start);
  void probeSent(qint64 recording, int hop, qint64 cycle, qint64 sentMs);
  // `node`: the address that answered, empty when none did. `reason`: why
  // the node refused the probe (Unreachable), kept as its latest refusal.
  void probeSettled(qint64 recording, int hop, qint64 cycle, ProbeKind kind, qint32 rttUs,
                    const QString& node, const QString& reason = QString());
  void nodeName(qint64 recording, const QString& address, const QString& name);
  void end(qint64 recording, qint64 endMs, const QString& howEnded);
  void setRetention(const RetentionSettings& retention);
  // Where each retention pass reads its settings, on the writer's thread:
  // the user may change them in another window or process while this one
  // records, and a pass must never keep less than they ask. Replaces
  // setRetention()'s value.
  using RetentionSource = std::function<RetentionSettings()>;
  void setRetentionSource(RetentionSource source);

  // Writes everything queued so far, every roll-up included, and returns
  // when it is on disk.
  void flush();
  // Writes what is queued as the worker's own second does (the minutes
  // still changing keep their roll-ups owed) and returns when it is on
  // disk: a second of recording in compressed time.
  void commit();

 private:
  void push(WriterEvent&& e);
  void waitForWrite(bool allRollUps);
  void run();

  HistoryDatabase db_;
  QString openMessage_;
  std::unique_ptr<WriterState> state_;  // the worker's alone

  mutable std::mutex mutex_;  // guards everything below
  std::condition_variable wake_;
  std::condition_variable flushed_;
  std::vector<WriterEvent> queue_;
  RetentionSettings retention_;
  RetentionSource retentionSource_;
  QString lastError_;
  quint64 requested_ = 0;     // flush() and commit() generations asked for
  quint64 allRequested_ = 0;  // the latest of them by flush()
  quint64 done_ = 0;          // and written
  bool stop_ = false;
  std::unique_ptr<LiveJournal> journal_;  // null when it cannot be made
  bool journalWake_ = false;              // the journal asks the worker for a transaction now
  bool journalAsked_ = false;             // and has since the last one that succeeded

  std::mutex dbMutex_;  // the connection: the worker's transactions, begin()
  std::thread worker_;
};

}  // namespace history
