/*
 * Checks the history list window, the single-recording window, the retention settings and the
 * duration text against a real SQLite history file in a temporary directory. Each test writes its
 * recordings with a HistoryWriter, either through the record helper or inline, and lets the writer
 * leave scope before a window opens the same file. Confirmation questions are answered through
 * setQuestionHandler, and cleanup clears the handler after every test function.
 */
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include "history/HistoryDatabase.h"
#include "history/HistoryReader.h"
#include "history/HistoryWriter.h"
#include "historywindow/HistoryWindow.h"
#include "historywindow/RecordingWindow.h"
#include "historywindow/RetentionDialog.h"
#include "period/PeriodReport.h"
#include "period/RecordingSummary.h"
#include "settings/OwnSettings.h"
#include "timeline/TimelineView.h"
#include "watchwindow/WatchTableModel.h"
#include "window/MessageBox.h"

using namespace sonarello;
using namespace sonarello::historywindow;

namespace {

constexpr qint64 kStart = 1'800'000'000'000;  // a fixed UTC time

// A recording of `cycles` one-second cycles over three hops, the target
// (hop 3) losing every `lossEvery`-th cycle (0: none).
qint64 record(history::HistoryWriter& w, const QString& target, qint64 startMs, int cycles,
              int lossEvery) {
  history::RecordingStart s;
  s.target = target;
  s.address = QStringLiteral("192.0.2.1");
  s.transport = QStringLiteral("icmp");
  s.startMs = startMs;
  const qint64 id = w.begin(s);
  // Cycles run from 1 and each is sent at startMs + c * 1000, so 40 cycles end their sends at
  // startMs + 40 000.
  for (int c = 1; c <= cycles; ++c) {
    const qint64 sent = startMs + c * 1000;
    for (int hop = 1; hop <= 3; ++hop) {
      w.probeSent(id, hop, c, sent);
      // With lossEvery 4 over 40 cycles, cycles 4, 8, … 40 are lost at the target, which is 10 of
      // 40, the 25.0 % expected in listsAndDeletes.
      const bool lost = hop == 3 && lossEvery > 0 && c % lossEvery == 0;
      if (lost)
        w.probeSettled(id, hop, c, history::ProbeKind::Lost, -1, {});
      else if (hop == 3)
        w.probeSettled(id, hop, c, history::ProbeKind::Reply, 20'000, s.address);
      else
        w.probeSettled(id, hop, c, history::ProbeKind::HopReply, hop * 5'000,
                       QStringLiteral("10.0.%1.1").arg(hop));
    }
  }
  // The end time is one second after the last send, so 40 cycles give 41 s, the duration
  // listsAndDeletes expects.
  w.end(id, startMs + (cycles + 1) * 1000, QStringLiteral("stopped"));
  return id;
}

}  // namespace

class TestHistoryWindow : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Clearing the handler stops a lambda that captured a test's local, such as asked, from being
  // called after that test returns.
  void cleanup() { setQuestionHandler({}); }

  // The list shows each recording newest first with its duration, the
  // loss to the target and how it ended; Delete asks, then removes all of
  // that recording and nothing of the other.
  void listsAndDeletes() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.sqlite"));
    qint64 first = 0, second = 0;
    {
      history::HistoryWriter w(path);
      first = record(w, QStringLiteral("old.example"), kStart, 40, 4);
      second = record(w, QStringLiteral("new.example"), kStart + 3'600'000, 30, 0);
      // The window reads the file through its own connection, so the events are flushed before it
      // opens.
      w.flush();
    }
    HistoryWindow window(path, dir.filePath(QStringLiteral("classic.ini")));
    QStandardItemModel* m = window.model();
    QCOMPARE(m->rowCount(), 2);
    // The second recording starts an hour after the first, so newest-first puts it in row 0 and
    // old.example in row 1.
    QCOMPARE(window.recordingAt(0), second);
    QVERIFY(m->item(0, HistoryWindow::Target)->text().startsWith(QStringLiteral("new.example")));
    QCOMPARE(m->item(1, HistoryWindow::Duration)->text(), QStringLiteral("41 s"));
    QCOMPARE(m->item(1, HistoryWindow::Loss)->text(), QStringLiteral("25.0 %"));
    QCOMPARE(m->item(0, HistoryWindow::Loss)->text(), QStringLiteral("0.0 %"));
    QCOMPARE(m->item(1, HistoryWindow::Ended)->text(), QStringLiteral("stopped"));
    QVERIFY(!m->item(1, HistoryWindow::Verdict)->text().isEmpty());

    // Declined: nothing goes.
    window.list()->selectRow(1);
    // A declined question makes deleteSelected return false and leaves both rows.
    setQuestionHandler([](const MessageBoxCall&) { return false; });
    QVERIFY(!window.deleteSelected());
    QCOMPARE(m->rowCount(), 2);

