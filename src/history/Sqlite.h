#pragma once

// A thin owner of SQLite's C handles: a prepared statement kept for reuse
// (reset after each run), and running plain SQL with its error as text.
// Nothing here decides anything about our schema.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

struct sqlite3;
struct sqlite3_stmt;

namespace history::sqlite {

// Runs SQL without results; false with *error set on failure.
bool exec(sqlite3* db, const char* sql, QString* error = nullptr);
// The first column of the first row as an integer; `fallback` on failure.
qint64 queryInt(sqlite3* db, const char* sql, qint64 fallback = -1, int* rc = nullptr);
QString errorText(sqlite3* db);

class Statement final {
 public:
  Statement() = default;
  Statement(sqlite3* db, const char* sql);
  ~Statement();
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool isValid() const { return stmt_ != nullptr; }

  // Binding indices start at 1, as SQLite's do.
  void bind(int index, qint64 value);
  void bind(int index, const QString& value);
  void bindBlob(int index, const QByteArray& value);
  void bindNull(int index);

  // Runs one step: SQLITE_ROW, SQLITE_DONE or an error code.
  int step();
  // Runs to completion; true on SQLITE_DONE. Resets for the next use.
  bool run();
  void reset();

  qint64 integer(int column) const;
  bool isNull(int column) const;
  QString text(int column) const;
  QByteArray blob(int column) const;

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace history::sqlite
