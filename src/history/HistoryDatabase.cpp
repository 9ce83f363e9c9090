#include "history/HistoryDatabase.h"

#include <sqlite3.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include "history/JournalReplay.h"
#include "history/RollUpRebuild.h"
#include "history/Schema.h"
#include "history/Sqlite.h"

namespace history {

namespace {
constexpr int kBusyTimeoutMs = 5000;
}

HistoryDatabase::~HistoryDatabase() { close(); }

QString HistoryDatabase::defaultPath() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
         QStringLiteral("/sonarello/history.sqlite");
}

void HistoryDatabase::close() {
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
  state_ = State::Closed;
}

bool HistoryDatabase::openReadWrite() {
  const int rc = sqlite3_open_v2(QFile::encodeName(path_).constData(), &db_,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    sqlite3_extended_result_codes(db_, 1);
    return true;
  }
  message_ = QStringLiteral("The history file %1 cannot be opened: %2")
                 .arg(QDir::toNativeSeparators(path_), QString::fromUtf8(sqlite3_errstr(rc)));
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
  return false;
}

// Reads what the file says it is. Only SQLite's own verdict on the bytes
// (not a database, damaged) makes it "broken": a file that is merely busy
// may be another process's live history, in the middle of being created.
HistoryDatabase::Verdict HistoryDatabase::inspect(QString* why, bool* busy) {
  // One read transaction: every answer from the same state of the file,
  // never the id from before another process created the schema and the
  // tables from after.
  sqlite::exec(db_, "BEGIN");
  const Verdict verdict = inspectInTransaction(why, busy);
  sqlite::exec(db_, "ROLLBACK");
  return verdict;
}

HistoryDatabase::Verdict HistoryDatabase::inspectInTransaction(QString* why, bool* busy_) {
  int rc = SQLITE_OK;
  bool& busy = *busy_;
  busy = false;
  const auto failed = [&](int code) {
    *why = sqlite::errorText(db_);
    const int primary = code & 0xff;
    busy = primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT ? Verdict::Broken
                                                                 : Verdict::Unreadable;
  };
  const qint64 appId = sqlite::queryInt(db_, "PRAGMA application_id", -1, &rc);
  if (rc != SQLITE_OK) return failed(rc);
  const qint64 version = sqlite::queryInt(db_, "PRAGMA user_version", -1, &rc);
  if (rc != SQLITE_OK) return failed(rc);
  const qint64 objects = sqlite::queryInt(db_, "SELECT count(*) FROM sqlite_schema", -1, &rc);
  if (rc != SQLITE_OK) return failed(rc);
  if (appId == 0 && version == 0 && objects == 0) return Verdict::Fresh;
  if (appId != kApplicationId) {
    *why = QStringLiteral("it belongs to another program");
    return Verdict::NotOurs;
  }
  if (version > kSchemaVersion) return Verdict::Newer;
  // Ours: its tables must read (a damaged schema page shows here).
  sqlite::queryInt(db_, "SELECT count(*) FROM recording", -1, &rc);
  if (rc != SQLITE_OK) return failed(rc);
  return Verdict::Ours;
}

bool HistoryDatabase::moveAside(const QString& why, qint64 nowMs) {
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
  const QDateTime when =
      nowMs >= 0 ? QDateTime::fromMSecsSinceEpoch(nowMs, Qt::UTC) : QDateTime::currentDateTimeUtc();
  const QString target =
      path_ + QStringLiteral(".broken-") + when.toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
  QString aside = target;
  for (int n = 2; QFileInfo::exists(aside); ++n)
    aside = target + QLatin1Char('-') + QString::number(n);
  if (!QFile::rename(path_, aside)) {
    message_ = QStringLiteral("The history file %1 cannot be read (%2) and cannot be moved aside.")
                   .arg(QDir::toNativeSeparators(path_), why);
    return false;
  }
  // The sidecars belong to the old file: a fresh file must not replay them.
  for (const char* suffix : {"-wal", "-shm"}) {
    const QString side = path_ + QLatin1String(suffix);
    if (QFileInfo::exists(side) && !QFile::rename(side, aside + QLatin1String(suffix)))
      QFile::remove(side);
  }
  dropOrphanJournals(path_);
  setAside_ = aside;
  message_ =
      QStringLiteral(
          "The history file could not be used (%1); it was moved to %2 and a new one was started.")
          .arg(why, QDir::toNativeSeparators(aside));
  return true;
}

bool HistoryDatabase::createSchema(QString* error) {
  if (!sqlite::exec(db_, "BEGIN IMMEDIATE", error)) return false;
  const QByteArray pragmas =
      QByteArrayLiteral("PRAGMA application_id=") + QByteArray::number(kApplicationId) +
      QByteArrayLiteral(";PRAGMA user_version=") + QByteArray::number(kSchemaVersion) + ';';
  if (!sqlite::exec(db_, kSchemaSql, error) || !sqlite::exec(db_, pragmas.constData(), error)) {
    sqlite::exec(db_, "ROLLBACK");
    return false;
  }
  return sqlite::exec(db_, "COMMIT", error);
}

