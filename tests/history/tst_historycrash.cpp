// Recording processes (one, or two at once on the same file) killed with
// SIGKILL in the middle of their work, without a write failing: the file
// reopens as ours and, once their live journals are replayed, holds every
// probe handed to the writer before the kill, settled as it was, and keeps
// the probes still in flight as sent, unsettled. The roll-ups the killed
// writers still owed are rebuilt from the probes when a writer next opens
// the file.
//
// The writer runs in a child: this same executable, started with
// SONARELLO_HISTORY_CRASH_CHILD=<file>, which records a 3-hop watch at a
// cycle every 10 ms, settles each probe 5 cycles after it was sent, and
// prints each cycle's number once the writer has it.

#include <signal.h>
#include <sqlite3.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <thread>

#include "history/HistoryDatabase.h"
#include "history/HistoryReader.h"
#include "history/HistoryWriter.h"
#include "history/Sqlite.h"

using namespace history;

namespace {

constexpr int kHops = 3;
constexpr int kSettleAfter = 5;
constexpr qint64 kRunMs = 3500;

qint32 rttOf(qint64 cycle, int hop) { return qint32(1000 + cycle * 10 + hop); }

[[noreturn]] void runChild(const QString& path) {
  HistoryWriter writer(path);
  if (!writer.isRecording()) {
    std::fprintf(stdout, "error %s\n", qPrintable(writer.message()));
    std::fflush(stdout);
    std::_Exit(3);
  }
  RecordingStart start;
  start.target = QStringLiteral("192.0.2.77");
  start.transport = QStringLiteral("icmp");
  start.startMs = QDateTime::currentMSecsSinceEpoch();
  const qint64 id = writer.begin(start);
  std::fprintf(stdout, "recording %lld\n", static_cast<long long>(id));
  std::fflush(stdout);
  for (qint64 c = 0;; ++c) {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (int hop = 0; hop < kHops; ++hop) writer.probeSent(id, hop, c, now);
    if (c >= kSettleAfter) {
      for (int hop = 0; hop < kHops; ++hop)
        writer.probeSettled(id, hop, c - kSettleAfter, ProbeKind::Reply,
                            rttOf(c - kSettleAfter, hop), QStringLiteral("10.0.0.%1").arg(hop));
    }
    if (const QString error = writer.lastError(); !error.isEmpty())
      std::fprintf(stdout, "error %s\n", qPrintable(error));
    std::fprintf(stdout, "%lld\n", static_cast<long long>(c));
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

// One recording child as the test sees it: its recording, and when each
// cycle's line arrived.
struct Child {
  std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
  qint64 recording = 0;
  std::map<qint64, qint64> arrivedMs;  // cycle -> when its line arrived
};

class TestHistoryCrash : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void killedWritersLoseNothingHandedOver_data();
  void killedWritersLoseNothingHandedOver();

 private:
  void checkRecording(const HistoryReader& reader, const Child& child, qint64 killedMs);
  static bool rollUpsMatchProbes(const HistoryReader& reader, qint64 recording);
};

void TestHistoryCrash::killedWritersLoseNothingHandedOver_data() {
  QTest::addColumn<int>("processes");
  QTest::newRow("one recording process") << 1;
  QTest::newRow("two recording processes at once") << 2;
}

void TestHistoryCrash::killedWritersLoseNothingHandedOver() {
  QFETCH(int, processes);
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("history.sqlite"));
  std::vector<Child> children(static_cast<size_t>(processes));
  for (Child& child : children) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("SONARELLO_HISTORY_CRASH_CHILD"), path);
    child.process->setProcessEnvironment(env);
    child.process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.process->start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.process->waitForStarted());
  }

  QElapsedTimer clock;
  clock.start();
  bool started = false;
  while (!started || clock.elapsed() < kRunMs) {
    for (Child& child : children) {
      child.process->waitForReadyRead(10);
      while (child.process->canReadLine()) {
        const QByteArray line = child.process->readLine().trimmed();
        QVERIFY2(!line.startsWith("error"), line.constData());
        if (line.startsWith("recording ")) {
          child.recording = line.mid(10).toLongLong();
        } else {
          child.arrivedMs[line.toLongLong()] = clock.elapsed();
        }
      }
    }
    if (!started && std::all_of(children.begin(), children.end(),
                                [](const Child& c) { return c.recording > 0; })) {
      started = true;
      clock.restart();
      for (Child& child : children) child.arrivedMs.clear();  // from the common start on
    }
    if (!started && clock.elapsed() > 10000) QFAIL("a child never started recording");
  }
  for (Child& child : children) ::kill(pid_t(child.process->processId()), SIGKILL);
  const qint64 killedMs = clock.elapsed();
  for (Child& child : children) {
    QVERIFY(child.process->waitForFinished());
    QCOMPARE(child.process->exitStatus(), QProcess::CrashExit);
    QVERIFY(child.arrivedMs.size() > 50);
  }

  // Starting side by side, neither took the other's live file for broken.
  QVERIFY2(QDir(dir.path()).entryList({QStringLiteral("*.broken-*")}).isEmpty(),
           qPrintable(QDir(dir.path()).entryList().join(QLatin1Char(' '))));
  // As the kill left it: the newest probes only in the writers' journals.
  const QStringList journals = {QStringLiteral("history.sqlite-live-*")};
  QCOMPARE(QDir(dir.path()).entryList(journals).size(), children.size());
  std::map<qint64, size_t> probesAsLeft;
  {
    sqlite3* raw = nullptr;
    QCOMPARE(
        sqlite3_open_v2(QFile::encodeName(path).constData(), &raw, SQLITE_OPEN_READONLY, nullptr),
        SQLITE_OK);
    HistoryReader asLeft(raw);
    for (const Child& child : children)
      probesAsLeft[child.recording] =
          asLeft.probes(child.recording, 0, std::numeric_limits<qint64>::max()).size();
    sqlite3_close_v2(raw);
  }
  HistoryDatabase db;
  QVERIFY(db.open(path));
  QCOMPARE(db.state(), HistoryDatabase::State::ReadWrite);
  QVERIFY2(db.message().isEmpty(), qPrintable(db.message()));
  sqlite::Statement check(db.handle(), "PRAGMA integrity_check");
  QCOMPARE(check.step(), SQLITE_ROW);
  QCOMPARE(check.text(0), QStringLiteral("ok"));
  HistoryReader reader(db.handle());
  if (reader.recordings().size() != children.size()) {
    for (const Child& c : children)
      qWarning("child recording %lld", static_cast<long long>(c.recording));
    qWarning() << QDir(dir.path()).entryList(QDir::Files);
  }
  QCOMPARE(reader.recordings().size(), children.size());
  QVERIFY(QDir(dir.path()).entryList(journals).isEmpty());  // replayed and removed
  for (const Child& child : children) {
    QVERIFY(reader.probes(child.recording, 0, std::numeric_limits<qint64>::max()).size() >
            probesAsLeft[child.recording]);
    checkRecording(reader, child, killedMs);
    if (QTest::currentTestFailed()) return;
    // Opening the file rebuilt the roll-ups the killed writers still owed.
    QVERIFY(rollUpsMatchProbes(reader, child.recording));
  }
  db.close();

  // And the file takes the next recording.
  HistoryWriter writer(path);
  QVERIFY(writer.isRecording());
  RecordingStart start;
  start.target = QStringLiteral("192.0.2.78");
  start.transport = QStringLiteral("icmp");
  QVERIFY(writer.begin(start) > 0);
}

