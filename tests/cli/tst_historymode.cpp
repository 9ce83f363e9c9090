// The program's --history, run as the user runs it: a history file of two
// recordings written through the real writer under a data folder of the
// test's own, then the list and a recording's period in each format, and
// the mistakes (a time that is none, an unknown recording, no file).

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "history/HistoryWriter.h"

using history::ProbeKind;

namespace {

constexpr qint64 kStartMs = 1796083200000;  // 2026-12-01T00:00:00Z
const QString kTarget = QStringLiteral("192.0.2.7");

// Result of one run of the program. Status stays -1 when the program does not exit normally, or
// when it does not finish within run()'s wait, in which case both outputs stay empty as well.
struct Run {
  int status = -1;
  QString out;
  QString err;
};

// Recording 1: 3 hops, 30 cycles a second apart, the target (hop 3)
// losing every fifth. Recording 2: 2 hops, 25 cycles, the target never
// answering.
void record(const QString& file) {
  // One writer serves both recordings. Each begin() returns the id that the later calls pass, and
  // the listings expect ids 1 and 2 in this order.
  history::HistoryWriter writer(file);
  for (int r = 1; r <= 2; ++r) {
    history::RecordingStart s;
    s.target = r == 1 ? QStringLiteral("target.example") : QStringLiteral("quiet.example");
    s.name = s.target;
    s.address = r == 1 ? kTarget : QStringLiteral("192.0.2.9");
    s.transport = r == 1 ? QStringLiteral("icmp") : QStringLiteral("tcp");
    s.port = r == 1 ? 0 : 443;
    s.settingsJson = QStringLiteral(R"({"cycles":30,"intervalMs":1000,"maxHops":30})");
    // Recording 2 starts an hour (3,600,000 ms) after recording 1, and the listings show it
    // second.
    s.startMs = kStartMs + (r - 1) * 3'600'000;
    const qint64 id = writer.begin(s);
    const int hops = r == 1 ? 3 : 2;
    const qint64 cycles = r == 1 ? 30 : 25;
    for (qint64 c = 1; c <= cycles; ++c) {
      for (int hop = 1; hop <= hops; ++hop) {
        // Cycle c is sent c seconds after the start, so cycle 1 goes at +1 s and cycle 30 at +30
        // s; every hop of a cycle shares that time.
        const qint64 sent = s.startMs + c * 1000;
        writer.probeSent(id, hop, c, sent);
        const bool target = r == 1 && hop == hops;
        // Only recording 1's last hop can lose. Cycles 5, 10, ..., 30 make 6 of 30, the 20.0 % the
        // listings expect.
        if (target && c % 5 == 0) {
          writer.probeSettled(id, hop, c, ProbeKind::Lost, -1, QString());
          continue;
        }
        // Hops short of the target answer from 10.0.<hop>.1 with a latency of 1000 times the hop
        // number. In recording 2 no hop counts as the target, so every probe is a hop reply and
        // the target's loss is the 100.0 % expected.
        writer.probeSettled(id, hop, c, target ? ProbeKind::Reply : ProbeKind::HopReply, 1000 * hop,
                            target ? kTarget : QStringLiteral("10.0.%1.1").arg(hop));
      }
    }
    // The end is one second after the last cycle. With 30 cycles that gives start + 31 s, the 31 s
    // and 31000 ms duration checked below.
    writer.end(id, s.startMs + (cycles + 1) * 1000, QStringLiteral("completed"));
  }
  // Everything is flushed before any slot starts the program, which opens the file itself.
  writer.flush();
}

}  // namespace

// The history is written once for the whole case and each slot runs the program against it. data_
// lives as long as the object, so every slot sees the same file.
class TestHistoryMode : public QObject {
  Q_OBJECT

  QTemporaryDir data_;

