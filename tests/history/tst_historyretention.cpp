// Retention: each kind of history kept for its own period, recordings with
// nothing left removed; and the size bound, enforced from the oldest data
// on, never punching holes in what stays, with the file given back its
// freed pages.

#include <sqlite3.h>

#include <QTemporaryDir>
#include <QtTest>

#include "history/HistoryDatabase.h"
#include "history/HistoryReader.h"
#include "history/HistoryRetention.h"
#include "history/HistoryWriter.h"
#include "history/Sqlite.h"

using namespace history;

namespace {

// Times are in milliseconds, and the tables' minute and hour columns hold such a time divided by
// kMinute or kHour, as the cutoff checks below assume.
constexpr qint64 kMinute = 60000;
constexpr qint64 kHour = 3600000;
constexpr qint64 kDay = 24 * kHour;
// A fixed "now" is passed to applyRetention, and every fixture recording is laid out relative to
// it, so each cutoff is the same on every run.
constexpr qint64 kNow = 1796083200000;

// These settings keep all fixture data: 10000 days outlasts the 500 days the fixtures span, and
// 2^40 bytes is far above their size. The size-bound test starts from them and lowers only the
// bound.
RetentionSettings keepAll() {
  RetentionSettings s;
  s.probesMs = s.minuteRollUpsMs = s.hourRollUpsMs = 10000 * kDay;
  s.sizeBoundBytes = 1LL << 40;
  return s;
}

// Writes one recording covering [from, to), one cycle every stepMs, with `hops` probes per cycle.
// Each probe is settled at once as a Reply from 10.0.0.<hop>. Returns the recording id. For
// example, 400 days at 10 minutes gives 57600 cycles.
qint64 recordSpan(HistoryWriter& writer, qint64 from, qint64 to, qint64 stepMs, int hops,
                  bool ended) {
  RecordingStart start;
  start.target = QStringLiteral("192.0.2.1");
  start.transport = QStringLiteral("icmp");
  start.startMs = from;
  const qint64 id = writer.begin(start);
  qint64 cycle = 0;
  for (qint64 t = from; t < to; t += stepMs, ++cycle) {
    for (int hop = 0; hop < hops; ++hop) {
      writer.probeSent(id, hop, cycle, t);
      // The RTT cycles through 1000 to 5999 µs, so the roll-ups do not all hold one value.
      writer.probeSettled(id, hop, cycle, ProbeKind::Reply, qint32(1000 + cycle % 5000),
                          QStringLiteral("10.0.0.%1").arg(hop));
    }
    // This flushes at cycle 0 and then every 20000 cycles. The dense 43200-cycle span flushes at
    // cycles 0, 20000 and 40000, and once more after the loop.
    if (cycle % 20000 == 0) writer.flush();
  }
  // Only ended recordings get an end. The sparse main recording stays open, while the old one and
  // the dense one are ended.
  if (ended) writer.end(id, to, QStringLiteral("stopped"));
  writer.flush();
  return id;
}

// -1 is the fallback value handed to queryInt.
qint64 scalar(sqlite3* db, const QString& sql) {
  return sqlite::queryInt(db, sql.toUtf8().constData(), -1);
}

// Each data row works on its own copy, so trimming in one row never changes the fixture that later
// rows copy. The target is removed first because QFile::copy will not overwrite a file. It is then
// made writable by its owner.
void copyFile(const QString& from, const QString& to) {
  QFile::remove(to);
  QVERIFY(QFile::copy(from, to));
  QFile(to).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

}  // namespace

class TestHistoryRetention : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase();
  void eachKindKeptForItsPeriod_data();
  void eachKindKeptForItsPeriod();
  void sizeBoundTrimsOldestFirst_data();
  void sizeBoundTrimsOldestFirst();

 private:
  QTemporaryDir dir_;
  QString sparse_;  // 400 days, a probe every 10 minutes, plus an old recording
  // Id of the open recording that spans the 400 days up to kNow.
  qint64 main_ = 0;
  // Id of the ended one-day recording from 500 to 499 days back. It is older than every period
  // tested except 1000 days.
  qint64 old_ = 0;
  QString dense_;  // 12 hours, 5 hops, a cycle a second
  // Id of the single ended recording in dense_.
  qint64 dense0_ = 0;
};

