// The times --from and --to take: every form, and what is none.

#include <time.h>

#include <QDateTime>
#include <QtTest>

#include "cli/TimeArgument.h"

using sonarello::cli::parseTimeArgument;

namespace {
constexpr qint64 kNow = 1796083200000;  // 2026-12-01T00:00:00Z

// Expected values come from Qt rather than hand-counted milliseconds, so each row states calendar
// fields. For example, utc(2026, 3, 1, 8, 15) is the instant 08:15 UTC on that day.
qint64 utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC).toMSecsSinceEpoch();
}
// Qt::LocalTime makes the expected value follow the TZ zone set in initTestCase. It takes no
// milliseconds because no local row carries a fraction.
qint64 local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::LocalTime).toMSecsSinceEpoch();
}
}  // namespace

class TestTimeArgument : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // A zone of its own (no zone files needed), so that local time is not UTC.
  void initTestCase() {
    // The zone is set through the POSIX TZ string, and tzset makes the C library reread it. QtTest
    // calls forms_data only after initTestCase, so every local() call in the table already sees
    // this zone.
    qputenv("TZ", "EST5EDT,M3.2.0,M11.1.0");
    tzset();
    // If the zone were ignored and local time were UTC, the local rows would equal the UTC rows.
    // The test could then not tell a local reading from a UTC one, so it stops here instead.
    QVERIFY(local(2026, 3, 1, 9, 15) != utc(2026, 3, 1, 9, 15));
  }

  void forms_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("ms");  // -1: none
    QTest::newRow("now") << "now" << kNow;
    // A relative form is subtracted from the now passed in, not from the clock. For example, -90s
    // gives kNow - 90 000 ms, and -1d gives kNow - 86 400 000 ms.
    QTest::newRow("seconds before") << "-90s" << kNow - 90'000;
    QTest::newRow("minutes before") << "-30m" << kNow - 1'800'000;
    QTest::newRow("hours before") << "-2h" << kNow - 7'200'000;
    QTest::newRow("days before") << "-1d" << kNow - 86'400'000;
    QTest::newRow("a date: local midnight") << "2026-03-01" << local(2026, 3, 1);
    QTest::newRow("local, minutes") << "2026-03-01T09:15" << local(2026, 3, 1, 9, 15);
    QTest::newRow("local, a space") << "2026-03-01 09:15:02" << local(2026, 3, 1, 9, 15, 2);
    QTest::newRow("UTC") << "2026-03-01T09:15Z" << utc(2026, 3, 1, 9, 15);
    QTest::newRow("UTC, a fraction")
        << "2026-03-01T09:15:02.125Z" << utc(2026, 3, 1, 9, 15, 2, 125);
    // Digits past the millisecond are dropped, not rounded: .1259 gives 125 ms, not 126.
    QTest::newRow("a fraction past ms")
        << "2026-03-01T09:15:02.1259Z" << utc(2026, 3, 1, 9, 15, 2, 125);
    // An offset is subtracted to reach UTC. 09:15 at +01:00 is 08:15 UTC, and 09:15 at -05:30 is
    // 14:45 UTC.
    QTest::newRow("+01:00") << "2026-03-01T09:15+01:00" << utc(2026, 3, 1, 8, 15);
    QTest::newRow("+0100") << "2026-03-01T09:15:00+0100" << utc(2026, 3, 1, 8, 15);
    QTest::newRow("-05:30") << "2026-03-01T09:15-05:30" << utc(2026, 3, 1, 14, 45);
    QTest::newRow("+01") << "2026-03-01T09:15+01" << utc(2026, 3, 1, 8, 15);
    QTest::newRow("no such day") << "2026-02-30" << qint64(-1);
    QTest::newRow("no such hour") << "2026-03-01T24:00Z" << qint64(-1);
    QTest::newRow("a zone without a time") << "2026-03-01Z" << qint64(-1);
    QTest::newRow("a time after now") << "+2h" << qint64(-1);
    QTest::newRow("no unit") << "-2" << qint64(-1);
    QTest::newRow("an unknown unit") << "-2w" << qint64(-1);
    QTest::newRow("words") << "yesterday" << qint64(-1);
    QTest::newRow("empty") << "" << qint64(-1);
    // 2026-03-08 02:30 does not happen in this zone: the clocks skip it.
    QTest::newRow("a local time skipped") << "2026-03-08T02:30" << qint64(-1);
  }
  void forms() {
    QFETCH(QString, text);
    QFETCH(qint64, ms);
    const auto parsed = parseTimeArgument(text, kNow);
    // value_or(-1) maps no result to -1, so one column covers both outcomes. This relies on no
    // valid row expecting exactly -1.
    QCOMPARE(parsed.value_or(-1), ms);
  }
};

QTEST_GUILESS_MAIN(TestTimeArgument)
#include "tst_timeargument.moc"
