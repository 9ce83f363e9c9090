// The live journal and its events: what a dead writer's journal gives back
// (exactly the events not yet committed, in order, across the ring's
// wraps, never a torn record or an older lap), and the events' encoding.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "history/HistoryDatabase.h"
#include "history/HistoryWriter.h"
#include "history/LiveJournal.h"
#include "history/Sqlite.h"
#include "history/WriterEvent.h"

using namespace history;

namespace {

WriterEvent sent(qint64 cycle) {
  WriterEvent e;
  e.type = WriterEvent::Type::Sent;
  e.recording = 3;
  e.hop = int(cycle % 30);
  e.cycle = cycle;
  e.ms = 1796083200000 + cycle * 1000;
  return e;
}

QByteArray fileBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QList<qint64> cyclesIn(const QByteArray& file) {
  QList<qint64> cycles;
  for (const QByteArray& payload : LiveJournal::readEvents(file)) {
    WriterEvent e;
    if (decodeEvent(payload, &e)) cycles << e.cycle;
  }
  return cycles;
}

QList<qint64> range(qint64 from, qint64 to) {
  QList<qint64> list;
  for (qint64 c = from; c < to; ++c) list << c;
  return list;
}

}  // namespace

class TestLiveJournal : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void eventsEncodeAndDecode_data();
  void eventsEncodeAndDecode();
  void damagedEventsAreRefused();
  void readsWhatIsNotCommittedAcrossWraps();
  void tornRecordsAndFullRingLoseNothingOlder();
  void onlyDeadWritersJournalsAreOrphans();
  void aHalfFullJournalIsCommittedAtOnce();
};

void TestLiveJournal::eventsEncodeAndDecode_data() {
  QTest::addColumn<WriterEvent>("event");
  WriterEvent settled = sent(7);
  settled.type = WriterEvent::Type::Settled;
  settled.ms = 0;  // a settle's time is its send's
  settled.kind = ProbeKind::Unreachable;
  settled.rttUs = 2'147'483'647;
  settled.text = QStringLiteral("2001:db8::1");
  settled.text2 = QStringLiteral("Administratively prohibited");
  WriterEvent lost = settled;
  lost.kind = ProbeKind::Lost;
  lost.rttUs = -1;
  lost.text.clear();
  lost.text2.clear();
  WriterEvent name;
  name.type = WriterEvent::Type::NodeName;
  name.recording = 1LL << 40;
  name.text = QStringLiteral("10.0.0.1");
  name.text2 = QStringLiteral("routeur-\u00e9t\u00e9.example");
  WriterEvent end;
  end.type = WriterEvent::Type::End;
  end.recording = 1;
  end.ms = -5;
  end.text = QStringLiteral("stopped");
  QTest::newRow("sent") << sent(123456789);
  QTest::newRow("settled, refused, longest round trip") << settled;
  QTest::newRow("settled, lost") << lost;
  QTest::newRow("node name, non-ASCII") << name;
  QTest::newRow("end") << end;
}

void TestLiveJournal::eventsEncodeAndDecode() {
  QFETCH(WriterEvent, event);
  const QByteArray bytes = encodeEvent(event);
  WriterEvent back;
  QVERIFY(decodeEvent(bytes, &back));
  QVERIFY(back == event);
  // Every shorter piece, and one byte more, read as damaged.
  for (qsizetype n = 0; n < bytes.size(); ++n) QVERIFY(!decodeEvent(bytes.left(n), &back));
  QVERIFY(!decodeEvent(bytes + '\0', &back));
}

void TestLiveJournal::damagedEventsAreRefused() {
  WriterEvent e = sent(1);
  e.type = WriterEvent::Type::Settled;
  e.kind = ProbeKind::Reply;
  e.rttUs = 900;
  const QByteArray good = encodeEvent(e);
  WriterEvent out;
  QVERIFY(decodeEvent(good, &out));
  struct Case {
    const char* what;
    qsizetype at;
    char value;
  };
  // Byte 0 the type, 1 the recording, 2 the hop, 3 the cycle, 4 the kind.
  for (const Case& c :
       {Case{"no such type", 0, 9}, Case{"recording 0", 1, 0}, Case{"negative recording", 1, 1},
        Case{"pending is no outcome", 4, 0}, Case{"no such kind", 4, 5}}) {
    QByteArray bad = good;
    bad[c.at] = c.value;
    QVERIFY2(!decodeEvent(bad, &out), c.what);
  }
  e.type = WriterEvent::Type::Sent;
  e.hop = 256;
  QVERIFY(!decodeEvent(encodeEvent(e), &out));
}

void TestLiveJournal::readsWhatIsNotCommittedAcrossWraps() {
  QTemporaryDir dir;
  const QString db = dir.filePath(QStringLiteral("history.sqlite"));
  auto journal = LiveJournal::create(db, 4096);
  QVERIFY(journal);
  QVERIFY(journal->path().startsWith(db + QStringLiteral("-live-")));
  QCOMPARE(cyclesIn(fileBytes(journal->path())), QList<qint64>());
  // Commits every 37 events, reads in between: ~6 laps of a 4 KB ring.
  qint64 committedTo = 0;
  for (qint64 c = 0; c < 1500; ++c) {
    QVERIFY(journal->append(encodeEvent(sent(c))));
    if (c % 37 == 36) {
      QCOMPARE(cyclesIn(fileBytes(journal->path())), range(committedTo, c + 1));
      journal->committed(journal->head());
      committedTo = c + 1;
    }
  }
  QCOMPARE(cyclesIn(fileBytes(journal->path())), range(committedTo, 1500));
  const QString path = journal->path();
  journal->committed(journal->head());
  QVERIFY(journal->isClean());
  journal.reset();
  QVERIFY(!QFile::exists(path));  // all of it was committed
}

