#pragma once

// One connection to the history file, opened the way every user of it
// needs: WAL (readers never block the writer; another process may record
// at the same time), synchronous=NORMAL (a crash loses at most the last
// transaction, never the file), a busy timeout for the other process's
// transactions, and our application_id and user_version to recognise the
// file and its schema.
//
// Opening never fails silently and never crashes. A file that SQLite
// cannot read, or that belongs to another program, is moved aside whole
// (with its -wal and -shm) as <name>.broken-<UTC time> and a fresh file is
// started; message() says so, for the caller to show. A file written by a
// newer version of the program (user_version above ours) may be another
// process's live history: it is left as it is and opened read-only;
// canRecord() is then false and message() says why.
//
// A connection is used by one thread at a time; the writer and each
// reader open their own.

#include <QString>
#include <QtGlobal>

struct sqlite3;

namespace history {

class HistoryDatabase final {
 public:
  static constexpr qint32 kApplicationId = 0x536e6c6f;  // "Snlo"
  static constexpr int kSchemaVersion = 1;

  enum class State { Closed, ReadWrite, ReadOnlyNewer, Failed, ReadOnly };

  HistoryDatabase() = default;
  ~HistoryDatabase();
  Q_DISABLE_COPY_MOVE(HistoryDatabase)

  // $XDG_DATA_HOME/sonarello/history.sqlite (or the platform's equivalent).
  static QString defaultPath();

  // Opens `path`, creating its folder and the schema as needed; true when
  // the connection is usable (read-write or read-only). `nowMs` names a
  // file set aside.
  bool open(const QString& path, qint64 nowMs = -1);
  void close();
  // Opens an existing file of ours for reading only, as a command that
  // lists or reads history does: nothing is created, moved or written. False
  // (message() says why) when there is no file, or it is not a history
  // file of ours that can be read.
  bool openToRead(const QString& path);

  State state() const { return state_; }
  bool canRecord() const { return state_ == State::ReadWrite; }
  // What the user should be told about opening: empty when all went well.
  QString message() const { return message_; }
  // Where a broken or foreign file was moved; empty if none was.
  QString setAsidePath() const { return setAside_; }
  QString path() const { return path_; }
  sqlite3* handle() const { return db_; }

 private:
  // Unreadable: SQLite could not read it for a reason other than its
  // contents (locked past the busy timeout, out of memory, I/O): left alone.
  enum class Verdict { Ours, Fresh, Newer, NotOurs, Broken, Unreadable };
  Verdict inspect(QString* why, bool* busy);
  Verdict inspectInTransaction(QString* why, bool* busy);
  bool moveAside(const QString& why, qint64 nowMs);
  bool openReadWrite();
  bool createSchema(QString* error);

  sqlite3* db_ = nullptr;
  State state_ = State::Closed;
  QString path_;
  QString message_;
  QString setAside_;
};

}  // namespace history
