// `--report watch --record`: the program itself, over TCP to a port on
// loopback (no privilege, no namespace), with its history in the test's
// folder, read back through the history's reader.

#include <sqlite3.h>

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <limits>

#include "LoopbackPort.h"
#include "history/HistoryDatabase.h"
#include "history/HistoryReader.h"

using namespace history;

class TestReportRecord : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;
  LoopbackPort port_;

  QString historyPath(const QString& data) const {
    return data + QStringLiteral("/sonarello/history.sqlite");
  }

  // The program with its settings and history in `data`.
  void start(QProcess& p, const QString& data, const QStringList& extra) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), data);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir_.filePath(QStringLiteral("config")));
    env.remove(QStringLiteral("DISPLAY"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(SONARELLO_PATH),
            QStringList{QStringLiteral("--report"), QStringLiteral("watch"), target(),
                        QStringLiteral("-i"), QStringLiteral("50"), QStringLiteral("-W"),
                        QStringLiteral("500"), QStringLiteral("-n"), QStringLiteral("--record")} +
                extra);
    QVERIFY(p.waitForStarted());
  }

  QString target() const { return QStringLiteral("127.0.0.1:%1").arg(port_.port()); }

 private Q_SLOTS:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    QVERIFY(port_.port() != 0);
  }

  // -c 5: five cycles, each probe recorded with its fate, the recording
  // ended as completed.
  void countedWatchIsRecorded() {
    const QString data = dir_.filePath(QStringLiteral("counted"));
    QProcess p;
    start(p, data, {QStringLiteral("-c"), QStringLiteral("5")});
    QVERIFY(p.waitForFinished(20000));
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    QVERIFY2(p.exitCode() == 0, qPrintable(err));
    QVERIFY2(err.isEmpty(), qPrintable(err));

    HistoryDatabase db;
    QVERIFY(db.open(historyPath(data)));
    const HistoryReader reader(db.handle());
    const auto recordings = reader.recordings();
    QCOMPARE(recordings.size(), size_t(1));
    const Recording& r = recordings.front();
    QCOMPARE(r.start.target, target());
    QCOMPARE(r.start.address, QStringLiteral("127.0.0.1"));
    QCOMPARE(r.start.transport, QStringLiteral("tcp"));
    QCOMPARE(r.start.port, int(port_.port()));
    QVERIFY(r.start.settingsJson.contains(QStringLiteral("\"cycles\":5")));
    QCOMPARE(r.howEnded, QStringLiteral("completed"));
    QVERIFY(r.endMs && *r.endMs >= r.start.startMs);

    const auto probes = reader.probes(r.id, 0, std::numeric_limits<qint64>::max());
    const auto nodes = reader.nodeAddresses(r.id);
    QSet<qint64> cycles;
    for (const StoredProbe& probe : probes) {
      // The target answers at the first hop (and past it, where the first
      // cycle looked): every probe its reply.
      QCOMPARE(probe.kind, ProbeKind::Reply);
      QVERIFY(probe.rttUs >= 0);
      QVERIFY(probe.sentMs >= r.start.startMs && probe.sentMs <= *r.endMs);
      QCOMPARE(nodes.at(size_t(probe.node)), QStringLiteral("127.0.0.1"));
      if (probe.hop == 1) cycles.insert(probe.cycle);
    }
    // One probe at hop 1 in each of the five cycles.
    QCOMPARE(std::count_if(probes.begin(), probes.end(), [](const auto& p) { return p.hop == 1; }),
             5);
    QCOMPARE(cycles, (QSet<qint64>{1, 2, 3, 4, 5}));
  }

  // Without -c it runs until SIGTERM, and the recording ends as stopped.
  void unattendedWatchEndsOnSigterm() {
    const QString data = dir_.filePath(QStringLiteral("unattended"));
    QProcess p;
    start(p, data, {});
    QTest::qWait(1500);
    QCOMPARE(p.state(), QProcess::Running);
    p.terminate();  // SIGTERM
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());

    HistoryDatabase db;
    QVERIFY(db.open(historyPath(data)));
    const HistoryReader reader(db.handle());
    const auto recordings = reader.recordings();
    QCOMPARE(recordings.size(), size_t(1));
    QCOMPARE(recordings.front().howEnded, QStringLiteral("stopped"));
    QVERIFY(recordings.front().start.settingsJson.contains(QStringLiteral("\"cycles\":0")));
    const auto probes = reader.probes(recordings.front().id, 0, std::numeric_limits<qint64>::max());
    QVERIFY2(probes.size() >= 5, qPrintable(QString::number(probes.size())));
    for (const StoredProbe& probe : probes) QCOMPARE(probe.kind, ProbeKind::Reply);
  }

  // A history that a newer version wrote: said on standard error, left as
  // it is, and the watch runs all the same.
  void newerHistoryIsSaidAndTheWatchRuns() {
    const QString data = dir_.filePath(QStringLiteral("newer"));
    {
      HistoryDatabase db;
      QVERIFY(db.open(historyPath(data)));
      QCOMPARE(sqlite3_exec(db.handle(), "PRAGMA user_version=99", nullptr, nullptr, nullptr),
               SQLITE_OK);
    }
    QProcess p;
    start(p, data, {QStringLiteral("-c"), QStringLiteral("2")});
    QVERIFY(p.waitForFinished(20000));
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    QCOMPARE(p.exitCode(), 0);
    QVERIFY2(err.startsWith(QStringLiteral("sonarello: The history file ")) &&
                 err.contains(QStringLiteral("newer version")),
             qPrintable(err));
    QVERIFY(p.readAllStandardOutput().contains("Verdict"));
    HistoryDatabase db;
    QVERIFY(db.open(historyPath(data)));
    QVERIFY(HistoryReader(db.handle()).recordings().empty());
  }
};

QTEST_GUILESS_MAIN(TestReportRecord)
#include "tst_report_record.moc"
