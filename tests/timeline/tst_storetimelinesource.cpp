// The timeline's source over a real history file, written through the
// history's own writer.
#include <QtTest>

#include "history/HistoryDatabase.h"
#include "history/HistoryReader.h"
#include "history/HistoryWriter.h"
#include "history/Sqlite.h"
#include "timeline/StoreTimelineSource.h"

using namespace sonarello::timeline;
using history::ProbeKind;

namespace {

constexpr qint64 kMin = 60'000;
constexpr qint64 kHour = 60 * kMin;
constexpr qint64 kStart = 1796083200000;  // on the hour, UTC
constexpr qint64 kCycles = 3 * 3600;      // 3 h at one a second
constexpr qint64 kUnsettled = 5;          // the last cycles of hop 1 never settle

// Three hops for three hours; hop 2 loses every probe for two minutes at
// +30 min, hop 3 one probe at +150 min.
qint64 writeRecording(const QString& path) {
  history::HistoryWriter writer(path);
  history::RecordingStart start;
  start.target = QStringLiteral("store.example");
  start.transport = QStringLiteral("icmp");
  start.startMs = kStart;
  const qint64 id = writer.begin(start);
  for (qint64 c = 0; c < kCycles; ++c) {
    const qint64 sent = kStart + c * 1000;
    for (int hop = 1; hop <= 3; ++hop) {
      writer.probeSent(id, hop, c, sent);
      if (hop == 1 && c >= kCycles - kUnsettled) continue;
      const bool lost = (hop == 2 && sent >= kStart + 30 * kMin && sent < kStart + 32 * kMin) ||
                        (hop == 3 && sent == kStart + 150 * kMin);
      if (lost)
        writer.probeSettled(id, hop, c, ProbeKind::Lost, -1, QString());
      else
        writer.probeSettled(id, hop, c, ProbeKind::HopReply, qint32(1000 * hop + c % 10 * 10),
                            QStringLiteral("10.0.%1.1").arg(hop));
    }
  }
  writer.flush();
  return id;
}

}  // namespace

class TestStoreTimelineSource : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;
  QString path_;
  qint64 id_ = 0;

 private Q_SLOTS:
  void initTestCase() {
    path_ = dir_.filePath(QStringLiteral("history.sqlite"));
    id_ = writeRecording(path_);
    QVERIFY(id_ > 0);
  }

  void spanAndHops() {
    history::HistoryDatabase db;
    QVERIFY(db.open(path_));
    history::HistoryReader reader(db.handle());
    StoreTimelineSource source(reader, id_);
    QCOMPARE(source.hops(), (std::vector<int>{1, 2, 3}));
    QCOMPARE(source.firstMs(), kStart);
    QCOMPARE(source.lastMs(), kStart + (kCycles - 1) * 1000);
  }

  // Loss lands in the columns of its send time, from whichever data the
  // length of the period is read from.
  void lossWhereItWasWritten_data() {
    QTest::addColumn<int>("hop");
    QTest::addColumn<qint64>("from");
    QTest::addColumn<qint64>("to");
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<qint64>>("lost");
    QTest::addColumn<QList<qint64>>("sent");
    QTest::addColumn<bool>("exact");
    QTest::newRow("probes: minutes around the outage")
        << 2 << kStart + 28 * kMin << kStart + 34 * kMin << 6 << QList<qint64>{0, 0, 60, 60, 0, 0}
        << QList<qint64>{60, 60, 60, 60, 60, 60} << true;
    QTest::newRow("probes: one lost in ten seconds")
        << 3 << kStart + 150 * kMin - 10'000 << kStart + 150 * kMin + 10'000 << 2
        << QList<qint64>{0, 1} << QList<qint64>{10, 10} << true;
    QTest::newRow("minute roll-ups: three hours in hours")
        << 2 << kStart << kStart + 3 * kHour << 3 << QList<qint64>{120, 0, 0}
        << QList<qint64>{3600, 3600, 3600} << false;
    QTest::newRow("hour roll-ups: three days in days")
        << 3 << kStart - 24 * kHour << kStart + 48 * kHour << 3 << QList<qint64>{0, 1, 0}
        << QList<qint64>{0, kCycles, 0} << false;
  }
  void lossWhereItWasWritten() {
    QFETCH(int, hop);
    QFETCH(qint64, from);
    QFETCH(qint64, to);
    QFETCH(int, count);
    QFETCH(QList<qint64>, lost);
    QFETCH(QList<qint64>, sent);
    QFETCH(bool, exact);
    history::HistoryDatabase db;
    QVERIFY(db.open(path_));
    history::HistoryReader reader(db.handle());
    StoreTimelineSource source(reader, id_);
    const auto columns = source.columns(hop, from, to, count);
    QCOMPARE(int(columns.size()), count);
    for (int i = 0; i < count; ++i) {
      const TimelineColumn& c = columns[size_t(i)];
      QCOMPARE(c.lost, lost[i]);
      QCOMPARE(c.sent, sent[i]);
      QCOMPARE(c.allLost(), c.lost > 0 && c.lost == c.sent);
      if (c.sent > c.lost) {
        QCOMPARE(c.exact, exact);
        // Round trips of hop N are N ms and a little.
        QVERIFY(c.lowUs >= 1000 * hop && c.lowUs <= c.medianUs && c.medianUs <= c.highUs);
        QVERIFY(c.highUs <= 1000 * hop + 100);
      }
    }
  }

  void unsettledProbesArePending() {
    history::HistoryDatabase db;
    QVERIFY(db.open(path_));
    history::HistoryReader reader(db.handle());
    StoreTimelineSource source(reader, id_);
    const auto columns =
        source.columns(1, kStart + kCycles * 1000 - 10'000, kStart + kCycles * 1000, 1);
    QCOMPARE(columns[0].pending, kUnsettled);
    QCOMPARE(columns[0].sent, 10 - kUnsettled);
  }

  // Where the probes are no longer kept, short periods fall back to the
  // minute roll-ups, loss still in its place.
  void olderThanTheProbesFromRollUps() {
    const QString copy = dir_.filePath(QStringLiteral("copy.sqlite"));
    QVERIFY(QFile::copy(path_, copy));
    history::HistoryDatabase db;
    QVERIFY(db.open(copy));
    QVERIFY(history::sqlite::exec(db.handle(),
                                  QByteArray("DELETE FROM probe_minute WHERE minute < " +
                                             QByteArray::number((kStart + 60 * kMin) / kMin))
                                      .constData()));
    history::HistoryReader reader(db.handle());
    StoreTimelineSource source(reader, id_);
    const auto columns = source.columns(2, kStart + 28 * kMin, kStart + 34 * kMin, 6);
    QList<qint64> lost;
    for (const TimelineColumn& c : columns) {
      lost << c.lost;
      QVERIFY(!c.exact);
    }
    QCOMPARE(lost, (QList<qint64>{0, 0, 60, 60, 0, 0}));
    // Newer periods are still read from the probes.
    QVERIFY(source.columns(2, kStart + 70 * kMin, kStart + 80 * kMin, 2)[0].exact);
  }
};

QTEST_GUILESS_MAIN(TestStoreTimelineSource)
#include "tst_storetimelinesource.moc"