// Every figure of the minute and of the hour roll-ups over the whole
// recording is the probes' (percentiles aside).
bool TestHistoryCrash::rollUpsMatchProbes(const HistoryReader& reader, qint64 recording) {
  constexpr qint64 kAll = std::numeric_limits<qint64>::max() / 2;
  const auto probes = reader.hopFiguresFrom(HopFigures::Source::Probes, recording, 0, kAll);
  for (const auto source : {HopFigures::Source::MinuteRollUps, HopFigures::Source::HourRollUps}) {
    const auto rolled = reader.hopFiguresFrom(source, recording, 0, kAll);
    if (rolled.size() != probes.size()) return false;
    for (size_t i = 0; i < probes.size(); ++i) {
      const HopFigures& a = probes[i];
      const HopFigures& b = rolled[i];
      if (a.hop != b.hop || a.sent != b.sent || a.lost != b.lost || a.unsettled != b.unsettled ||
          a.answered != b.answered || a.minUs != b.minUs || a.maxUs != b.maxUs ||
          a.lastUs != b.lastUs || std::fabs(a.avgUs - b.avgUs) > 1e-6 ||
          std::fabs(a.jitterUs - b.jitterUs) > 1e-6 || a.nodes != b.nodes)
        return false;
    }
  }
  return true;
}