bool HistoryDatabase::openToRead(const QString& path) {
  close();
  path_ = path;
  message_.clear();
  setAside_.clear();
  state_ = State::Failed;
  if (!QFileInfo(path).isFile()) {
    message_ =
        QStringLiteral("There is no history file at %1.").arg(QDir::toNativeSeparators(path));
    return false;
  }
  if (sqlite3_open_v2(QFile::encodeName(path_).constData(), &db_, SQLITE_OPEN_READONLY, nullptr) !=
      SQLITE_OK) {
    message_ = QStringLiteral("The history file %1 cannot be opened: %2")
                   .arg(QDir::toNativeSeparators(path_), sqlite::errorText(db_));
    close();
    state_ = State::Failed;
    return false;
  }
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  sqlite3_extended_result_codes(db_, 1);
  QString why;
  bool busy = false;
  const Verdict verdict = inspect(&why, &busy);
  if (verdict == Verdict::Ours || verdict == Verdict::Newer) {
    state_ = verdict == Verdict::Ours ? State::ReadOnly : State::ReadOnlyNewer;
    return true;
  }
  message_ = verdict == Verdict::Fresh ? QStringLiteral("The history file %1 holds no history.")
                                             .arg(QDir::toNativeSeparators(path_))
                                       : QStringLiteral("The history file %1 cannot be read: %2")
                                             .arg(QDir::toNativeSeparators(path_), why);
  close();
  state_ = State::Failed;
  return false;
}

bool HistoryDatabase::open(const QString& path, qint64 nowMs) {
  close();
  path_ = path;
  message_.clear();
  setAside_.clear();
  state_ = State::Failed;
  if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
    message_ = QStringLiteral("The folder of the history file %1 cannot be created.")
                   .arg(QDir::toNativeSeparators(path));
    return false;
  }
  if (!openReadWrite()) return false;

  QString why;
  bool busy = false;
  Verdict verdict = inspect(&why, &busy);
  // Another process may hold the file for a moment past the busy timeout's
  // reach (creating it, changing its journal): ask again before giving up.
  for (int attempt = 0; verdict == Verdict::Unreadable && busy && attempt < 20; ++attempt) {
    QThread::msleep(100);
    verdict = inspect(&why, &busy);
  }
  if (verdict == Verdict::Unreadable) {
    message_ = QStringLiteral("The history file %1 cannot be read now (%2); it is left as it is.")
                   .arg(QDir::toNativeSeparators(path_), why);
    close();
    state_ = State::Failed;
    return false;
  }
  if (verdict == Verdict::Broken || verdict == Verdict::NotOurs) {
    if (!moveAside(why, nowMs) || !openReadWrite()) return false;
    verdict = Verdict::Fresh;
  }
  if (verdict == Verdict::Newer) {
    sqlite3_close_v2(db_);
    db_ = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path_).constData(), &db_, SQLITE_OPEN_READONLY,
                        nullptr) != SQLITE_OK) {
      message_ =
          QStringLiteral(
              "The history file %1 is from a newer version of Sonarello and cannot be opened.")
              .arg(QDir::toNativeSeparators(path_));
      close();
      state_ = State::Failed;
      return false;
    }
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    message_ = QStringLiteral(
                   "The history file %1 is from a newer version of Sonarello: it is left as it is, "
                   "and nothing is recorded.")
                   .arg(QDir::toNativeSeparators(path_));
    state_ = State::ReadOnlyNewer;
    return true;
  }

  QString error;
  // auto_vacuum must be chosen before anything is written, the journal mode
  // included; incremental lets the size bound give freed pages back.
  if ((verdict == Verdict::Fresh && !sqlite::exec(db_, "PRAGMA auto_vacuum=INCREMENTAL", &error)) ||
      !sqlite::exec(db_, "PRAGMA journal_mode=WAL", &error) ||
      !sqlite::exec(db_, "PRAGMA synchronous=NORMAL", &error) ||
      !sqlite::exec(db_, "PRAGMA wal_autocheckpoint=4000", &error) ||
      (verdict == Verdict::Fresh && !createSchema(&error))) {
    message_ = QStringLiteral("The history file %1 cannot be prepared: %2")
                   .arg(QDir::toNativeSeparators(path_), error);
    close();
    state_ = State::Failed;
    return false;
  }
  state_ = State::ReadWrite;
  // What a crashed writer owed, before anyone reads or writes: the events
  // its journal kept, and the roll-ups of its last minutes, so that no
  // reader sees a minute without them. A failure (the file busy past the
  // timeout) leaves them for the next open.
  if (verdict != Verdict::Fresh) {
    replayOrphanJournals(db_, path_);
    rebuildStaleRollUps(db_);
  } else {
    dropOrphanJournals(path_);  // of a file deleted since: its recordings are gone
  }
  return true;
}

}  // namespace history