// Each writer lives in its own block, so it is gone before any test copies or opens the file.
void TestHistoryRetention::initTestCase() {
  QVERIFY(dir_.isValid());
  sparse_ = dir_.filePath(QStringLiteral("sparse.sqlite"));
  {
    HistoryWriter writer(sparse_, keepAll());
    // The old recording is written first. The check that the last listed recording is main_ relies
    // on this order.
    old_ = recordSpan(writer, kNow - 500 * kDay, kNow - 499 * kDay, 10 * kMinute, 1, true);
    main_ = recordSpan(writer, kNow - 400 * kDay, kNow, 10 * kMinute, 1, false);
  }
  dense_ = dir_.filePath(QStringLiteral("dense.sqlite"));
  {
    HistoryWriter writer(dense_, keepAll());
    dense0_ = recordSpan(writer, kNow - 12 * kHour, kNow, 1000, 5, true);
  }
}

// The "defaults" row leaves RetentionSettings default-constructed. The old recording falls outside
// 365 and 10 days of hour roll-ups, so it survives only in the 1000-day row.
void TestHistoryRetention::eachKindKeptForItsPeriod_data() {
  QTest::addColumn<qint64>("probesDays");
  QTest::addColumn<qint64>("minutesDays");
  QTest::addColumn<qint64>("hoursDays");
  QTest::addColumn<bool>("oldRecordingKept");
  QTest::newRow("defaults") << qint64(7) << qint64(30) << qint64(365) << false;
  QTest::newRow("short") << qint64(1) << qint64(2) << qint64(10) << false;
  QTest::newRow("everything kept") << qint64(1000) << qint64(1000) << qint64(1000) << true;
}

void TestHistoryRetention::eachKindKeptForItsPeriod() {
  QFETCH(qint64, probesDays);
  QFETCH(qint64, minutesDays);
  QFETCH(qint64, hoursDays);
  QFETCH(bool, oldRecordingKept);
  const QString path =
      dir_.filePath(QStringLiteral("periods-%1.sqlite").arg(QTest::currentDataTag()));
  copyFile(sparse_, path);
  HistoryDatabase db;
  QVERIFY(db.open(path));
  RetentionSettings settings;
  // Only non-default rows set fields, so the "defaults" row really tests a default-constructed
  // RetentionSettings. The QCOMPARE below confirms that its defaults are 7, 30 and 365 days.
  if (probesDays != 7 || minutesDays != 30 || hoursDays != 365) {
    settings.probesMs = probesDays * kDay;
    settings.minuteRollUpsMs = minutesDays * kDay;
    settings.hourRollUpsMs = hoursDays * kDay;
  }
  QCOMPARE(settings == RetentionSettings(),
           probesDays == 7 && minutesDays == 30 && hoursDays == 365);
  const RetentionResult result = applyRetention(db.handle(), settings, kNow);
  QVERIFY2(result.ok, qPrintable(result.error));

  struct Case {
    const char* table;
    const char* column;
    qint64 bucket;
    qint64 keepMs;
  };
  for (const Case& c : {Case{"probe_minute", "minute", kMinute, probesDays * kDay},
                        Case{"rollup_minute", "minute", kMinute, minutesDays * kDay},
                        Case{"rollup_hour", "hour", kHour, hoursDays * kDay}}) {
    // Only main_ is measured, because the old recording's rows are either all gone or all kept.
    const QString where = QStringLiteral(" FROM %1 WHERE recording=%2").arg(c.table).arg(main_);
    const qint64 oldest =
        scalar(db.handle(), QStringLiteral("SELECT min(%1)").arg(c.column) + where);
    const qint64 newest =
        scalar(db.handle(), QStringLiteral("SELECT max(%1)").arg(c.column) + where);
    // main_ starts 400 days back, so a longer keep period cuts nothing and the effective cutoff is
    // the later of the two times, in bucket units. For example, with probes kept 7 days the cutoff
    // is (kNow - 7 days) / 60000. The 10-minute slack in the next check is the probe spacing.
    const qint64 cutoff = std::max(kNow - c.keepMs, kNow - 400 * kDay) / c.bucket;
    // The first bucket kept is the first one with data at or after the cutoff.
    QVERIFY2(oldest >= cutoff && (oldest - cutoff) * c.bucket < 10 * kMinute,
             qPrintable(
                 QStringLiteral("%1: oldest %2, cutoff %3").arg(c.table).arg(oldest).arg(cutoff)));
    // The last cycle is sent at kNow - 10 minutes, because the loop stops before `to`.
    QCOMPARE(newest, (kNow - 10 * kMinute) / c.bucket);
  }
  // Without the 1000-day row, all of the old recording's data is past its periods. Being ended, it
  // is then removed, leaving main_ alone.
  const auto recordings = HistoryReader(db.handle()).recordings();
  QCOMPARE(recordings.size(), size_t(oldRecordingKept ? 2 : 1));
  QCOMPARE(recordings.back().id, main_);
  // The removed recording's node rows go too.
  QCOMPARE(
      scalar(db.handle(), QStringLiteral("SELECT count(*) FROM node WHERE recording=%1").arg(old_)),
      qint64(oldRecordingKept ? 1 : 0));
}

