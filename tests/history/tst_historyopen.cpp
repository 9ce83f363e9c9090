// Opening the history file: a file that is broken or another program's is
// moved aside whole with a message and a fresh one started; a file of a
// newer version is left as it is and nothing is recorded into it; nothing
// here may crash.

#include <sqlite3.h>

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QtTest>

#include "history/HistoryDatabase.h"
#include "history/HistoryReader.h"
#include "history/HistoryWriter.h"
#include "history/Sqlite.h"

using namespace history;

namespace {

// SHA-256 of the whole file; a file that is missing or can't be read yields an empty array.
QByteArray digestOf(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// Creates or truncates the file; a failed QVERIFY here returns only from this helper, and the
// calling test goes on.
void writeBytes(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
}

// A database made with SQLite directly, as another program would.
void makeSqliteFile(const QString& path, const char* sql) {
  // sqlite3_open creates the file if it is absent, so the database holds only what the SQL makes.
  sqlite3* db = nullptr;
  QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
  QVERIFY(sqlite::exec(db, sql));
  sqlite3_close(db);
}

// Records one probe on hop 0, cycle 0, sent and then settled as a reply of 1234 µs, and flushes it
// to disk before the writer goes; returns the recording's id.
qint64 recordOne(const QString& path) {
  HistoryWriter writer(path);
  RecordingStart start;
  start.target = QStringLiteral("192.0.2.1");
  start.transport = QStringLiteral("icmp");
  start.startMs = 1796083200000;
  const qint64 id = writer.begin(start);
  writer.probeSent(id, 0, 0, start.startMs);
  writer.probeSettled(id, 0, 0, ProbeKind::Reply, 1234, QStringLiteral("192.0.2.1"));
  writer.flush();
  return id;
}

}  // namespace

class TestHistoryOpen : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void unusableFileSetAside_data();
  void unusableFileSetAside();
  void ownFileReopensWithItsData();
  void newerVersionLeftAlone();
  void unwritablePlaceFailsWithMessage();
};

// A missing or empty file is started in place with no message; every other unusable file is moved
// aside.
void TestHistoryOpen::unusableFileSetAside_data() {
  QTest::addColumn<QString>("kind");
  QTest::addColumn<bool>("setAside");
  QTest::newRow("no file yet") << "none" << false;
  QTest::newRow("empty file") << "empty" << false;
  QTest::newRow("text, not a database") << "text" << true;
  QTest::newRow("our header, damaged pages") << "damaged" << true;
  QTest::newRow("another program's database") << "foreign" << true;
  QTest::newRow("a database without an id, with tables") << "anonymous" << true;
}

void TestHistoryOpen::unusableFileSetAside() {
  QFETCH(QString, kind);
  QFETCH(bool, setAside);
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("sonarello/history.sqlite"));
  QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("sonarello"))));
  // The "none" row matches no branch, so no file exists when open is called.
  if (kind == QLatin1String("empty")) {
    writeBytes(path, {});
  } else if (kind == QLatin1String("text")) {
    writeBytes(path, QByteArray("these are not the pages you are looking for\n").repeated(200));
  } else if (kind == QLatin1String("damaged")) {
    const QString good = dir.filePath(QStringLiteral("good.sqlite"));
    recordOne(good);
    QFile f(good);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QByteArray bytes = f.readAll();
    // Keeps the first 100 bytes, the SQLite file header, and overwrites every byte after them, so
    // the file still looks like a database but its pages are garbage.
    for (qsizetype i = 100; i < bytes.size(); ++i) bytes[i] = char(i * 31);
    writeBytes(path, bytes);
  } else if (kind == QLatin1String("foreign")) {
    // A valid database, but with an application_id other than ours.
    makeSqliteFile(path,
                   "PRAGMA application_id=1234567; CREATE TABLE notes(t TEXT);"
                   "INSERT INTO notes VALUES ('theirs');");
  } else if (kind == QLatin1String("anonymous")) {
    makeSqliteFile(path, "CREATE TABLE notes(t TEXT); INSERT INTO notes VALUES ('theirs');");
  }
  // Taken before open, to prove that the moved file is the original byte for byte; for "none" it
  // is empty.
  const QByteArray before = digestOf(path);

  HistoryDatabase db;
  QVERIFY2(db.open(path, 1796083200000), qPrintable(db.message()));
  QCOMPARE(db.state(), HistoryDatabase::State::ReadWrite);
  // A set-aside path and a message are both present exactly when the file was moved.
  QCOMPARE(!db.setAsidePath().isEmpty(), setAside);
  QCOMPARE(!db.message().isEmpty(), setAside);
  if (setAside) {
    QCOMPARE(db.setAsidePath(), path + QStringLiteral(".broken-20261201T000000Z"));
    QVERIFY(db.message().contains(db.setAsidePath()));
    QCOMPARE(digestOf(db.setAsidePath()), before);  // moved whole, untouched
  }
  // The file in place is ours, fresh, and takes a recording.
  QCOMPARE(sqlite::queryInt(db.handle(), "PRAGMA application_id"),
           qint64(HistoryDatabase::kApplicationId));
  QCOMPARE(sqlite::queryInt(db.handle(), "PRAGMA user_version"),
           qint64(HistoryDatabase::kSchemaVersion));
  // The fresh file has the schema but no recordings.
  QCOMPARE(sqlite::queryInt(db.handle(), "SELECT count(*) FROM recording"), qint64(0));
  QCOMPARE(sqlite::queryInt(db.handle(), "PRAGMA auto_vacuum"), qint64(2));  // incremental
  db.close();
  // After close, a writer can open the same path and record into it.
  QVERIFY(recordOne(path) > 0);
}

