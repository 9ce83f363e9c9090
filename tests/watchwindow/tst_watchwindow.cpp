// The route watch window over a scripted path (a transport of the tests'
// own behind the probing core): the table's texts, the verdict line, Copy,
// Save, Stop and Restart, one window per host, Escape.

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>
#include <limits>
#include <map>

#include <sqlite3.h>

#include "ScriptedPathTransport.h"
#include "history/HistoryDatabase.h"
#include "history/HistoryReader.h"
#include "history/HistoryWriter.h"
#include "report/CsvReportWriter.h"
#include "settings/PingSettings.h"
#include "timeline/TimelineView.h"
#include "watch/WatchHop.h"
#include "watch/WatchTable.h"
#include "watchwindow/WatchTableModel.h"
#include "watchwindow/WatchTableText.h"
#include "watchwindow/WatchWindow.h"
#include "watchwindow/WatchWindows.h"
#include "window/FileDialog.h"
#include "window/HelpContext.h"
#include "window/MessageBox.h"

using namespace sonarello;
using namespace sonarello::watchwindow;
using Node = ScriptedPathTransport::Node;

namespace {

// Routers at 10.0.<i>.1 with 0.1 ms per hop, the target at 10.0.99.1;
// router 2 drops 2 of every 5 of its own answers.
std::vector<Node> ownLossPath() {
  std::vector<Node> nodes(4);
  for (size_t i = 0; i < nodes.size(); ++i) {
    nodes[i].address = net::IpAddress::v4(10, 0, static_cast<uint8_t>(i + 1), 1);
    nodes[i].rttNs = 100'000 * static_cast<qint64>(i + 1);
  }
  nodes[1].own.modulus = 5;
  nodes[1].own.below = 2;
  nodes.back().address = net::IpAddress::v4(10, 0, 99, 1);
  return nodes;
}

std::unique_ptr<probe::ProbeCore> scriptedCore() {
  auto core = std::make_unique<probe::ProbeCore>();
  core->setTransport(probe::TransportKind::Icmp,
                     std::make_unique<ScriptedPathTransport>(ownLossPath()));
  return core;
}

report::WatchHopRecord hop(int number, QList<report::WatchNodeRecord> nodes,
                           const QList<qint64>& rttUs, bool own = false) {
  report::WatchHopRecord r;
  r.hop = number;
  r.nodes = std::move(nodes);
  for (const qint64 us : rttUs) {
    r.figures.addSent();
    if (us < 0) {
      r.figures.addLoss();
    } else {
      r.figures.addReply(us * 1000);
    }
  }
  r.lastNs = rttUs.isEmpty() || rttUs.back() < 0 ? -1 : rttUs.back() * 1000;
  r.ownLoss = own;
  return r;
}

// What a history file holds: its recordings, and the fates of a recording's
// probes by hop.
struct Stored {
  std::vector<history::Recording> recordings;
  std::map<qint64, std::vector<history::StoredProbe>> probes;  // by recording
};

Stored readHistory(const QString& path) {
  Stored out;
  if (!QFileInfo::exists(path)) return out;
  history::HistoryDatabase db;
  if (!db.open(path)) return out;
  const history::HistoryReader reader(db.handle());
  out.recordings = reader.recordings();
  for (const auto& r : out.recordings)
    out.probes[r.id] = reader.probes(r.id, 0, std::numeric_limits<qint64>::max());
  return out;
}

QString readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

}  // namespace

class TestWatchWindow : public QObject {
  Q_OBJECT

  PingSettings m_settings;
  QTemporaryDir m_dir;

