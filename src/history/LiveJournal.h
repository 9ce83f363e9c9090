#pragma once

// A recording process's live journal: every event handed to the history
// writer, kept in a small file mapped into memory until a transaction of
// the history file holds it. Copying an event into the mapping costs no
// system call and no wake-up of the writer's thread, yet survives a kill:
// the kernel keeps the mapped pages. So the writer can commit every few
// seconds and still lose nothing that was handed to it. A power cut may
// lose the last seconds, as the history file's own WAL may.
//
// The file sits beside the history file as "<file>-live-<pid>-<n>" and is
// held with an exclusive flock(2) while its process lives. One that can be
// locked was left by a process that died: HistoryDatabase replays it into
// the file at the next read-write open (see JournalReplay).
//
// Layout: a 64-byte header ("SNRJ", version 1, data capacity, and the mark:
// where the first event not yet in the history file is, and its sequence
// number), then a ring of records, each 8-byte aligned:
//   u32 length | u32 sequence | payload | u32 check (FNV-1a of the rest)
// A record with length 0xFFFFFFFF sends the reader back to the ring's
// start. Reading starts at the mark and stops at the first record whose
// sequence number is not the next one or whose check fails: older laps and
// a record torn by the kill are never read.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <memory>
#include <vector>

namespace history {

class LiveJournal final {
 public:
  static constexpr quint32 kDefaultCapacity = 1u << 20;

  // A new journal for the history file at `dbPath`, locked; null (with
  // `error`) when it cannot be made, e.g. in a read-only folder.
  static std::unique_ptr<LiveJournal> create(const QString& dbPath,
                                             quint32 capacity = kDefaultCapacity,
                                             QString* error = nullptr);
  // Unmaps and closes; removes the file when everything in it is in the
  // history file, leaves it (unlocked, so replayed later) otherwise.
  ~LiveJournal();
  Q_DISABLE_COPY_MOVE(LiveJournal)

  struct Mark {
    quint64 position = 0;  // bytes written since the start, wraps counted
    quint32 sequence = 1;
  };

  // Copies one event in; false when the ring is full of events the
  // history file does not hold yet.
  bool append(const QByteArray& payload);
  Mark head() const { return {head_, sequence_}; }
  // Everything before `mark` is in the history file: its room is free.
  void committed(Mark mark);
  // The share of the ring taken by events not yet committed, 0..1.
  double fill() const;
  bool isClean() const { return tail_ == head_; }
  QString path() const { return path_; }

  // The journals beside `dbPath` whose process is gone (they can be
  // locked), each returned as a locked handle to read and remove.
  class Orphan;
  static std::vector<std::unique_ptr<Orphan>> orphans(const QString& dbPath);

  // The payloads of a journal's bytes from its mark on, in order: pure,
  // bounds-checked, for whatever the file holds.
  static std::vector<QByteArray> readEvents(const QByteArray& file);

 private:
  LiveJournal() = default;
  void storeMark(quint64 position, quint32 sequence);

  QString path_;
  int fd_ = -1;
  uchar* map_ = nullptr;
  quint32 capacity_ = 0;
  quint64 head_ = 0;
  quint64 tail_ = 0;
  quint32 sequence_ = 1;
};

class LiveJournal::Orphan final {
 public:
  Orphan(QString path, int fd) : path_(std::move(path)), fd_(fd) {}
  ~Orphan();
  Q_DISABLE_COPY_MOVE(Orphan)
  QString path() const { return path_; }
  QByteArray read() const;
  bool remove();

 private:
  QString path_;
  int fd_ = -1;
};

}  // namespace history
