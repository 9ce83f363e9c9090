#include "history/HistoryDatabase.h"

#include <sqlite3.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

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

// Reads what the file says it is. Any failure to read it is "broken".
HistoryDatabase::Verdict HistoryDatabase::inspect(QString* why) {
  int rc = SQLITE_OK;
  const qint64 appId = sqlite::queryInt(db_, "PRAGMA application_id", -1, &rc);
  if (rc != SQLITE_OK) {
    *why = sqlite::errorText(db_);
    return Verdict::Broken;
  }
  const qint64 version = sqlite::queryInt(db_, "PRAGMA user_version", -1, &rc);
  const qint64 objects =
      rc == SQLITE_OK ? sqlite::queryInt(db_, "SELECT count(*) FROM sqlite_schema", -1, &rc) : -1;
  if (rc != SQLITE_OK) {
    *why = sqlite::errorText(db_);
    return Verdict::Broken;
  }
  if (appId == 0 && version == 0 && objects == 0) return Verdict::Fresh;
  if (appId != kApplicationId) {
    *why = QStringLiteral("it belongs to another program");
    return Verdict::NotOurs;
  }
  if (version > kSchemaVersion) return Verdict::Newer;
  // Ours: its tables must read (a damaged schema page shows here).
  if (sqlite::queryInt(db_, "SELECT count(*) FROM recording", -1, &rc) < 0 || rc != SQLITE_OK) {
    *why = sqlite::errorText(db_);
    return Verdict::Broken;
  }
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
  Verdict verdict = inspect(&why);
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
      (verdict == Verdict::Fresh && !createSchema(&error))) {
    message_ = QStringLiteral("The history file %1 cannot be prepared: %2")
                   .arg(QDir::toNativeSeparators(path_), error);
    close();
    state_ = State::Failed;
    return false;
  }
  state_ = State::ReadWrite;
  return true;
}

}  // namespace history