void TestHistoryCrash::checkRecording(const HistoryReader& reader, const Child& child,
                                      qint64 killedMs) {
  const auto rec = reader.recording(child.recording);
  QVERIFY(rec.has_value());
  QVERIFY(!rec->endMs.has_value());  // it never ended

  std::map<int, std::map<qint64, StoredProbe>> byHop;
  for (const StoredProbe& p : reader.probes(child.recording, 0, std::numeric_limits<qint64>::max()))
    byHop[p.hop][p.cycle] = p;
  QCOMPARE(int(byHop.size()), kHops);
  for (int hop = 0; hop < kHops; ++hop) {
    const auto& probes = byHop[hop];
    // No holes: cycles 0..last, each settled as the child settled it, the
    // settled ones first, the ones in flight at the last write after them.
    qint64 expect = 0;
    qint64 lastSettled = -1;
    qint64 firstPending = -1;
    for (const auto& [cycle, p] : probes) {
      QCOMPARE(cycle, expect++);
      if (p.kind == ProbeKind::Pending) {
        if (firstPending < 0) firstPending = cycle;
      } else {
        QCOMPARE(p.kind, ProbeKind::Reply);
        QCOMPARE(p.rttUs, rttOf(cycle, hop));
        QVERIFY2(firstPending < 0, "a settled probe after an unsettled one");
        lastSettled = cycle;
      }
    }
    const qint64 lastCycle = probes.rbegin()->first;
    if (hop == 0) {
      const auto next = child.arrivedMs.find(lastCycle + 1);
      const qint64 lostFrom = next != child.arrivedMs.end() ? next->second : killedMs;
      qInfo("recording %lld: the kill lost %lld cycles, those of the last %lld ms",
            static_cast<long long>(child.recording),
            static_cast<long long>(child.arrivedMs.rbegin()->first - lastCycle),
            static_cast<long long>(killedMs - lostFrom));
    }
    QVERIFY2(firstPending > lastSettled, "the probes in flight at the kill are kept as sent");
    QVERIFY(lastCycle - firstPending + 1 >= kSettleAfter - 1);
    QVERIFY(lastCycle - firstPending + 1 <= kSettleAfter + 1);

    // Nothing handed over was lost.
    for (const auto& [cycle, at] : child.arrivedMs) {
      QVERIFY2(cycle <= lastCycle,
               qPrintable(QStringLiteral("cycle %1 sent %2 ms before the kill is missing")
                              .arg(cycle)
                              .arg(killedMs - at)));
      if (child.arrivedMs.count(cycle + kSettleAfter))
        QVERIFY2(cycle <= lastSettled,
                 qPrintable(QStringLiteral("the settle of cycle %1 is missing").arg(cycle)));
    }
  }

  // The table counts the probes in flight apart, never as lost.
  for (const HopFigures& f :
       reader.hopFigures(child.recording, 0, std::numeric_limits<qint64>::max())) {
    QCOMPARE(f.lost, qint64(0));
    QVERIFY(f.unsettled >= kSettleAfter - 1);
  }
}

int main(int argc, char** argv) {
  const QString childPath = qEnvironmentVariable("SONARELLO_HISTORY_CRASH_CHILD");
  if (!childPath.isEmpty()) runChild(childPath);
  QCoreApplication app(argc, argv);
  TestHistoryCrash test;
  return QTest::qExec(&test, argc, argv);
}

#include "tst_historycrash.moc"