 private Q_SLOTS:
  void initTestCase() {
    QVERIFY(m_dir.isValid());
    m_settings.PingInterval = 1;  // below the floor: the watch runs at 2 ms
    m_settings.PingTimeout = 40;
    m_settings.PingSize = 32;
    // Every window records: the user's history and the windows' own stores
    // go into the test's folder.
    for (const char* name : {"XDG_DATA_HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME"}) {
      const QString dir = m_dir.filePath(QString::fromLatin1(name));
      QVERIFY(QDir().mkpath(dir));
      QFile::setPermissions(
          dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
      qputenv(name, dir.toLocal8Bit());
    }
  }
  void cleanup() {
    setSaveDialogHandler({});
    setQuestionHandler({});
  }

  // The cells and the copied text from fixed rows: names with addresses,
  // a further node, the "???" row, the own-loss mark, empty figures.
  void tableTextFromFixedRows() {
    WatchTableModel model;
    WatchSnapshot s;
    s.rows = {hop(1,
                  {{QStringLiteral("10.77.0.2"), QStringLiteral("r1.lab"), 2},
                   {QStringLiteral("10.77.9.2"), QString(), 1}},
                  {400, 420, 410}),
              hop(2, {}, {-1, -1}, true),
              hop(3, {{QStringLiteral("10.77.2.2"), QString(), 1}}, {-1, 1000}, true),
              hop(4, {{QStringLiteral("10.77.3.2"), QStringLiteral("t.lab"), 2}}, {1500, 2505})};
    model.setRows(s.rows);
    s.info.name = QStringLiteral("t.lab");
    s.info.address = QStringLiteral("10.77.3.2");
    s.info.port = 443;
    s.info.startUtcMs = 1765000000000;
    s.verdict.text = QStringLiteral("No loss to the target.");
    s.verdict.cycles = 2;
    s.verdict.durationMs = 1940;
    // For a spreadsheet: numbers only in the figure columns, the name and
    // the address apart, the run's lines after the table.
    QCOMPARE(
        tableText(s),
        QStringLiteral(
            "Hop\tNode\tAddress\tOther nodes\tLoss %\tOwn loss\tSent\tRecv\tLast\tAvg\tBest"
            "\tWorst\tStDev\tJitter\n"
            "1\tr1.lab\t10.77.0.2\t10.77.9.2\t0.0\t\t3\t3\t0.41\t0.41\t0.40\t0.42\t0.01\t0.02\n"
            "2\t???\t\t\t100.0\town\t2\t0\t\t\t\t\t\t\n"
            "3\t\t10.77.2.2\t\t50.0\town\t2\t1\t1.00\t1.00\t1.00\t1.00\t0.00\t\n"
            "4\tt.lab\t10.77.3.2\t\t0.0\t\t2\t2\t2.51\t2.00\t1.50\t2.51\t0.50\t1.01\n"
            "\n"
            "Target\tt.lab [10.77.3.2] on TCP port 443\n"
            "Started\t2025-12-06 05:46:40 UTC\n"
            "Duration\t1.9 s\n"
            "Cycles\t2\n"
            "Verdict\tNo loss to the target.\n"));
    QCOMPARE(model.cellText(0, WatchTableModel::Node), QStringLiteral("r1.lab (10.77.0.2) +1"));
    QCOMPARE(model.cellText(1, WatchTableModel::Loss), QStringLiteral("100.0 (own)"));
    // The own mark explains itself; the node cell lists every node.
    QVERIFY(model.data(model.index(1, WatchTableModel::Loss), Qt::ToolTipRole)
                .toString()
                .contains(QStringLiteral("drops only its own replies")));
    QCOMPARE(model.data(model.index(0, WatchTableModel::Node), Qt::ToolTipRole).toString(),
             QStringLiteral("r1.lab (10.77.0.2): 2 answers\n10.77.9.2: 1 answers"));
    QCOMPARE(model.data(model.index(1, WatchTableModel::Last), Qt::AccessibleTextRole).toString(),
             QStringLiteral("no value"));
    // Rows leave as the path gets shorter.
    model.setRows({hop(1, {}, {-1})});
    QCOMPARE(model.rowCount(), 1);
  }

  // The loss accent reads on the palette's base, light or dark; every
  // other cell leaves its colour to the palette.
  void lossAccentFollowsThePalette_data() {
    QTest::addColumn<QColor>("base");
    QTest::newRow("light") << QColor(Qt::white);
    QTest::newRow("dark") << QColor(0x23, 0x23, 0x23);
  }
  void lossAccentFollowsThePalette() {
    QFETCH(QColor, base);
    const QPalette before = QApplication::palette();
    auto restore = qScopeGuard([&] { QApplication::setPalette(before); });
    QPalette p = before;
    p.setColor(QPalette::Base, base);
    QApplication::setPalette(p);
    WatchTableModel model;
    model.setRows({hop(1, {{QStringLiteral("10.77.0.2"), QString(), 1}}, {-1, 400})});
    const QColor accent =
        model.data(model.index(0, WatchTableModel::Loss), Qt::ForegroundRole).value<QColor>();
    QVERIFY(accent.isValid());
    const auto luminance = [](const QColor& c) {
      const auto channel = [](double v) {
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
      };
      return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
             0.0722 * channel(c.blueF());
    };
    const double l1 = luminance(accent), l2 = luminance(base);
    const double contrast = (std::max(l1, l2) + 0.05) / (std::min(l1, l2) + 0.05);
    QVERIFY2(contrast >= 4.5, qPrintable(QString::number(contrast)));
    QVERIFY(!model.data(model.index(0, WatchTableModel::Node), Qt::ForegroundRole).isValid());
  }

  // A live watch from the registry: the table fills, the verdict names
  // the router's own loss, Ctrl+C copies, Save writes the report's
  // formats, Stop and Restart, the same host raises the same window, and
  // Escape closes it.
  void liveWindow() {
    WatchWindows windows(m_settings, scriptedCore);
    windows.setLookUpNames(false);
    QVERIFY(windows.open(QStringLiteral("   ")) == nullptr);

    QPointer<WatchWindow> w = windows.open(QStringLiteral(" http://10.0.99.1/status"));
    QVERIFY(w);
    QCOMPARE(w->key(), QStringLiteral("10.0.99.1"));
    QVERIFY(w->windowTitle().contains(QStringLiteral("10.0.99.1")));
    QVERIFY(!w->isModal());
    QVERIFY(QTest::qWaitForWindowActive(w));
    QCOMPARE(w->stopButton()->text(), QStringLiteral("&Stop"));
    QCOMPARE(w->restartButton()->text(), QStringLiteral("&Restart"));

    // 30 cycles at 2 ms: enough for a verdict.
    QTRY_VERIFY_WITH_TIMEOUT(w->statusLine()->text().contains(QStringLiteral("Watching")), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(
        w->model()->rowCount() == 4 && w->model()->rows().front().figures.sent() >= 30, 10000);
    QTest::mouseClick(w->stopButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!w->isWatching(), 5000);
    QVERIFY(!w->stopButton()->isEnabled());
    QVERIFY(w->restartButton()->isEnabled());
    QVERIFY(w->statusLine()->text().startsWith(QStringLiteral("Stopped: ")));

    WatchTableModel& model = *w->model();
    QCOMPARE(model.rowCount(), 4);
    QCOMPARE(model.cellText(0, WatchTableModel::Node), QStringLiteral("10.0.1.1"));
    QCOMPARE(model.cellText(3, WatchTableModel::Node), QStringLiteral("10.0.99.1"));
    QVERIFY(model.cellText(1, WatchTableModel::Loss).endsWith(QStringLiteral(" (own)")));
    QCOMPARE(model.cellText(3, WatchTableModel::Loss), QStringLiteral("0.0"));
    const QString verdict = w->verdictLine()->text();
    QVERIFY2(verdict.startsWith(QStringLiteral("Verdict: No loss to the target.")) &&
                 verdict.contains(QStringLiteral("Hop 2 drops only its own replies.")),
             qPrintable(verdict));
    QCOMPARE(w->verdictLine()->accessibleDescription(), verdict);

    // The timeline: a lane per hop from the window's own store. The whole
    // watch selected on it gives the live table and verdict again, from
    // the stored probes; Escape returns to the live figures.
    w->refreshTimeline();
    QVERIFY(w->timeline()->source() != nullptr);
    QCOMPARE(w->timeline()->source()->hops(), (std::vector<int>{1, 2, 3, 4}));
    QVERIFY2(w->timeline()->summary().contains(QStringLiteral("4 hops")),
             qPrintable(w->timeline()->summary()));
    const QList<report::WatchHopRecord> live = model.rows();
    const QString liveVerdict = verdict.mid(QStringLiteral("Verdict: ").size());
    w->timeline()->setSelection(QDateTime::currentMSecsSinceEpoch() - 600'000,
                                QDateTime::currentMSecsSinceEpoch() + 1000);
    QVERIFY(w->selectedPeriod().has_value());
    QVERIFY(w->periodLine()->isVisible());
    QCOMPARE(model.rowCount(), live.size());
    for (int i = 0; i < live.size(); ++i) {
      const report::WatchHopRecord& row = model.rows().at(i);
      QCOMPARE(row.hop, live.at(i).hop);
      QCOMPARE(row.figures.sent(), live.at(i).figures.sent());
      QCOMPARE(row.figures.lost(), live.at(i).figures.lost());
      QCOMPARE(row.figures.averageNs(), live.at(i).figures.averageNs());
      QCOMPARE(row.ownLoss, live.at(i).ownLoss);
    }
    QCOMPARE(w->verdictLine()->text(),
             QStringLiteral("Verdict for the selected period: ") + liveVerdict);
    w->timeline()->setFocus();
    QTest::keyClick(w->timeline(), Qt::Key_Escape);
    QVERIFY(!w->selectedPeriod().has_value());
    QVERIFY(w->isVisible());  // the first Escape only leaves the period
    QCOMPARE(w->verdictLine()->text(), verdict);

    // Ctrl+C from the table: the whole table, not the current cell.
    w->table()->setFocus();
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(w->table(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), w->copyText());
    // The header, four hops, a blank line, target, start, duration, cycles
    // and verdict.
    QCOMPARE(w->copyText().count(QLatin1Char('\n')), 11);

    // Save: the report's text and CSV, rows and verdict as shown.
    const QString textPath = m_dir.filePath(QStringLiteral("watch.txt"));
    const QString csvPath = m_dir.filePath(QStringLiteral("watch.csv"));
    QString asked;
    setSaveDialogHandler([&](const SaveDialogRequest& r) {
      asked = r.proposedName;
      return r.filter.contains(QStringLiteral("csv")) ? csvPath : textPath;
    });
    w->saveTextAction()->trigger();
    QCOMPARE(asked, QStringLiteral("Route Watch 10.0.99.1.txt"));
    w->saveCsvAction()->trigger();
    const QStringList text = readAll(textPath).split(QLatin1Char('\n'));
    QCOMPARE(text.value(0), QStringLiteral("Watching the route to 10.0.99.1: cycles until "
                                           "stopped, 30 hops max, every 2 ms"));
    QVERIFY(text.value(2).startsWith(QStringLiteral("Hop  Node")));
    QVERIFY(text.value(4).contains(QStringLiteral("10.0.2.1")));
    QCOMPARE(text.value(8), verdict);
    // What the verdict stands on: the cycles, the time, the start.
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d+ cycles counted in \\d+\\.\\d s from "
                                               "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d UTC\\.$"))
                 .match(text.value(9))
                 .hasMatch(),
             qPrintable(text.value(9)));
    const QStringList csv = readAll(csvPath).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(csv.size(), 5);
    QCOMPARE(csv.front(), report::CsvReportWriter::watchColumns().join(QLatin1Char(',')));
    QVERIFY(csv.at(2).startsWith(QStringLiteral("2,10.0.2.1,")));
    QVERIFY2(csv.at(2).contains(QStringLiteral(",true,icmp,,10.0.99.1,10.0.99.1,")),
             qPrintable(csv.at(2)));
    QVERIFY(csv.at(2).contains(QStringLiteral("No loss to the target.")));
    // Copy carries the run too.
    QVERIFY(w->copyText().contains(QStringLiteral("\nTarget\t10.0.99.1\n")));