    QString asked;
    // The handler keeps the question text so the test can check that it names the selected
    // recording, old.example.
    setQuestionHandler([&](const MessageBoxCall& call) {
      asked = call.text;
      return true;
    });
    QVERIFY(window.deleteSelected());
    QVERIFY(asked.contains(QStringLiteral("old.example")));
    QCOMPARE(m->rowCount(), 1);
    QCOMPARE(window.recordingAt(0), second);

    history::HistoryDatabase db;
    QVERIFY(db.open(path));
    const history::HistoryReader reader(db.handle());
    // The reader's hour from kStart covers all 41 s of the first recording, so empty results mean
    // its rows, probes and minute roll-ups are gone.
    QVERIFY(!reader.recording(first));
    QVERIFY(reader.probes(first, kStart, kStart + 3'600'000).empty());
    QVERIFY(reader
                .hopFiguresFrom(history::HopFigures::Source::MinuteRollUps, first, kStart,
                                kStart + 3'600'000)
                .empty());
    // 30 cycles times 3 hops gives 90 probes, and the two-hour range covers the second recording's
    // start at kStart + 3 600 000.
    QCOMPARE(reader.probes(second, kStart, kStart + 7'200'000).size(), size_t(90));
  }

  // Open asks for the selected recording; with nothing recorded the
  // status line says so and Open and Delete are off.
  void openAndEmpty() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.sqlite"));
    {
      HistoryWindow empty(path, dir.filePath(QStringLiteral("classic.ini")));
      QCOMPARE(empty.model()->rowCount(), 0);
      // The file is fresh here, so the window opens an empty history and shows this status text.
      QCOMPARE(empty.statusLine()->text(), QStringLiteral("No recorded history yet."));
      QVERIFY(!empty.openButton()->isEnabled());
      QVERIFY(!empty.deleteButton()->isEnabled());
    }
    qint64 id = 0;
    {
      history::HistoryWriter w(path);
      id = record(w, QStringLiteral("a.example"), kStart, 25, 0);
    }
    HistoryWindow window(path, dir.filePath(QStringLiteral("classic.ini")));
    QSignalSpy open(&window, &HistoryWindow::openRequested);
    QVERIFY(window.openButton()->isEnabled());
    window.openButton()->click();
    QCOMPARE(open.size(), 1);
    // The signal's first argument carries the recording id, which is read as a 64-bit integer.
    QCOMPARE(open.first().first().toLongLong(), id);
  }

  // A recording opens as its timeline over the table and verdict of the
  // whole recording; a period selected on the timeline shows that
  // period's table and verdict alone, and is what File saves.
  void aRecordingShowsAnyPeriod() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.sqlite"));
    qint64 id = 0;
    {
      history::HistoryWriter w(path);
      // 60 cycles; the target silent in cycles 21..30.
      history::RecordingStart s;
      s.target = QStringLiteral("b.example");
      s.address = QStringLiteral("192.0.2.7");
      s.transport = QStringLiteral("icmp");
      s.startMs = kStart;
      id = w.begin(s);
      for (int c = 1; c <= 60; ++c) {
        const qint64 sent = kStart + c * 1000;
        // Two hops: hop 1 always answers, and hop 2, the target, is lost in cycles 21 to 30, which
        // is 10 of the 60 cycles.
        for (int hop = 1; hop <= 2; ++hop) {
          w.probeSent(id, hop, c, sent);
          if (hop == 1)
            w.probeSettled(id, hop, c, history::ProbeKind::HopReply, 3'000,
                           QStringLiteral("10.0.1.1"));
          else if (c >= 21 && c <= 30)
            w.probeSettled(id, hop, c, history::ProbeKind::Lost, -1, {});
          else
            w.probeSettled(id, hop, c, history::ProbeKind::Reply, 9'000, s.address);
        }
      }
      w.end(id, kStart + 61'000, QStringLiteral("stopped"));
    }
    RecordingWindow window(path, id);
    QVERIFY(window.isValid());
    QCOMPARE(window.model()->rowCount(), 2);
    const int lossColumn = watchwindow::WatchTableModel::Loss;
    // The whole recording loses 10 of 60 cycles at the target, about 16.7 %.
    QCOMPARE(period::targetLossPercent(window.period()), 100.0 * 10 / 60);
    QVERIFY(window.periodLine()->text().startsWith(QStringLiteral("Whole recording:")));

    // The sends of cycles 21 to 30 fall between these times, and the test expects exactly those 10
    // cycles, all lost, which gives 100 %.
    window.timeline()->setSelection(kStart + 21'000, kStart + 31'000);
    QCOMPARE(window.period().verdict.cycles, 10);
    QCOMPARE(period::targetLossPercent(window.period()), 100.0);
    QVERIFY(window.periodLine()->text().startsWith(QStringLiteral("Selected period:")));
    QVERIFY(window.timeline()->summary().contains(QStringLiteral("selected")));

    // Cycles 35 to 60 come after the silent stretch, so the target's loss is 0, and row 1 of the
    // table is the target hop.
    window.timeline()->setSelection(kStart + 35'000, kStart + 61'000);
    QCOMPARE(period::targetLossPercent(window.period()), 0.0);
    QCOMPARE(window.model()->cellText(1, lossColumn), QStringLiteral("0.0"));
    const QString json = dir.filePath(QStringLiteral("period.json"));
    // An empty string from savePeriod means the save succeeded.
    QCOMPARE(window.savePeriod(json, report::ReportFormat::Json), QString());
    QFile f(json);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray saved = f.readAll();
    QVERIFY(saved.contains("b.example"));
    // Either key is accepted, so the check holds whichever hop key name the JSON report writes.
    QVERIFY(saved.contains("\"hops\"") || saved.contains("\"hop\""));

    window.timeline()->clearSelection();
    QVERIFY(window.periodLine()->text().startsWith(QStringLiteral("Whole recording:")));
    const QString png = dir.filePath(QStringLiteral("timeline.png"));
    QVERIFY(window.timeline()->savePng(png));
    QVERIFY(!QImage(png).isNull());
  }

  // The retention is kept in our own file, whole days and megabytes, and
  // a value out of range reads as the default.
  void retentionSettings() {
    QTemporaryDir dir;
    const QString classic = dir.filePath(QStringLiteral("classic.ini"));
    OwnSettings own(classic);
    // The defaults are 7 days of probes, 30 of minute roll-ups, 365 of hour roll-ups and a 1024 MB
    // bound, as the dialog's spin boxes show.
    QCOMPARE(own.retention(), history::RetentionSettings{});
    RetentionDialog dialog(own.retention());
    QCOMPARE(dialog.probeDays()->value(), 7);
    QCOMPARE(dialog.minuteDays()->value(), 30);
    QCOMPARE(dialog.hourDays()->value(), 365);
    QCOMPARE(dialog.sizeLimit()->value(), 1024);
    dialog.probeDays()->setValue(2);
    dialog.sizeLimit()->setValue(50);
    QVERIFY(own.setRetention(dialog.retention()));
    const history::RetentionSettings r = OwnSettings(classic).retention();
    // 2 days is 172 800 000 ms and 50 MB is 50 << 20 = 52 428 800 bytes, the units the settings
    // are stored in.
    QCOMPARE(r.probesMs, 2LL * 24 * 3600 * 1000);
    QCOMPARE(r.minuteRollUpsMs, 30LL * 24 * 3600 * 1000);
    QCOMPARE(r.sizeBoundBytes, 50LL << 20);
    // The settings are written to own.path(), and the classic file named at construction stays
    // untouched.
    QVERIFY(!QFile::exists(classic));  // the classic file is never written

    QSettings file(own.path(), QSettings::IniFormat);
    // A negative day count and a non-numeric one are each read back as the default, not clamped or
    // parsed.
    file.setValue(QStringLiteral("History/ProbeDays"), -3);
    file.setValue(QStringLiteral("History/HourDays"), QStringLiteral("lots"));
    file.sync();
    const history::RetentionSettings bad = OwnSettings(classic).retention();
    QCOMPARE(bad.probesMs, history::RetentionSettings{}.probesMs);
    QCOMPARE(bad.hourRollUpsMs, history::RetentionSettings{}.hourRollUpsMs);
  }

  void durations_data() {
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<QString>("text");
    // 45 400 ms shows as 45 s, because part seconds are dropped, and each row shows only the two
    // largest units.
    QTest::newRow("seconds") << qint64(45'400) << QStringLiteral("45 s");
    QTest::newRow("minutes") << qint64(125'000) << QStringLiteral("2 min 5 s");
    QTest::newRow("hours") << qint64(7'500'000) << QStringLiteral("2 h 5 min");
    QTest::newRow("days") << qint64(3 * 86'400'000LL + 4 * 3'600'000LL)
                          << QStringLiteral("3 d 4 h");
  }
  void durations() {
    QFETCH(qint64, ms);
    QFETCH(QString, text);
    QCOMPARE(period::durationText(ms), text);
  }
};

// A full application object is used here, unlike the GUI-less tests, because these tests build
// widgets.
QTEST_MAIN(TestHistoryWindow)
#include "tst_historywindow.moc"
