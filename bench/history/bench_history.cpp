// Recorded history's figures beside its goals (not a test):
//   1. CPU per probe recorded: an hour of a 30-hop watch at 1 cycle/s
//      through the real writer, as fast as it takes it; the caller's
//      thread (what the window pays) and the whole process (the writer's
//      thread included); the share of one core at 1 cycle/s follows.
//   2. Size: 7 days of the same watch through the real writer in
//      compressed time, default retention (goal: at most 250 MB), with the
//      bytes per table; then a year of hour roll-ups for it (the week's
//      real rows repeated over 365 days; goal: at most 50 MB).
//   3. The per-hop table of a 1-hour and of a 7-day period read back
//      (goal: at most 100 ms each).
// Usage: bench_history [--days N] [--flush-every CYCLES] [--dir DIR]
// Writes only under DIR (a temporary folder by default).

#include <sqlite3.h>
#include <time.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

#include "BenchWatch.h"
#include "history/HistoryDatabase.h"
#include "history/HistoryReader.h"
#include "history/HistoryRetention.h"
#include "history/HistoryWriter.h"
#include "history/RollUpRow.h"
#include "history/Sqlite.h"

using namespace history;

namespace {

constexpr int kHops = 30;
constexpr qint64 kStartMs = 1796083200000;  // on the hour, UTC
constexpr double kMB = 1e6;

double cpuSeconds(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

using bench::Watch;

qint64 tableBytes(sqlite3* db, const char* name) {
  sqlite::Statement s(db, "SELECT sum(pgsize) FROM dbstat WHERE name=?1");
  s.bind(1, QString::fromLatin1(name));
  return s.step() == SQLITE_ROW ? s.integer(0) : -1;
}

void printRow(const char* what, double value, const char* unit, const char* goal) {
  std::printf("  %-52s %12.2f %-6s %s\n", what, value, unit, goal);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  int days = 7;
  int flushEvery = 60;
  QString dirPath;
  const QStringList args = app.arguments();
  for (int i = 1; i + 1 < args.size(); i += 2) {
    if (args[i] == QLatin1String("--days")) days = args[i + 1].toInt();
    if (args[i] == QLatin1String("--flush-every")) flushEvery = args[i + 1].toInt();
    if (args[i] == QLatin1String("--dir")) dirPath = args[i + 1];
  }
  QTemporaryDir temp;
  if (dirPath.isEmpty()) dirPath = temp.path();
  std::printf("History bench: %d hops, 1 cycle/s; files under %s\n\n", kHops, qPrintable(dirPath));

  // 1. CPU per probe.
  {
    const QString path = dirPath + QStringLiteral("/cpu.sqlite");
    QFile::remove(path);
    HistoryWriter writer(path);
    Watch watch(writer, kStartMs);
    const int cycles = 3600;
    const double thread0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const double process0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    for (qint64 c = 0; c < cycles; ++c) {
      watch.cycle(c);
      // The writer's pace: one transaction a second of recorded time, as
      // its own second writes it.
      writer.commit();
    }
    const double caller = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - thread0;
    const double total = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - process0;
    const double probes = double(cycles) * kHops;
    std::printf("1. Recording cost, an hour of cycles, one transaction per cycle\n");
    printRow("caller's thread, per probe (sent + settled)", caller / probes * 1e6, "us", "");
    printRow("whole process, per probe", total / probes * 1e6, "us", "");
    printRow("whole process, per 30-hop cycle", total / cycles * 1e6, "us", "");
    printRow("share of one core at 1 cycle/s", total / cycles * 100, "%",
             "goal: <= 10 % more than the watch alone (the watch is not run here)");
  }

  // 2. Size of a week.
  const QString weekPath = dirPath + QStringLiteral("/week.sqlite");
  QFile::remove(weekPath);
  qint64 recording = 0;
  const qint64 cycles = qint64(days) * 24 * 3600;
  {
    QElapsedTimer wall;
    wall.start();
    HistoryWriter writer(weekPath);
    Watch watch(writer, kStartMs);
    recording = watch.id();
    for (qint64 c = 0; c < cycles; ++c) {
      watch.cycle(c);
      if (c % flushEvery == 0) writer.commit();
      if (c % (24 * 3600) == 0 && c > 0)
        std::fprintf(stderr, "  day %lld written (%.0f s)\n", static_cast<long long>(c / 86400),
                     double(wall.elapsed()) / 1000);
    }
    writer.end(recording, kStartMs + cycles * 1000, QStringLiteral("stopped"));
    writer.flush();
    std::printf(
        "\n2. Size: %d days written in %.1f s (a transaction every %d s of recorded time)\n", days,
        double(wall.elapsed()) / 1000, flushEvery);
  }
  {
    HistoryDatabase db;
    db.open(weekPath);
    const double file = double(QFileInfo(weekPath).size());
    printRow("probes (packed, per hop and minute)",
             double(tableBytes(db.handle(), "probe_minute")) / kMB, "MB", "");
    printRow("minute roll-ups", double(tableBytes(db.handle(), "rollup_minute")) / kMB, "MB", "");
    printRow("hour roll-ups", double(tableBytes(db.handle(), "rollup_hour")) / kMB, "MB", "");
    printRow("the file", file / kMB, "MB",
             days == 7 ? "goal: <= 250 MB" : "goal (7 days): <= 250 MB");
    printRow("bytes per probe, whole file", file / double(cycles * kHops), "B", "");

    // 3. Queries.
    HistoryReader reader(db.handle());
    const qint64 endMs = kStartMs + cycles * 1000;
    for (auto [name, from] : {std::pair{"the per-hop table of the last hour", endMs - 3600000},
                              std::pair{"the per-hop table of the whole period", kStartMs}}) {
      QElapsedTimer t;
      t.start();
      const auto table = reader.hopFigures(recording, from, endMs);
      const double ms = double(t.nsecsElapsed()) / 1e6;
      if (from == endMs - 3600000) std::printf("\n3. Queries\n");
      printRow(name, ms, "ms", "goal: <= 100 ms");
      const char* sources[] = {"probes", "minute roll-ups", "hour roll-ups", "none"};
      std::printf("  %-52s %12s\n", "  read from",
                  table.empty() ? "nothing" : sources[int(table[0].source)]);
    }
  }

  // A year of hour roll-ups: the week's real rows, repeated.
  {
    const QString yearPath = dirPath + QStringLiteral("/year.sqlite");
    QFile::remove(yearPath);
    HistoryDatabase db;
    db.open(yearPath);
    const QByteArray attach = "ATTACH DATABASE '" + QFile::encodeName(weekPath) + "' AS week";
    sqlite::exec(db.handle(), attach.constData());
    const qint64 firstHour = kStartMs / 3600000;
    const qint64 weekHours = std::max<qint64>(
        1,
        sqlite::queryInt(db.handle(),
                         "SELECT ifnull(max(hour) - min(hour) + 1, 0) FROM week.rollup_hour", 1));
    sqlite::exec(db.handle(), "BEGIN");
    sqlite::Statement copy(
        db.handle(),
        "INSERT OR IGNORE INTO rollup_hour (recording, hop, hour, " HISTORY_ROLLUP_COLUMNS
        ") SELECT recording, hop, hour + ?1, " HISTORY_ROLLUP_COLUMNS
        " FROM week.rollup_hour"
        " WHERE hour + ?1 < ?2");
    for (qint64 shift = 0; shift < 365 * 24; shift += weekHours) {
      copy.bind(1, shift);
      copy.bind(2, firstHour + 365 * 24);
      copy.run();
    }
    sqlite::exec(db.handle(), "COMMIT");
    const qint64 rows = sqlite::queryInt(db.handle(), "SELECT count(*) FROM rollup_hour");
    const double bytes = double(tableBytes(db.handle(), "rollup_hour"));
    std::printf("\n   A year of hour roll-ups (%lld rows: the week's, repeated)\n",
                static_cast<long long>(rows));
    printRow("hour roll-ups of a year", bytes / kMB, "MB", "goal: <= 50 MB");
  }
  return 0;
}