void TestLiveJournal::tornRecordsAndFullRingLoseNothingOlder() {
  QTemporaryDir dir;
  auto journal = LiveJournal::create(dir.filePath(QStringLiteral("h.sqlite")), 4096);
  QVERIFY(journal);
  qint64 appended = 0;
  while (journal->append(encodeEvent(sent(appended)))) ++appended;
  QVERIFY(appended > 100);
  QVERIFY(journal->fill() > 0.9);
  const QByteArray full = fileBytes(journal->path());
  QCOMPARE(cyclesIn(full), range(0, appended));

  // A kill in the middle of the last record: everything before it reads.
  const qsizetype lastRecord = full.lastIndexOf(encodeEvent(sent(appended - 1))) - 8;
  QVERIFY(lastRecord > 64);
  QByteArray torn = full;
  torn[lastRecord + 9] = char(torn[lastRecord + 9] ^ 0x55);
  QCOMPARE(cyclesIn(torn), range(0, appended - 1));

  // Half committed, then as many again: the newest lap overwrote the oldest
  // records; what is read is the new ones, and nothing of the old lap.
  LiveJournal::Mark half{};
  journal->committed(journal->head());
  for (qint64 c = appended; c < appended + appended / 2; ++c) {
    QVERIFY(journal->append(encodeEvent(sent(c))));
    if (c == appended + appended / 4) half = journal->head();
  }
  journal->committed(half);
  QCOMPARE(cyclesIn(fileBytes(journal->path())),
           range(appended + appended / 4 + 1, appended + appended / 2));
}

void TestLiveJournal::onlyDeadWritersJournalsAreOrphans() {
  QTemporaryDir dir;
  const QString db = dir.filePath(QStringLiteral("history.sqlite"));
  auto live = LiveJournal::create(db);
  auto dead = LiveJournal::create(db);
  QVERIFY(live && dead);
  QVERIFY(dead->append(encodeEvent(sent(1))));
  const QString deadPath = dead->path();
  dead.reset();  // closed with an event not committed: left for a replay
  QVERIFY(QFile::exists(deadPath));
  auto orphans = LiveJournal::orphans(db);
  QCOMPARE(orphans.size(), size_t(1));
  QCOMPARE(orphans.front()->path(), deadPath);
  QCOMPARE(cyclesIn(orphans.front()->read()), QList<qint64>{1});
  orphans.clear();

  // A file set aside as broken takes its dead writers' journals with it;
  // a live writer's stays.
  QFile broken(db);
  QVERIFY(broken.open(QIODevice::WriteOnly));
  broken.write("not a database at all, but long enough to be looked at..........");
  broken.close();
  HistoryDatabase database;
  QVERIFY(database.open(db));
  QVERIFY(!database.setAsidePath().isEmpty());
  QVERIFY(!QFile::exists(deadPath));
  QVERIFY(QFile::exists(live->path()));

  // So does a file deleted: a fresh one never takes an old journal.
  database.close();
  dead = LiveJournal::create(db);
  QVERIFY(dead && dead->append(encodeEvent(sent(2))));
  const QString second = dead->path();
  dead.reset();
  for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(db + QLatin1String(suffix));
  QVERIFY(database.open(db));
  QVERIFY(!QFile::exists(second));
  QVERIFY(QFile::exists(live->path()));
}

// The writer commits every 10 s, but a journal past half full at once: a
// fast watch never finds the ring full.
void TestLiveJournal::aHalfFullJournalIsCommittedAtOnce() {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("history.sqlite"));
  HistoryWriter writer(path);
  QVERIFY(writer.isRecording());
  RecordingStart start;
  start.target = QStringLiteral("192.0.2.9");
  start.transport = QStringLiteral("icmp");
  start.startMs = 1796083200000;
  const qint64 id = writer.begin(start);
  QVERIFY(id > 0);
  QElapsedTimer clock;
  clock.start();
  // About 700 KB of journal: 24 000 sends of 30 hops.
  for (qint64 c = 0; c < 800; ++c)
    for (int hop = 0; hop < 30; ++hop) writer.probeSent(id, hop, c, start.startMs + c * 2);
  HistoryDatabase reader;
  QVERIFY(reader.openToRead(path));
  qint64 rows = 0;
  while (rows == 0 && clock.elapsed() < 5000) {
    QTest::qWait(50);
    rows = sqlite::queryInt(reader.handle(), "SELECT count(*) FROM probe_minute", 0);
  }
  QVERIFY2(rows > 0, "nothing committed within 5 s");
}

QTEST_GUILESS_MAIN(TestLiveJournal)
#include "tst_livejournal.moc"
