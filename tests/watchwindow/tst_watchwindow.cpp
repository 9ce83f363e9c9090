// The route watch window over a scripted path (a transport of the tests'
// own behind the probing core): the table's texts, the verdict line, Copy,
// Save, Stop and Restart, one window per host, Escape.

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>

#include "ScriptedPathTransport.h"
#include "report/CsvReportWriter.h"
#include "settings/PingSettings.h"
#include "watch/WatchHop.h"
#include "watchwindow/WatchGraph.h"
#include "watchwindow/WatchTableModel.h"
#include "watchwindow/WatchTableText.h"
#include "watchwindow/WatchWindow.h"
#include "watchwindow/WatchWindows.h"
#include "window/FileDialog.h"
#include "window/HelpContext.h"

using namespace sonarello;
using namespace sonarello::watchwindow;
using Node = ScriptedPathTransport::Node;

namespace {

// Routers at 10.0.<i>.1 with 0.1 ms per hop, the target at 10.0.99.1;
// router 2 drops 2 of every 5 of its own answers.
std::vector<Node> ownLossPath() {
  std::vector<Node> nodes(4);
  for (size_t i = 0; i < nodes.size(); ++i) {
    nodes[i].address = icmp::IpAddress::v4(10, 0, static_cast<uint8_t>(i + 1), 1);
    nodes[i].rttNs = 100'000 * static_cast<qint64>(i + 1);
  }
  nodes[1].own.modulus = 5;
  nodes[1].own.below = 2;
  nodes.back().address = icmp::IpAddress::v4(10, 0, 99, 1);
  return nodes;
}

std::unique_ptr<echo::ProbeCore> scriptedCore() {
  auto core = std::make_unique<echo::ProbeCore>();
  core->setTransport(echo::TransportKind::Icmp,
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
  }
  void cleanup() { setSaveDialogHandler({}); }

  // The cells and the copied text from fixed rows: names with addresses,
  // a further node, the "???" row, the own-loss mark, empty figures.
  void tableTextFromFixedRows() {
    WatchTableModel model;
    model.setRows(
        {hop(1,
             {{QStringLiteral("10.77.0.2"), QStringLiteral("r1.lab"), 2},
              {QStringLiteral("10.77.9.2"), QString(), 1}},
             {400, 420, 410}),
         hop(2, {}, {-1, -1}, true),
         hop(3, {{QStringLiteral("10.77.2.2"), QString(), 1}}, {-1, 1000}, true),
         hop(4, {{QStringLiteral("10.77.3.2"), QStringLiteral("t.lab"), 2}}, {1500, 2505})});
    QCOMPARE(
        tableText(model),
        QStringLiteral("Hop\tNode\tLoss %\tSent\tRecv\tLast\tAvg\tBest\tWorst\tStDev\tJitter\n"
                       "1\tr1.lab (10.77.0.2) +1\t0.0\t3\t3\t0.41\t0.41\t0.40\t0.42\t0.01\t0.02\n"
                       "2\t???\t100.0 (own)\t2\t0\t\t\t\t\t\t\n"
                       "3\t10.77.2.2\t50.0 (own)\t2\t1\t1.00\t1.00\t1.00\t1.00\t0.00\t\n"
                       "4\tt.lab (10.77.3.2)\t0.0\t2\t2\t2.51\t2.00\t1.50\t2.51\t0.50\t1.01\n"));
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

    // The graph: the target's round trips, then the selected hop's, its
    // losses among them.
    QVERIFY(w->graph()->summary().startsWith(QStringLiteral("Hop 4: 10.0.99.1: the last ")));
    w->table()->setCurrentIndex(model.index(1, 0));
    const std::vector<qint64>& history = w->graph()->history();
    QCOMPARE(qint64(history.size()),
             std::min<qint64>(model.rows().at(1).figures.sent(), watch::WatchHop::kHistory));
    QCOMPARE(qint64(std::count(history.begin(), history.end(), qint64(-1))),
             model.rows().at(1).figures.lost());
    QVERIFY(w->graph()->summary().startsWith(QStringLiteral("Hop 2: 10.0.2.1: the last ")));
    QCOMPARE(w->graph()->accessibleDescription(), w->graph()->summary());

    // Ctrl+C from the table: the whole table, not the current cell.
    w->table()->setFocus();
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(w->table(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), w->copyText());
    QCOMPARE(w->copyText().count(QLatin1Char('\n')), 5);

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
    const QStringList csv = readAll(csvPath).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(csv.size(), 5);
    QCOMPARE(csv.front(), report::CsvReportWriter::watchColumns().join(QLatin1Char(',')));
    QVERIFY(csv.at(2).startsWith(QStringLiteral("2,10.0.2.1,")));
    // The verdict in the appended columns, as in the report.
    QVERIFY2(csv.at(2).contains(QStringLiteral(",true,icmp,,")), qPrintable(csv.at(2)));
    QVERIFY2(csv.at(2).contains(verdict.mid(QStringLiteral("Verdict: ").size())),
             qPrintable(csv.at(2)));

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

    // Escape closes it, and the watch with it.
    QTest::keyClick(w->table(), Qt::Key_Escape);
    QTRY_VERIFY(w.isNull());
    QCOMPARE(windows.count(), 0);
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