  // Runs the program with its arguments split as a shell would, and points its data folder at
  // data_ or at dataHome. TZ is set to UTC so the text times in the assertions hold, and the run
  // gets up to 20 s.
  Run run(const QString& line, const QString& dataHome = {}) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome.isEmpty() ? data_.path() : dataHome);
    env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(SONARELLO_PATH), QProcess::splitCommand(line));
    Run r;
    if (!p.waitForFinished(20000)) return r;
    // A crash counts as status -1, so it can never pass for an expected 0, 1 or 2.
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
  }

 private Q_SLOTS:
  void initTestCase() {
    QVERIFY(data_.isValid());
    // The file goes where the program looks under the XDG_DATA_HOME that run() sets.
    record(data_.filePath(QStringLiteral("sonarello/history.sqlite")));
  }

  void listAsText() {
    const Run r = run(QStringLiteral("--history"));
    QCOMPARE(r.status, 0);
    const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // One header line plus one line per recording.
    QCOMPARE(lines.size(), 3);
    QVERIFY2(lines[0].startsWith(QLatin1String("ID  Target")), qPrintable(lines[0]));
    QVERIFY2(lines[1].contains(QLatin1String("target.example")) &&
                 lines[1].contains(QLatin1String("icmp")) &&
                 lines[1].contains(QLatin1String("2026-12-01T00:00:00Z")) &&
                 lines[1].contains(QLatin1String("31 s")) &&
                 lines[1].contains(QLatin1String("completed")) &&
                 lines[1].contains(QLatin1String("20.0 %")),
             qPrintable(lines[1]));
    QVERIFY2(lines[2].contains(QLatin1String("tcp/443")) &&
                 lines[2].contains(QLatin1String("100.0 %")) &&
                 lines[2].contains(QLatin1String("The target never answered")),
             qPrintable(lines[2]));
  }

  void listAsJsonAndCsv() {
    const Run json = run(QStringLiteral("--history --format json"));
    QCOMPARE(json.status, 0);
    const QJsonArray list = QJsonDocument::fromJson(json.out.toUtf8())
                                .object()
                                .value(QLatin1String("recordings"))
                                .toArray();
    QCOMPARE(list.size(), 2);
    const QJsonObject first = list.at(0).toObject();
    QCOMPARE(first.value(QLatin1String("id")).toInteger(), qint64(1));
    QCOMPARE(first.value(QLatin1String("address")).toString(), kTarget);
    QCOMPARE(first.value(QLatin1String("start")).toString(),
             QStringLiteral("2026-12-01T00:00:00.000Z"));
    QCOMPARE(first.value(QLatin1String("duration_ms")).toInteger(), qint64(31000));
    QCOMPARE(first.value(QLatin1String("loss_percent")).toDouble(), 20.0);
    QCOMPARE(list.at(1).toObject().value(QLatin1String("loss_percent")).toDouble(), 100.0);
    QCOMPARE(list.at(1).toObject().value(QLatin1String("port")).toInt(), 443);

    const Run csv = run(QStringLiteral("--history --format csv"));
    QCOMPARE(csv.status, 0);
    const QStringList lines = csv.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines[0].startsWith(QLatin1String("id,target,name,address,transport,port,start")));
    // Recording 1 was written with port 0, which leaves the port field empty; that is why two
    // commas follow icmp.
    QVERIFY2(lines[1].startsWith(QLatin1String("1,target.example,target.example,192.0.2.7,icmp,,")),
             qPrintable(lines[1]));
  }

  // The target answered in the period: 0; the table and verdict as a
  // watch's report prints them, over the cycles of the period alone.
  void aPeriodInEachFormat() {
    // The period from +1 s to +21 s spans the cycles sent at +1 s through +21 s. The expected
    // count of 20 means one end of the period is not counted.
    const Run text =
        run(QStringLiteral("--history 1 --from 2026-12-01T00:00:01Z --to 2026-12-01T00:00:21Z"));
    QCOMPARE(text.status, 0);
    QVERIFY2(text.out.contains(QLatin1String("Verdict: ")), qPrintable(text.out));
    QVERIFY2(text.out.contains(
                 QLatin1String("20 cycles counted in 20.0 s from 2026-12-01 00:00:01 UTC.")),
             qPrintable(text.out));
    QVERIFY2(text.out.contains(QLatin1String("192.0.2.7")), qPrintable(text.out));

    // Without --from or --to the whole recording is used, all 30 cycles.
    const Run json = run(QStringLiteral("--history 1 --format json"));
    QCOMPARE(json.status, 0);
    const QJsonDocument doc = QJsonDocument::fromJson(json.out.toUtf8());
    QVERIFY2(doc.isObject(), qPrintable(json.out));
    QVERIFY2(json.out.contains(QLatin1String("\"cycles\": 30")), qPrintable(json.out));

    // A --from given relative to now, in days.
    const Run csv = run(QStringLiteral("--history 1 --format csv --from -3650d"));
    QCOMPARE(csv.status, 0);
    QVERIFY2(csv.out.contains(QLatin1String("192.0.2.7")), qPrintable(csv.out));

    // The target never answered in the second recording.
    QCOMPARE(run(QStringLiteral("--history 2")).status, 1);
  }

  // Each row pairs a command line with a piece of the error expected on stderr. Every row must end
  // with status 2 and print nothing on stdout.
  void mistakes_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("message");
    QTest::newRow("a time that is none") << "--history 1 --from yesterday"
                                         << "--from takes";
    // --to comes before --from.
    QTest::newRow("an empty period")
        << "--history 1 --from 2026-12-01T00:00:10Z --to 2026-12-01T00:00:05Z"
        << "The period is empty";
    QTest::newRow("an unknown recording") << "--history 99"
                                          << "There is no recording 99";
  }
  void mistakes() {
    QFETCH(QString, line);
    QFETCH(QString, message);
    const Run r = run(line);
    QCOMPARE(r.status, 2);
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    QVERIFY(r.out.isEmpty());
  }

  // No history yet: said so, and no file is made for it.
  void noHistoryFile() {
    // A data folder of its own with nothing in it; run() uses it in place of data_.
    QTemporaryDir empty;
    const Run r = run(QStringLiteral("--history"), empty.path());
    QCOMPARE(r.status, 2);
    QVERIFY2(r.err.contains(QLatin1String("No recorded history yet")), qPrintable(r.err));
    // The folder must still be empty afterwards, so the program made neither a history file nor a
    // folder for it.
    QVERIFY(QDir(empty.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
  }
};

QTEST_GUILESS_MAIN(TestHistoryMode)
#include "tst_historymode.moc"
