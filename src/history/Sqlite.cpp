/*
 * Wraps the SQLite C API: exec and queryInt run one-off SQL, and Statement owns a prepared
 * statement for repeated use. A Statement is prepared once, then bound, stepped and reset in a
 * loop. reset also clears the bindings, so every parameter must be bound again before each use.
 */
#include "history/Sqlite.h"

#include <sqlite3.h>

#include <utility>

namespace history::sqlite {

bool exec(sqlite3* db, const char* sql, QString* error) {
  char* message = nullptr;
  const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
  // SQLite's own message is preferred; when it gives none, the generic text for the code is used.
  if (rc != SQLITE_OK && error) *error = QString::fromUtf8(message ? message : sqlite3_errstr(rc));
  sqlite3_free(message);
  return rc == SQLITE_OK;
}

qint64 queryInt(sqlite3* db, const char* sql, qint64 fallback, int* rc) {
  Statement s(db, sql);
  if (!s.isValid()) {
    if (rc) *rc = sqlite3_errcode(db);
    return fallback;
  }
  const int r = s.step();
  // A query that yields no row still reports SQLITE_OK here but returns fallback.
  if (rc) *rc = r == SQLITE_ROW || r == SQLITE_DONE ? SQLITE_OK : r;
  return r == SQLITE_ROW ? s.integer(0) : fallback;
}

QString errorText(sqlite3* db) { return QString::fromUtf8(sqlite3_errmsg(db)); }

Statement::Statement(sqlite3* db, const char* sql) {
  // On failure the handle is finalized and left null, which makes isValid false and step return
  // SQLITE_MISUSE.
  if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
  }
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

// The moved-from object keeps a null handle, so only one destructor finalizes the statement.
Statement::Statement(Statement&& other) noexcept : stmt_(std::exchange(other.stmt_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(stmt_);
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

void Statement::bind(int index, qint64 value) { sqlite3_bind_int64(stmt_, index, value); }

void Statement::bind(int index, const QString& value) {
  const QByteArray utf8 = value.toUtf8();
  // SQLITE_TRANSIENT has SQLite copy the bytes, since utf8 is gone when this returns.
  sqlite3_bind_text(stmt_, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

void Statement::bindBlob(int index, const QByteArray& value) {
  sqlite3_bind_blob(stmt_, index, value.constData(), int(value.size()), SQLITE_TRANSIENT);
}

void Statement::bindNull(int index) { sqlite3_bind_null(stmt_, index); }

int Statement::step() { return stmt_ ? sqlite3_step(stmt_) : SQLITE_MISUSE; }

bool Statement::run() {
  int rc = SQLITE_ROW;
  while (rc == SQLITE_ROW) rc = step();
  reset();
  return rc == SQLITE_DONE;
}

void Statement::reset() {
  if (!stmt_) return;
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

// Column readers are meaningful only after step has returned SQLITE_ROW.
qint64 Statement::integer(int column) const { return sqlite3_column_int64(stmt_, column); }

bool Statement::isNull(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

QString Statement::text(int column) const {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  return p ? QString::fromUtf8(p, sqlite3_column_bytes(stmt_, column)) : QString();
}

QByteArray Statement::blob(int column) const {
  const void* p = sqlite3_column_blob(stmt_, column);
  return p ? QByteArray(static_cast<const char*>(p), sqlite3_column_bytes(stmt_, column))
           : QByteArray();
}

}  // namespace history::sqlite