    // Restart: a new watch, the table from empty.
    QTest::mouseClick(w->restartButton(), Qt::LeftButton);
    QVERIFY(w->isWatching());
    QVERIFY(w->stopButton()->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(w->model()->rowCount() == 4, 5000);

    // The same host again (another spelling): the same window, raised.
    w->showMinimized();
    QCOMPARE(windows.open(QStringLiteral("10.0.99.1")), w.data());
    QCOMPARE(windows.count(), 1);
    QVERIFY(!w->isMinimized());
    QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(w.data()));

    // Escape during a watch asks first: No keeps it, Yes closes it and the
    // watch with it.
    QVERIFY(w->isWatching());
    QStringList questions;
    bool answer = false;
    setQuestionHandler([&](const MessageBoxCall& call) {
      questions << call.text;
      return answer;
    });
    QTest::keyClick(w->table(), Qt::Key_Escape);
    QCOMPARE(questions, QStringList{QStringLiteral("The route watch to 10.0.99.1 is still running. "
                                                   "Stop it and close the window?")});
    QVERIFY(w && w->isVisible() && w->isWatching());
    answer = true;
    QTest::keyClick(w->table(), Qt::Key_Escape);
    QTRY_VERIFY(w.isNull());
    QCOMPARE(questions.size(), 2);
    QCOMPARE(windows.count(), 0);
  }

  // The node answering now leads its cell (the path changed at hop 1: the
  // new router has fewer answers so far); the cell elides the name's start,
  // never the address or the count of further nodes.
  void nodeCellShowsTheNodeAnsweringNow() {
    WatchTableModel model;
    report::WatchHopRecord changed =
        hop(1,
            {{QStringLiteral("10.77.0.2"), QStringLiteral("old.lab"), 40},
             {QStringLiteral("10.77.0.9"), QStringLiteral("new-router.long-name.example"), 3}},
            {400});
    changed.latest = 1;
    model.setRows({changed});
    QCOMPARE(model.cellText(0, WatchTableModel::Node),
             QStringLiteral("new-router.long-name.example (10.77.0.9) +1"));
    QCOMPARE(model.data(model.index(0, WatchTableModel::Node), Qt::ToolTipRole).toString(),
             QStringLiteral("old.lab (10.77.0.2): 40 answers\n"
                            "new-router.long-name.example (10.77.0.9): 3 answers"));
    WatchWindows windows(m_settings, scriptedCore);
    windows.setLookUpNames(false);
    WatchWindow* w = windows.open(QStringLiteral("10.0.99.1"));
    QCOMPARE(w->table()->textElideMode(), Qt::ElideLeft);
    // A picture for the docs: a stopped watch showing a long name.
    QTRY_VERIFY_WITH_TIMEOUT(w->model()->rowCount() == 4, 5000);
    w->stop();
    QTRY_VERIFY_WITH_TIMEOUT(!w->isWatching(), 5000);
    QList<report::WatchHopRecord> rows = w->model()->rows();
    rows[0].nodes = changed.nodes;
    rows[0].latest = 1;
    rows[2].nodes = {{QStringLiteral("10.0.3.1"),
                      QStringLiteral("ae-12.edge-router-frankfurt-03.backbone.transit.example.net"),
                      rows[2].figures.received()}};
    w->model()->setRows(rows);
    w->table()->horizontalHeader()->doItemsLayout();
    const QString artifacts = QStringLiteral(SONARELLO_BINARY_DIR "/artifacts");
    QDir().mkpath(artifacts);
    const QByteArray scale = qgetenv("QT_SCALE_FACTOR");
    QVERIFY(w->grab().save(
        artifacts + QStringLiteral("/route-watch-long-name-%1x.png")
                        .arg(scale.isEmpty() ? QStringLiteral("1") : QString::fromLatin1(scale))));
  }

  // Each menu's access keys differ, and so do the menus'.
  void accessKeysDiffer() {
    WatchWindows windows(m_settings, scriptedCore);
    windows.setLookUpNames(false);
    WatchWindow* w = windows.open(QStringLiteral("10.0.99.1"));
    const auto key = [](const QString& text) {
      const qsizetype at = text.indexOf(QLatin1Char('&'));
      return at < 0 ? QChar() : text.at(at + 1).toLower();
    };
    QSet<QChar> menuKeys;
    // The menu bar's menus (the timeline's tool bar has a menu of its own
    // for the buttons that do not fit, without a title).
    const QList<QMenu*> menus = w->findChild<QMenuBar*>()->findChildren<QMenu*>();
    QVERIFY(menus.size() >= 3);
    for (const QMenu* menu : menus) {
      QVERIFY2(!menuKeys.contains(key(menu->title())), qPrintable(menu->title()));
      menuKeys.insert(key(menu->title()));
      QSet<QChar> keys;
      for (const QAction* a : menu->actions()) {
        if (a->isSeparator()) continue;
        QVERIFY2(!key(a->text()).isNull(), qPrintable(a->text()));
        QVERIFY2(!keys.contains(key(a->text())), qPrintable(a->text()));
        keys.insert(key(a->text()));
      }
    }
    w->setAskBeforeClosing(false);
  }

  // A target is watched in one window, however it is named: the address
  // of a name that has a window raises that window, and a name that turns
  // out to be a watched address closes its new window for the old one.
  void oneWindowPerTarget() {
    WatchWindows windows(m_settings, scriptedCore);
    windows.setLookUpNames(false);
    QPointer<WatchWindow> byName = windows.open(QStringLiteral("localhost"));
    QTRY_VERIFY_WITH_TIMEOUT(!byName->targetAddress().isEmpty(), 9000);
    const QString address = byName->targetAddress();
    QCOMPARE(windows.open(address), byName.data());
    QCOMPARE(windows.count(), 1);

    byName->setAskBeforeClosing(false);
    byName->close();
    QTRY_VERIFY(byName.isNull());
    QPointer<WatchWindow> byAddress = windows.open(address);
    // Known at once (the lookup is cached) or once looked up: either way
    // the address's window is the one left.
    QPointer<WatchWindow> again = windows.open(QStringLiteral("LocalHost"));
    QTRY_VERIFY_WITH_TIMEOUT(again.isNull() || again == byAddress, 9000);
    QCOMPARE(windows.count(), 1);
    QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(byAddress.data()));
    // The same address over TCP is another target.
    QPointer<WatchWindow> tcp =
        windows.open(address.contains(QLatin1Char(':')) ? "[" + address + "]:80" : address + ":80");
    QVERIFY(tcp != byAddress);
    QCOMPARE(windows.count(), 2);
    windows.closeAll();
  }

  // A watch over TCP is saved and copied as one: its port in the heading,
  // the transport and port in every CSV row.
  void aTcpWatchSavesAsTcp() {
    WatchWindows windows(m_settings, [] {
      auto core = std::make_unique<probe::ProbeCore>();
      core->setTransport(probe::TransportKind::Tcp,
                         std::make_unique<ScriptedPathTransport>(ownLossPath()));
      return core;
    });
    windows.setLookUpNames(false);
    QPointer<WatchWindow> w = windows.open(QStringLiteral("10.0.99.1:443"));
    QVERIFY(w);
    QTRY_VERIFY_WITH_TIMEOUT(
        w->model()->rowCount() == 4 && w->model()->rows().back().figures.received() >= 3, 10000);
    QTest::mouseClick(w->stopButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!w->isWatching(), 5000);

    const QString textPath = m_dir.filePath(QStringLiteral("tcp-watch.txt"));
    const QString csvPath = m_dir.filePath(QStringLiteral("tcp-watch.csv"));
    setSaveDialogHandler([&](const SaveDialogRequest& r) {
      return r.filter.contains(QStringLiteral("csv")) ? csvPath : textPath;
    });
    w->saveTextAction()->trigger();
    w->saveCsvAction()->trigger();
    const QString heading = readAll(textPath).section(QLatin1Char('\n'), 0, 0);
    QVERIFY2(
        heading.startsWith(QStringLiteral("Watching the route to 10.0.99.1 on TCP port 443: ")),
        qPrintable(heading));
    const QStringList csv = readAll(csvPath).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(csv.size(), 5);
    for (int row = 1; row < csv.size(); ++row)
      QVERIFY2(csv.at(row).contains(QStringLiteral(",tcp,443,")), qPrintable(csv.at(row)));
    QVERIFY(w->copyText().contains(QStringLiteral("\nTarget\t10.0.99.1 on TCP port 443\n")));
    windows.closeAll();
  }

  // The program's end closes running watches without a question.
  void closeAllDoesNotAsk() {
    WatchWindows windows(m_settings, scriptedCore);
    windows.setLookUpNames(false);
    QPointer<WatchWindow> w = windows.open(QStringLiteral("10.0.99.1"));
    QVERIFY(w->isWatching());
    int asked = 0;
    setQuestionHandler([&](const MessageBoxCall&) {
      ++asked;
      return false;
    });
    windows.closeAll();
    QTRY_VERIFY(w.isNull());
    QCOMPARE(asked, 0);
  }

  // View > Node Names: names off shows addresses only at once, and new
  // windows follow the last choice (the program keeps it in its own file).
  void namesFromTheWindow() {
    WatchWindows windows(m_settings, scriptedCore);
    QSignalSpy changed(&windows, &WatchWindows::lookUpNamesChanged);
    QPointer<WatchWindow> w = windows.open(QStringLiteral("10.0.99.1"));
    QVERIFY(w->namesAction()->isCheckable());
    QVERIFY(w->namesAction()->isChecked());
    QTRY_VERIFY_WITH_TIMEOUT(w->model()->rowCount() == 4, 5000);
    w->namesAction()->trigger();
    QVERIFY(!w->lookUpNames());
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.at(0).at(0).toBool(), false);
    QVERIFY(!windows.lookUpNames());
    for (const report::WatchHopRecord& row : w->model()->rows())
      for (const report::WatchNodeRecord& node : row.nodes) QVERIFY(node.name.isEmpty());
    for (const report::WatchHopRecord& row : w->snapshot().rows)
      for (const report::WatchNodeRecord& node : row.nodes) QVERIFY(node.name.isEmpty());
    w->setAskBeforeClosing(false);
    w->close();
    QTRY_VERIFY(w.isNull());
    WatchWindow* next = windows.open(QStringLiteral("10.0.99.1"));
    QVERIFY(!next->lookUpNames());
    QVERIFY(!next->namesAction()->isChecked());
    next->namesAction()->trigger();
    QVERIFY(windows.lookUpNames());
    next->setAskBeforeClosing(false);
  }

  // A watch that cannot run says why in the status line, with no verdict;
  // Restart stays offered.
  void errorShowsInTheStatusLine() {
    PingSettings tooBig = m_settings;
    tooBig.PingSize = 70000;
    WatchWindows windows(tooBig, scriptedCore);
    windows.setLookUpNames(false);
    WatchWindow* w = windows.open(QStringLiteral("10.0.99.1"));
    QTRY_VERIFY(!w->isWatching());
    QTRY_VERIFY(w->statusLine()->text().startsWith(QStringLiteral("Packet size 70000")));
    QCOMPARE(w->verdictLine()->text(), QString());
    QVERIFY(!w->stopButton()->isEnabled());
    QVERIFY(w->restartButton()->isEnabled());
    QCOMPARE(w->model()->rowCount(), 0);
    // F1 anywhere in the window opens its topic.
    QCOMPARE(helpContextFor(w->table()), WatchWindow::kHelpContext);
  }

  // Record is on at first: the watch goes into the user's history and into
  // the window's own store, which goes with the window. Off from the start,
  // nothing reaches the user's history while the window's own store still
  // records.
  void recordsIntoTheHistory_data() {
    QTest::addColumn<bool>("record");
    QTest::newRow("on") << true;
    QTest::newRow("off") << false;
  }
  void recordsIntoTheHistory() {
    QFETCH(bool, record);
    const QString user = history::HistoryDatabase::defaultPath();
    QVERIFY(user.startsWith(qEnvironmentVariable("XDG_DATA_HOME")));
    const size_t before = readHistory(user).recordings.size();
    WatchWindows windows(m_settings, scriptedCore);
    windows.setLookUpNames(false);
    if (!record) windows.setRecord(false);
    QPointer<WatchWindow> w = windows.open(QStringLiteral("10.0.99.1"));
    QCheckBox* box = w->recordBox();
    QVERIFY(box->isVisibleTo(w));
    QCOMPARE(box->text(), QStringLiteral("Re&cord"));
    QVERIFY(!box->accessibleName().isEmpty() && !box->accessibleDescription().isEmpty());
    QCOMPARE(box->isChecked(), record);
    QVERIFY(box->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(w->model()->rowCount() == 4 && w->snapshot().verdict.cycles >= 5,
                             5000);
    const QString store = w->storePath();
    QVERIFY2(store.startsWith(qEnvironmentVariable("XDG_RUNTIME_DIR")), qPrintable(store));
    const qint64 own = w->storeRecording();
    QVERIFY(own > 0);
    const qint64 id = w->historyRecording();
    QCOMPARE(id > 0, record);
    w->storeWriter()->flush();
    const Stored mine = readHistory(store);
    QCOMPARE(mine.recordings.size(), size_t(1));
    QVERIFY(!mine.probes.at(own).empty());
    w->setAskBeforeClosing(false);
    w->close();
    QTRY_VERIFY(w.isNull());
    QVERIFY(!QFileInfo::exists(QFileInfo(store).absolutePath()));  // the store went

    const Stored users = readHistory(user);
    QCOMPARE(users.recordings.size(), before + (record ? 1 : 0));
    if (!record) return;
    const history::Recording& r = users.recordings.back();
    QCOMPARE(r.id, id);
    QCOMPARE(r.start.target, QStringLiteral("10.0.99.1"));
    QCOMPARE(r.start.address, QStringLiteral("10.0.99.1"));
    QCOMPARE(r.start.transport, QStringLiteral("icmp"));
    QVERIFY(r.start.settingsJson.contains(QStringLiteral("\"timeoutMs\":40")));
    QVERIFY(r.endMs.has_value());
    QCOMPARE(r.howEnded, QStringLiteral("stopped"));
    // The routers' replies at hops 1-3, the target's from 4 on (the first
    // cycles probe past it).
    QSet<int> routers;
    QSet<int> target;
    for (const history::StoredProbe& p : users.probes.at(id)) {
      if (p.kind == history::ProbeKind::HopReply) routers.insert(p.hop);
      if (p.kind == history::ProbeKind::Reply) target.insert(p.hop);
    }
    QCOMPARE(routers, (QSet<int>{1, 2, 3}));
    QVERIFY(target.contains(4) && *std::min_element(target.begin(), target.end()) == 4);
  }

  // Switching Record off ends the recording ("stopped"); on again begins a
  // new one, and new windows follow the last choice.
  void recordToggledMidWatch() {
    const QString user = history::HistoryDatabase::defaultPath();
    WatchWindows windows(m_settings, scriptedCore);
    windows.setLookUpNames(false);
    QSignalSpy changed(&windows, &WatchWindows::recordChanged);
    QPointer<WatchWindow> w = windows.open(QStringLiteral("10.0.99.1"));
    QTRY_VERIFY_WITH_TIMEOUT(w->historyRecording() > 0 && w->model()->rowCount() == 4, 5000);
    const qint64 first = w->historyRecording();
    w->recordBox()->click();
    QVERIFY(!w->recordBox()->isChecked());
    QCOMPARE(w->historyRecording(), 0);
    QCOMPARE(changed.size(), 1);
    QVERIFY(!windows.record());
    QTest::qWait(50);
    w->recordBox()->click();
    const qint64 second = w->historyRecording();
    QVERIFY(second > first);
    QVERIFY(windows.record());
    QTest::qWait(50);
    w->setAskBeforeClosing(false);
    w->close();
    QTRY_VERIFY(w.isNull());
    const Stored users = readHistory(user);
    for (const qint64 id : {first, second}) {
      const auto r = std::find_if(users.recordings.begin(), users.recordings.end(),
                                  [id](const auto& rec) { return rec.id == id; });
      QVERIFY(r != users.recordings.end());
      QCOMPARE(r->howEnded, QStringLiteral("stopped"));
      QVERIFY(!users.probes.at(id).empty());
    }
    // Nothing was recorded between: the second begins after the first ends.
    const auto& a = users.probes.at(first);
    const auto& b = users.probes.at(second);
    qint64 lastCycle = 0;
    for (const auto& p : a) lastCycle = std::max(lastCycle, p.cycle);
    for (const auto& p : b) QVERIFY(p.cycle > lastCycle);
  }

  // A history that a newer version wrote is left alone: Record is off and
  // unavailable, the status line says why, and the watch runs.
  void newerHistoryLeavesRecordOff() {
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    const auto restore = qScopeGuard([&] { qputenv("XDG_DATA_HOME", saved); });
    qputenv("XDG_DATA_HOME", m_dir.filePath(QStringLiteral("newer")).toLocal8Bit());
    const QString user = history::HistoryDatabase::defaultPath();
    {
      history::HistoryDatabase db;
      QVERIFY(db.open(user));
      QCOMPARE(sqlite3_exec(db.handle(), "PRAGMA user_version=99", nullptr, nullptr, nullptr),
               SQLITE_OK);
    }
    WatchWindows windows(m_settings, scriptedCore);
    windows.setLookUpNames(false);
    QPointer<WatchWindow> w = windows.open(QStringLiteral("10.0.99.1"));
    QVERIFY(!w->recordBox()->isChecked());
    QVERIFY(!w->recordBox()->isEnabled());
    QVERIFY(w->recordProblem().contains(QStringLiteral("newer version")));
    QTRY_VERIFY_WITH_TIMEOUT(w->model()->rowCount() == 4, 5000);
    QVERIFY2(w->statusLine()->text().contains(w->recordProblem()),
             qPrintable(w->statusLine()->text()));
    QVERIFY(w->storeRecording() > 0);  // its own store records still
    w->setAskBeforeClosing(false);
    w->close();
    QTRY_VERIFY(w.isNull());
    QVERIFY(readHistory(user).recordings.empty());
  }

  // Restart while the watch is on: it stops, then starts again by itself.
  void restartWhileOn() {
    WatchWindows windows(m_settings, scriptedCore);
    windows.setLookUpNames(false);
    WatchWindow* w = windows.open(QStringLiteral("10.0.99.1"));
    QTRY_VERIFY_WITH_TIMEOUT(w->model()->rowCount() == 4, 5000);
    w->restart();
    QVERIFY(!w->restartButton()->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(w->restartButton()->isEnabled() && w->isWatching(), 5000);
    QVERIFY(w->stopButton()->isEnabled());
  }
};

QTEST_MAIN(TestWatchWindow)
#include "tst_watchwindow.moc"