void TestHistoryOpen::ownFileReopensWithItsData() {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("history.sqlite"));
  const qint64 id = recordOne(path);
  HistoryDatabase db;
  QVERIFY(db.open(path));
  QVERIFY(db.message().isEmpty());
  QVERIFY(db.setAsidePath().isEmpty());
  // The reopened file is in write-ahead-log mode.
  sqlite::Statement mode(db.handle(), "PRAGMA journal_mode");
  QCOMPARE(mode.step(), SQLITE_ROW);
  QCOMPARE(mode.text(0), QStringLiteral("wal"));
  const auto list = HistoryReader(db.handle()).recordings();
  QCOMPARE(list.size(), size_t(1));
  QCOMPARE(list.front().id, id);
  // 1LL << 62 as the end bound takes in all probes; the one that recordOne wrote is still there.
  QCOMPARE(HistoryReader(db.handle()).probes(id, 0, 1LL << 62).size(), size_t(1));
}

void TestHistoryOpen::newerVersionLeftAlone() {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("history.sqlite"));
  const qint64 id = recordOne(path);
  {
    sqlite3* raw = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &raw), SQLITE_OK);
    // A user_version above ours makes the file look like one written by a newer version.
    QVERIFY(sqlite::exec(raw, "PRAGMA user_version=99"));
    sqlite3_close(raw);
  }
  const QByteArray before = digestOf(path);

  HistoryDatabase db;
  QVERIFY(db.open(path));
  QCOMPARE(db.state(), HistoryDatabase::State::ReadOnlyNewer);
  QVERIFY(!db.canRecord());
  QVERIFY(db.setAsidePath().isEmpty());
  QVERIFY(db.message().contains(QStringLiteral("newer version")));
  QCOMPARE(HistoryReader(db.handle()).recordings().front().id, id);  // still readable
  QVERIFY(!sqlite::exec(db.handle(), "DELETE FROM recording"));      // and only readable
  db.close();

  HistoryWriter writer(path);
  QVERIFY(!writer.isRecording());
  QVERIFY(writer.message().contains(QStringLiteral("nothing is recorded")));
  RecordingStart start;
  start.target = QStringLiteral("192.0.2.9");
  start.transport = QStringLiteral("icmp");
  // begin refuses, returning id 0.
  QCOMPARE(writer.begin(start), qint64(0));
  // Calls on a refused writer must not touch the file: its digest stays the same, and any -wal
  // file stays empty.
  writer.probeSent(1, 0, 0, 0);
  writer.flush();
  QCOMPARE(digestOf(path), before);
  QVERIFY(!QFileInfo::exists(path + QStringLiteral("-wal")) ||
          QFileInfo(path + QStringLiteral("-wal")).size() == 0);
}

void TestHistoryOpen::unwritablePlaceFailsWithMessage() {
  QTemporaryDir dir;
  // A regular file stands where a directory would have to be created, so nothing below it can be
  // made.
  const QString blocker = dir.filePath(QStringLiteral("plain-file"));
  writeBytes(blocker, "x");
  HistoryDatabase db;
  QVERIFY(!db.open(blocker + QStringLiteral("/sonarello/history.sqlite")));
  QCOMPARE(db.state(), HistoryDatabase::State::Failed);
  QVERIFY(!db.message().isEmpty());
  HistoryWriter writer(blocker + QStringLiteral("/history.sqlite"));
  QVERIFY(!writer.isRecording());
  QVERIFY(!writer.message().isEmpty());
}

// Runs under a QCoreApplication, since nothing here needs widgets.
QTEST_GUILESS_MAIN(TestHistoryOpen)
#include "tst_historyopen.moc"