void TestHistoryRetention::sizeBoundTrimsOldestFirst_data() {
  QTest::addColumn<int>("percentOfData");
  QTest::newRow("three quarters") << 75;
  // At 0% the bound is zero bytes, below even an empty database's size.
  QTest::newRow("a fifth") << 20;
  QTest::newRow("less than the schema") << 0;
}

void TestHistoryRetention::sizeBoundTrimsOldestFirst() {
  QFETCH(int, percentOfData);
  const QString path = dir_.filePath(QStringLiteral("bound-%1.sqlite").arg(percentOfData));
  copyFile(dense_, path);
  qint64 bound = 0;
  qint64 emptyBytes = 0;
  {
    HistoryDatabase db;
    QVERIFY(db.open(path));
    const qint64 full = historyDataBytes(db.handle());
    // For example, if full were 2,000,000 bytes, 20% would give a bound of 400,000.
    bound = full * percentOfData / 100;
    // The dense fixture must be well over a megabyte, or the percentages would trim almost
    // nothing.
    QVERIFY2(full > 1'000'000, qPrintable(QString::number(full)));
    RetentionSettings settings = keepAll();
    settings.sizeBoundBytes = bound;
    const RetentionResult result = applyRetention(db.handle(), settings, kNow);
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(result.bytesBefore, full);
    emptyBytes = 16 * sqlite::queryInt(db.handle(), "PRAGMA page_size");  // schema and roots
    // A bound below the empty database's size cannot be met, so the larger of the two is allowed.
    // At 0% that is 16 pages.
    QVERIFY2(result.bytesAfter <= std::max(bound, emptyBytes),
             qPrintable(QStringLiteral("%1 > %2").arg(result.bytesAfter).arg(bound)));

    // Gives (min bucket, max bucket, row count) for the dense recording in one table.
    auto range = [&](const char* table, const char* column) {
      const QString from = QStringLiteral(" FROM %1 WHERE recording=%2").arg(table).arg(dense0_);
      return std::tuple{scalar(db.handle(), QStringLiteral("SELECT min(%1)").arg(column) + from),
                        scalar(db.handle(), QStringLiteral("SELECT max(%1)").arg(column) + from),
                        scalar(db.handle(), QStringLiteral("SELECT count(*)") + from)};
    };
    const auto [pMin, pMax, pCount] = range("probe_minute", "minute");
    const auto [mMin, mMax, mCount] = range("rollup_minute", "minute");
    const auto [hMin, hMax, hCount] = range("rollup_hour", "hour");
    if (percentOfData == 0) {
      QCOMPARE(pCount + mCount + hCount, qint64(0));
      // With nothing left and the recording ended, the recording itself is removed.
      QVERIFY(HistoryReader(db.handle()).recordings().empty());  // ended, nothing left
    } else {
      // The newest data stays, with no holes: every minute from the oldest
      // kept one to the last, for every hop.
      QCOMPARE(pMax, (kNow - 1000) / kMinute);
      // A full run of minutes has 5 rows each, one per hop. For example, minutes 100 to 109 give
      // 50 rows.
      QCOMPARE(pCount, (pMax - pMin + 1) * 5);
      QCOMPARE(mCount, (mMax - mMin + 1) * 5);
      QCOMPARE(hCount, (hMax - hMin + 1) * 5);
      QVERIFY(pMin > (kNow - 12 * kHour) / kMinute);  // the oldest went
      // Oldest first, finest first at equal age.
      QVERIFY(pMin >= mMin);
      // hMin * 60 converts the first kept hour to minutes. Minute roll-ups are never kept from
      // before it.
      QVERIFY(mMin >= hMin * 60);
    }
  }
  // The file itself shrank (the last connection's checkpoint truncates it).
  QVERIFY2(QFileInfo(path).size() <= std::max(bound, emptyBytes) + 64 * 1024,
           qPrintable(QStringLiteral("file %1, bound %2").arg(QFileInfo(path).size()).arg(bound)));
}

QTEST_GUILESS_MAIN(TestHistoryRetention)
#include "tst_historyretention.moc"
