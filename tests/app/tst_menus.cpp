/*
 * Tests the main window's menus: the menu tree with its captions, shortcuts and help numbers, the
 * rules that enable entries, and what each entry does in the window and in the other subsystems.
 * Entries change their enabled flags only when their menu opens or their key is pressed, so most
 * tests open a menu through openMenu before reading the flags with enabledEntries. Modal dialogs
 * are answered from a timer by ModalAnswer. runEventLoop runs the real event loop for the Exit
 * test, with a watchdog. The test class keeps one temporary folder for the printer socket path,
 * the recorded data and saved files; init and cleanup reset the pointer, the help viewer and the
 * save-dialog handler around each test.
 */
#include <QAction>
#include <QClipboard>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QtTest>
#include <functional>
#include <optional>

#include "PingFormHarness.h"
#include "app/MainMenus.h"
#include "historywindow/HistoryWindow.h"
#include "app/PingController.h"
#include "help/About.h"
#include "help/Help.h"
#include "help/HelpViewer.h"
#include "log/LogFile.h"
#include "print/PrintedReport.h"
#include "setup/Setup.h"
#include "watchwindow/WatchWindow.h"
#include "watchwindow/WatchWindows.h"
#include "window/FileDialog.h"
#include "window/HelpContext.h"
#include "window/Pointer.h"
#include "window/StatisticsStrip.h"

using namespace sonarello;

namespace {

// The pane's text in a fresh window, ending in CR LF; Select All over it selects exactly its size.
const QString kVersionText = QStringLiteral("Sonarello v1.0\r\n");
// The strip's summary under the default settings; a Setup accepted with interval 500 changes only
// the first value.
const QString kSummary =
    QStringLiteral("Interval= 1000 ms - Timeout= 6000 ms - Packet Size= 64 bytes");

// Every entry with a flag, in display order.
const QStringList kEntries = {"mnuSave",      "mnuPrint", "mnuCLose",    "mnuClear", "mnuCopy",
                              "mnuSelectAll", "mnuPing",  "mnuContents", "mnuAbout"};

// The names of the enabled entries, in display order: a failed comparison
// shows at once which flag is wrong.
QString enabledEntries(const PingForm& f) {
  // Collects the names in kEntries order, so the result can be compared with one literal string.
  QStringList on;
  for (const QString& name : kEntries) {
    auto* a = f.findChild<QAction*>(name);
    // A missing action becomes part of the string, so the comparison fails and names it instead of
    // dereferencing null.
    if (a == nullptr) return QStringLiteral("missing ") + name;
    if (a->isEnabled()) on << name;
  }
  // With every entry enabled this equals kEntries joined by spaces, which
  // everyEntryEnabledBeforeAnyOpening checks.
  return on.join(QLatin1Char(' '));
}

// Opens a menu the way a click on its title does (its opening event
// fires before its entries show), then closes it again.
void openMenu(QMenu* menu) {
  // Hiding right after the popup leaves no open menu that would take the keys and clicks of later
  // steps.
  menu->popup(QPoint(0, 0));
  menu->hide();
}

void openAllMenus(MainMenus* m) {
  // Opens the four menus in bar order, so the rules of all of them are applied before the flags
  // are read.
  for (QMenu* menu : {m->mnuFile(), m->mnuEdit(), m->mnuSetup(), m->mnuHelp()}) openMenu(menu);
}

// Answers the next modal dialog from a timer. The answer runs once the
// dialog is the active modal window; if a failed check leaves it open, it
// is closed anyway, so no test can hang on it.
class ModalAnswer {
 public:
  // The timer starts here, so the object must exist before the call that opens the dialog; that
  // call blocks in the dialog's own loop, and the 10 ms timer fires inside it.
  explicit ModalAnswer(std::function<void(QWidget*)> answer) : answer_(std::move(answer)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
    timer_.start(10);
  }
  bool answered() const { return answered_; }

 private:
  // Each tick looks for a visible modal widget; until one appears the tick returns and polling
  // goes on.
  void poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible()) return;
    // Stopping before the answer runs means it runs once, even if it opens another modal window.
    timer_.stop();
    answered_ = true;
    answer_(modal);
    // If the answer left the dialog open, rejecting or closing it lets the blocked call return so
    // the test goes on to its failed check.
    if (QApplication::activeModalWidget() == modal) {
      if (auto* d = qobject_cast<QDialog*>(modal)) {
        d->done(QDialog::Rejected);
      } else {
        modal->close();
      }
    }
  }

  // Receives the modal widget; it may ignore widgets of another type, as the Setup and About tests
  // do.
  std::function<void(QWidget*)> answer_;
  QTimer timer_;
  // Stays false when no modal window ever shows, which setupButtonWaitsForTheWindowPointer relies
  // on.
  bool answered_ = false;
};

// Runs the application's event loop as main() does, with a watchdog that
// ends it with 99 if nothing else does.
int runEventLoop() {
  // A single-shot watchdog: exit code 99 tells a hang apart from the 0 of a normal shutdown.
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
  watchdog.start(10000);
  // Returns the code passed to exit; the timer is destroyed when this returns.
  return QCoreApplication::exec();
}

// The keyboard tests need an active window: shortcuts and access keys go to the focus widget of
// the active window.
bool showAndActivate(PingForm& f) {
  f.show();
  f.activateWindow();
  return QTest::qWaitForWindowActive(&f);
}

QString readFile(const QString& path) {
  QFile file(path);
  // An unreadable file yields an empty string, so the caller's contains or startsWith check fails
  // and prints it.
  if (!file.open(QIODevice::ReadOnly)) return QString();
  return QString::fromLocal8Bit(file.readAll());
}

}  // namespace

// Each test builds its own harness and window; only m_dir and the environment from initTestCase
// are shared.
class TestMenus : public QObject {
  Q_OBJECT

  QTemporaryDir m_dir;

 private Q_SLOTS:
  void initTestCase() {
    // The folder holds the printer socket path, the recorded data and the files chosen by Save As.
    QVERIFY(m_dir.isValid());
    // No printer of this machine takes part: the printing system is asked
    // at a server that is not there, so there is no default printer.
    qputenv("CUPS_SERVER", m_dir.filePath(QStringLiteral("no-cups.sock")).toLocal8Bit());
    // With no printer named in these variables either, printing finds no default printer, as
    // printReachesTheReport expects.
    qunsetenv("LPDEST");
    qunsetenv("PRINTER");
    // A watch window records: into the test's folder, never the user's.
    qputenv("XDG_DATA_HOME", m_dir.filePath(QStringLiteral("data")).toLocal8Bit());
  }
  // A test may leave the screen-wide pointer busy, as windowHourglassDisablesTheEditEntries does;
  // each test starts from the default.
  void init() { pointer::setDefault(); }
  void cleanup() {
    // Closes any help viewer that Contents or F1 opened, so helpViewer() is null again for
    // contentsOpensTheHelpFinder.
    CloseHelp();
    // Clears the handler, so no later Save As calls a lambda holding references to a finished
    // test's locals.
    setSaveDialogHandler({});
    pointer::setDefault();
  }

  // ---- the tree ----

  void menuTree() {
    PingFormHarness h;
    PingForm& f = *h.form;
    const QList<QAction*> titles = f.menuBar()->actions();
    // Four menu titles, each checked for its menu's object name and its caption with its access
    // key.
    QCOMPARE(titles.size(), 4);
    const QStringList names = {"mnuFile", "mnuEdit", "mnuSetup", "mnuHelp"};
    const QStringList captions = {"&File", "&Edit", "&Setup", "&Help"};
    for (int i = 0; i < 4; ++i) {
      QVERIFY(titles[i]->menu());
      QCOMPARE(titles[i]->menu()->objectName(), names[i]);
      QCOMPARE(titles[i]->text(), captions[i]);
    }

    // An empty caption marks a separator; the shortcut is compared for every action, separators
    // included, where it is empty.
    struct Entry {
      const char* name;
      const char* caption;
      QKeySequence shortcut;
    };
    // The written entries of File, Edit, Setup and Help, in display order.
    const QList<QList<Entry>> entries = {
        {{"mnuSave", "Save &As...", {}},
         {"mnuPrint", "&Print", {}},
         {"mnudiv", "", {}},
         {"mnuCLose", "E&xit", {}}},
        {{"mnuClear", "C&lear", {}},
         {"mnuCopy", "&Copy", QKeySequence(Qt::CTRL | Qt::Key_C)},
         {"mnuSelectAll", "&Select All", QKeySequence(Qt::CTRL | Qt::Key_A)}},
        {{"mnuPing", "&General Setup", {}}},
        {{"mnuContents", "&Contents", {}}, {"mnudiv45", "", {}}, {"mnuAbout", "&About ...", {}}},
    };
    // Additions come after the written entries of their menu.
    const QList<QList<Entry>> added = {
        {},
        {},
        {{"mnudivWatch", "", {}},
         {"mnuWatch", "&Watch Route...", QKeySequence(Qt::CTRL | Qt::Key_R)},
         {"mnuHistory", "&History...", QKeySequence(Qt::CTRL | Qt::Key_H)}},
        {},
    };
    // Each menu holds exactly its written entries followed by its additions; an index past the
    // written ones is looked up in added, e.g. the Setup menu's index 1 is added[2][0], the
    // separator before Watch Route.
    for (int m = 0; m < 4; ++m) {
      const QList<QAction*> actions = titles[m]->menu()->actions();
      QCOMPARE(actions.size(), entries[m].size() + added[m].size());
      for (int i = 0; i < actions.size(); ++i) {
        const Entry& e = i < entries[m].size() ? entries[m][i] : added[m][i - entries[m].size()];
        QCOMPARE(actions[i]->objectName(), QString::fromLatin1(e.name));
        QCOMPARE(actions[i]->isSeparator(), *e.caption == '\0');
        if (!actions[i]->isSeparator()) {
          QCOMPARE(actions[i]->text(), QString::fromLatin1(e.caption));
        }
        QCOMPARE(actions[i]->shortcut(), e.shortcut);
      }
    }

    // F1 numbers: Edit, Setup and Help have their own; File and the
    // entries have none.
    MainMenus* menus = f.menus();
    // ownHelpContext is the number set on the object itself; File and Copy have none, Watch Route
    // and History have their own.
    QCOMPARE(ownHelpContext(menus->mnuFile()), 0);
    QCOMPARE(ownHelpContext(menus->mnuEdit()), 210);
    QCOMPARE(ownHelpContext(menus->mnuSetup()), 220);
    QCOMPARE(ownHelpContext(menus->mnuHelp()), 230);
    QCOMPARE(ownHelpContext(menus->mnuCopy()), 0);
    QCOMPARE(ownHelpContext(menus->mnuWatch()), 250);
    QCOMPARE(ownHelpContext(menus->mnuHistory()), 260);
    QCOMPARE(helpContextFor(menus->mnuEdit()), 210);
    // File has no number of its own, yet helpContextFor still gives 10, the number that F1 on the
    // open File menu shows below.
    QCOMPARE(helpContextFor(menus->mnuFile()), 10);
  }

  // Watch Route: the host box's host cleaned as a ping cleans it, one
  // window per host, an empty host refused as Ping refuses it; the flags
  // of the written entries untouched.
  void watchRouteOpensOneWindowPerHost() {
    PingFormHarness h;
    PingForm& f = *h.form;
    QVERIFY(showAndActivate(f));
    // Taken before any Watch Route, to prove the written entries' flags do not move.
    const QString flags = enabledEntries(f);
    // A blank host is refused with a message box, recorded by the harness, and opens no window.
    h.setHost(QStringLiteral("   "));
    QTest::keyClick(f.PingHostname(), Qt::Key_R, Qt::ControlModifier);
    QCOMPARE(h.boxes.size(), size_t(1));
    QCOMPARE(h.boxes.front().text, QStringLiteral("Please select a Host to Watch first."));
    QCOMPARE(f.watchWindows()->count(), 0);

    // Scheme, user and path are dropped: the window's key and title use just 127.0.0.1.
    h.setHost(QStringLiteral("https://user@127.0.0.1/page"));
    QTest::keyClick(f.PingHostname(), Qt::Key_R, Qt::ControlModifier);
    QCOMPARE(f.watchWindows()->count(), 1);
    // A guarded pointer, so the window's deletion after close shows as null.
    QPointer<watchwindow::WatchWindow> w = f.watchWindows()->find(QStringLiteral("127.0.0.1"));
    QVERIFY(w);
    QCOMPARE(w->key(), QStringLiteral("127.0.0.1"));
    QVERIFY(w->windowTitle().contains(QStringLiteral("127.0.0.1")));
    // Asking again by the menu entry finds the same window instead of opening a second one.
    f.menus()->mnuWatch()->trigger();
    QCOMPARE(f.watchWindows()->count(), 1);
    QCOMPARE(f.watchWindows()->find(QStringLiteral("127.0.0.1")), w.data());
    QCOMPARE(enabledEntries(f), flags);
    // Watch Route writes nothing into the pane.
    QCOMPARE(h.pane(), kVersionText);
    // Closing a running watch asks first.
    w->close();
    // The close asks one question, answered by the harness; the window then goes away later, hence
    // the retrying check.
    QCOMPARE(h.questions.size(), size_t(1));
    QTRY_VERIFY(w.isNull());
  }

  // History: one window, raised when asked again; the flags of the
  // written entries untouched.
  void historyOpensOneWindow() {
    PingFormHarness h;
    PingForm& f = *h.form;
    const QString flags = enabledEntries(f);
    // No window exists before the first trigger; the menus create it on demand.
    QVERIFY(f.menus()->historyWindow() == nullptr);
    f.menus()->mnuHistory()->trigger();
    QPointer<historywindow::HistoryWindow> w = f.menus()->historyWindow();
    QVERIFY(w);
    QVERIFY(w->isVisible());
    // A second trigger returns the same window.
    f.menus()->mnuHistory()->trigger();
    QCOMPARE(f.menus()->historyWindow(), w.data());
    QCOMPARE(enabledEntries(f), flags);
    w->close();
  }

  // ---- the enable rules ----

  void everyEntryEnabledBeforeAnyOpening() {
    // An empty pane and a busy pointer would disable several entries, but no menu has opened yet,
    // so every flag is still on.
    PingFormHarness h;
    h.form->PingOutput()->clear();
    h.form->setWindowPointerBusy(true);
    QCOMPARE(enabledEntries(*h.form), kEntries.join(QLatin1Char(' ')));
  }

  void idleWithTextThenSelectAll() {
    PingFormHarness h;
    PingForm& f = *h.form;
    MainMenus* m = f.menus();
    QCOMPARE(h.pane(), kVersionText);
    // No selection, so the opening below leaves Copy off.
    QCOMPARE(f.PingOutput()->selLength(), 0);
    openAllMenus(m);
    QCOMPARE(enabledEntries(f), QStringLiteral("mnuSave mnuPrint mnuCLose mnuClear mnuSelectAll "
                                               "mnuPing mnuContents mnuAbout"));
    // Selects the whole pane, the version line's length.
    m->mnuSelectAll()->trigger();
    QCOMPARE(f.PingOutput()->selStart(), 0);
    QCOMPARE(f.PingOutput()->selLength(), kVersionText.size());
    // Copy stays off, because flags change only when a menu opens.
    QVERIFY(!m->mnuCopy()->isEnabled());  // not before the next opening
    openMenu(m->mnuEdit());
    QVERIFY(m->mnuCopy()->isEnabled());
  }

  void emptyPaneAfterClear() {
    PingFormHarness h;
    PingForm& f = *h.form;
    MainMenus* m = f.menus();
    h.setHost(QStringLiteral("host.example"));
    // The status text, the strip's summary and the host box are checked below to show that Clear
    // empties only the pane.
    f.statusText()->setText(QStringLiteral("status kept"));
    m->mnuClear()->trigger();
    QCOMPARE(h.pane(), QString());
    // Nothing else changes.
    QCOMPARE(f.statusText()->text(), QStringLiteral("status kept"));
    QCOMPARE(f.strip()->Label8->text(), kSummary);
    QCOMPARE(f.PingHostname()->currentText(), QStringLiteral("host.example"));
    openAllMenus(m);
    // With the pane empty, Save, Print, Clear, Copy and Select All are off after the opening.
    QCOMPARE(enabledEntries(f), QStringLiteral("mnuCLose mnuPing mnuContents mnuAbout"));
  }

  void flagsStandStillBetweenOpenings() {
    PingFormHarness h([](ScriptedEchoEngine& e) { e.setResolveUnknownToSelf(true); });
    PingForm& f = *h.form;
    MainMenus* m = f.menus();
    f.PingOutput()->clear();
    openAllMenus(m);
    // The flags of an idle window with an empty pane, as the openings leave them.
    const QString idleEmpty = enabledEntries(f);
    // A run starts and writes its lines: no flag moves until a menu opens.
    h.setHost(QStringLiteral("192.0.2.1"));
    h.clickPing();
    h.ping1().emitSent();
    h.ping1().emitReply(5);
    f.PingOutput()->setSelStart(0);
    f.PingOutput()->setSelLength(4);
    f.setWindowPointerBusy(true);
    // Text, a selection and a busy pointer do not change the flags while no menu opens.
    QCOMPARE(enabledEntries(f), idleEmpty);
    f.setWindowPointerBusy(false);
    openMenu(m->mnuEdit());
    // Only Edit was opened: its three entries follow the running window, while Save, Print, Setup
    // and About keep the flags that the idle-empty openings gave them.
    QCOMPARE(enabledEntries(f),
             QStringLiteral("mnuCLose mnuClear mnuCopy mnuSelectAll mnuPing mnuContents mnuAbout"));
  }

  void duringARun_data() {
    QTest::addColumn<bool>("trace");
    QTest::newRow("ping run") << false;
    // Until the trace lands on this window, its state is set up by hand,
    // as its start does it: host box, Ping and Setup buttons disabled, the
    // Trace button reading "Stop".
    QTest::newRow("trace") << true;
  }
  // The trace row sets the window by hand as described in the data function; the ping row starts a
  // real scripted run.
  void duringARun() {
    QFETCH(bool, trace);
    PingFormHarness h([](ScriptedEchoEngine& e) { e.setResolveUnknownToSelf(true); });
    PingForm& f = *h.form;
    MainMenus* m = f.menus();
    h.setHost(QStringLiteral("192.0.2.2"));
    if (trace) {
      f.PingHostname()->setEnabled(false);
      f.Command1()->setEnabled(false);
      f.Command2()->setEnabled(false);
      f.Command4()->setText(QStringLiteral("Stop"));
      f.PingOutput()->append(QStringLiteral("1   1 ms    1 ms    1 ms  - 192.0.2.2\r\n"));
    } else {
      h.clickPing();
      h.ping1().emitSent();
      h.ping1().emitReply(7);
      // During a ping run the Trace button is disabled.
      QVERIFY(!f.Command4()->isEnabled());
    }
    openAllMenus(m);
    // During either run Save, Print, Setup and About are off, and Copy is off with nothing
    // selected.
    QCOMPARE(enabledEntries(f), QStringLiteral("mnuCLose mnuClear mnuSelectAll mnuContents"));
    // Select All during the run selects the text; Copy turns on at the next opening of Edit.
    m->mnuSelectAll()->trigger();
    openMenu(m->mnuEdit());
    QVERIFY(m->mnuCopy()->isEnabled());

    // Clear empties the pane; later output lands in the empty pane.
    m->mnuClear()->trigger();
    QCOMPARE(h.pane(), QString());
    if (!trace) {
      h.ping1().emitSent();
      h.ping1().emitReply(8);
      // After Clear the next reply lands alone in the empty pane, as request 2 of the run, and the
      // strip counts it.
      QCOMPARE(h.pane(), PingController::replyLine(2, 8));
      QCOMPARE(f.strip()->SendLabel->text(), QStringLiteral("2 / 15"));
    }
    openAllMenus(m);
    // The trace's pane stays empty, so Clear and Select All go off; the ping run's pane has the
    // new line.
    QCOMPARE(enabledEntries(f), trace
                                    ? QStringLiteral("mnuCLose mnuContents")
                                    : QStringLiteral("mnuCLose mnuClear mnuSelectAll mnuContents"));
  }

  // Here the trace runs for real; the checks inside it run from the target probe's callback, while
  // the trace is still going.
  void duringARealTrace() {
    // The menus opened from inside the trace's hop prober wait.
    PingFormHarness h([](ScriptedEchoEngine& e) { e.setResolveUnknownToSelf(true); });
    PingForm& f = *h.form;
    MainMenus* m = f.menus();
    h.setHost(QStringLiteral("192.0.2.2"));
    // Every probe by ping3 gets this answer unless a queued one comes first.
    h.ping3().setDefaultEchoAnswer(ScriptedEchoEngine::target(QString(), QString(), 1));
    h.ping2().queueEcho(
        ScriptedEchoEngine::hop(QStringLiteral("10.0.0.1"), QStringLiteral("10.0.0.1")));
    QString midTrace;
    QString afterClear = QStringLiteral("unset");
    auto target =
        ScriptedEchoEngine::target(QStringLiteral("192.0.2.2"), QStringLiteral("192.0.2.2"));
    // Runs during the trace: it reads the flags mid-trace and clears the pane before the trace
    // writes its last lines.
    target.during = [&] {
      openAllMenus(m);
      midTrace = enabledEntries(f);
      m->mnuClear()->trigger();
      afterClear = h.pane();
    };
    h.ping2().queueEcho(target);
    f.Command4()->click();
    // A real trace gives the same flags as a ping run does.
    QCOMPARE(midTrace, QStringLiteral("mnuCLose mnuClear mnuSelectAll mnuContents"));
    QCOMPARE(afterClear, QString());
    // Only what was written after the mid-trace Clear is left: hop 2's line and the completion
    // line.
    QCOMPARE(h.pane(),
             QStringLiteral("2      1ms    1ms    1ms - 192.0.2.2\r\nTrace complete.\r\n"));
    openAllMenus(m);
    // Once the trace ends, the idle flags for a pane with text return at the next opening.
    QCOMPARE(enabledEntries(f), QStringLiteral("mnuSave mnuPrint mnuCLose mnuClear mnuSelectAll "
                                               "mnuPing mnuContents mnuAbout"));
  }

  // A selection would enable Copy, but the window's busy pointer turns Clear, Copy and Select All
  // off.
  void windowHourglassDisablesTheEditEntries() {
    PingFormHarness h;
    PingForm& f = *h.form;
    MainMenus* m = f.menus();
    f.PingOutput()->setSelLength(3);
    f.setWindowPointerBusy(true);
    openAllMenus(m);
    QCOMPARE(enabledEntries(f),
             QStringLiteral("mnuSave mnuPrint mnuCLose mnuPing mnuContents mnuAbout"));
    // Only the window's own pointer counts, not the screen-wide one.
    f.setWindowPointerBusy(false);
    // The screen-wide busy pointer does not count: after the window's is reset, Clear and Copy
    // turn on again.
    pointer::setBusy();
    openMenu(m->mnuEdit());
    QVERIFY(m->mnuClear()->isEnabled());
    QVERIFY(m->mnuCopy()->isEnabled());
  }

  // ---- Setup ----

  void setupShowsTheSummaryAfterwards_data() {
    // Both ways into Setup, each with Cancel and with OK; the OK rows expect the interval that the
    // answer types.
    QTest::addColumn<bool>("viaButton");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("summary");
    QTest::newRow("button, Cancel") << true << false << kSummary;
    QTest::newRow("menu, Cancel") << false << false << kSummary;
    QTest::newRow("button, OK") << true << true
                                << "Interval= 500 ms - Timeout= 6000 ms - Packet Size= 64 bytes";
    QTest::newRow("menu, OK") << false << true
                              << "Interval= 500 ms - Timeout= 6000 ms - Packet Size= 64 bytes";
  }
  void setupShowsTheSummaryAfterwards() {
    QFETCH(bool, viaButton);
    QFETCH(bool, ok);
    QFETCH(QString, summary);
    PingFormHarness h;
    PingForm& f = *h.form;
    // The strip as a run or a trace leaves it.
    f.strip()->showStatistics();
    f.strip()->Label8->setText(QStringLiteral("Average Trip Time:"));

    bool wasSetup = false;
    QWidget* owner = nullptr;
    // Sets the interval box to 500, then clicks Command1 (OK) or Command2 (Cancel); another modal
    // type is left alone and closed by ModalAnswer.
    ModalAnswer answer([&](QWidget* modal) {
      auto* d = qobject_cast<Setup*>(modal);
      wasSetup = d != nullptr;
      if (!d) return;
      owner = d->parentWidget();
      d->Text2()->setText(QStringLiteral("500"));
      (ok ? d->Command1() : d->Command2())->click();
    });
    if (viaButton) {
      f.Command2()->click();
    } else {
      f.menus()->mnuPing()->trigger();
    }
    QVERIFY(answer.answered());
    QVERIFY(wasSetup);
    // The dialog is a child of the main window.
    QCOMPARE(owner, static_cast<QWidget*>(&f));
    // The interval changes only on OK; Cancel keeps the default of 1000.
    QCOMPARE(f.settings().PingInterval, ok ? 500 : 1000);
    // Only the summary label is left showing; every statistics label is hidden, whichever button
    // closed the dialog.
    QCOMPARE(f.strip()->Label8->text(), summary);
    QVERIFY(!f.strip()->Label8->isHidden());
    for (QLabel* l : {f.strip()->Label9, f.strip()->Label5, f.strip()->Label4, f.strip()->Label2,
                      f.strip()->LossLabel, f.strip()->SendLabel, f.strip()->RecvLabel}) {
      QVERIFY2(l->isHidden(), qPrintable(l->objectName()));
    }
  }

  void setupButtonWaitsForTheWindowPointer() {
    PingFormHarness h;
    PingForm& f = *h.form;
    f.strip()->Label8->setText(QStringLiteral("untouched"));
    // The Setup button does nothing while the window's pointer is busy.
    f.setWindowPointerBusy(true);
    {
      ModalAnswer answer([](QWidget*) {});
      f.Command2()->click();
      QVERIFY(!answer.answered());
    }
    QCOMPARE(f.strip()->Label8->text(), QStringLiteral("untouched"));

    // The menu entry makes no such test.
    ModalAnswer answer([](QWidget* modal) {
      if (auto* d = qobject_cast<Setup*>(modal)) d->Command2()->click();
    });
    // The menu entry opens Setup despite the busy pointer, and Cancel still restores the summary.
    f.menus()->mnuPing()->trigger();
    QVERIFY(answer.answered());
    QCOMPARE(f.strip()->Label8->text(), kSummary);
  }

  // ---- Copy, Select All and their keys ----

  void copyKeepsCrLfAndTheSelection() {
    PingFormHarness h;
    PingForm& f = *h.form;
    QVERIFY(showAndActivate(f));
    OutputPane* pane = f.PingOutput();
    pane->setText(QStringLiteral("line one\r\nline two\r\nline three\r\n"));
    pane->setSelStart(5);
    // The count includes both CR LF pairs: 5 characters for "one" and its break, 10 for the second
    // line, 6 for "line t" make 21.
    pane->setSelLength(21);  // "one" to "line t", across two breaks
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    // The focus starts in the host box, to show that Copy moves it back to the pane.
    f.PingHostname()->setFocus();
    f.menus()->mnuCopy()->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("one\r\nline two\r\nline t"));
    // Copy leaves the selection as it was.
    QCOMPARE(pane->selStart(), 5);
    QCOMPARE(pane->selLength(), 21);
    QTRY_VERIFY(pane->editor()->hasFocus());
  }

  void selectAllFocusesThePane() {
    PingFormHarness h;
    PingForm& f = *h.form;
    QVERIFY(showAndActivate(f));
    f.PingOutput()->append(QStringLiteral("more\r\n"));
    // Select All replaces a partial selection with the whole text.
    f.PingOutput()->setSelStart(3);
    f.menus()->mnuSelectAll()->trigger();
    QCOMPARE(f.PingOutput()->selStart(), 0);
    QCOMPARE(f.PingOutput()->selLength(), f.PingOutput()->textLength());
    QCOMPARE(f.PingOutput()->selText(), kVersionText + QStringLiteral("more\r\n"));
    QTRY_VERIFY(f.PingOutput()->editor()->hasFocus());
  }

  // Ctrl+A and Ctrl+C are the Edit entries' wherever the focus is, the
  // host box included (its text box would otherwise take them); each
  // press applies the Edit rule first.
  void shortcutsWinInTheHostBox() {
    PingFormHarness h;
    PingForm& f = *h.form;
    MainMenus* m = f.menus();
    h.setHost(QStringLiteral("host.example"));
    QVERIFY(showAndActivate(f));
    QTRY_VERIFY(f.PingHostname()->hasFocus());
    // The last opening left Select All and Copy disabled; the key applies
    // the rule afresh.
    f.PingOutput()->clear();
    openMenu(m->mnuEdit());
    QVERIFY(!m->mnuSelectAll()->isEnabled());
    f.PingOutput()->setText(QStringLiteral("a\r\nb\r\n"));

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    // Six characters, the whole "a\r\nb\r\n": the key applied the rule first and found text to
    // select.
    QCOMPARE(f.PingOutput()->selLength(), 6);
    QTRY_VERIFY(f.PingOutput()->editor()->hasFocus());
    // The host box's text is untouched by the key.
    QCOMPARE(f.PingHostname()->currentText(), QStringLiteral("host.example"));

    f.PingHostname()->setFocus();
    QTRY_VERIFY(f.PingHostname()->hasFocus());
    // The host box has its own text selected, yet Ctrl+C copies the pane's selection instead.
    QCOMPARE(f.PingHostname()->lineEdit()->selectedText(), QStringLiteral("host.example"));
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("a\r\nb\r\n"));
    QVERIFY(m->mnuCopy()->isEnabled());
  }

  void shortcutsInThePaneKeepCrLf() {
    PingFormHarness h;
    PingForm& f = *h.form;
    QVERIFY(showAndActivate(f));
    f.PingOutput()->setText(QStringLiteral("x\r\ny\r\n"));
    f.PingOutput()->editor()->setFocus();
    QTRY_VERIFY(f.PingOutput()->editor()->hasFocus());
    // In the pane too the keys go to the Edit entries, and the copy keeps CR LF.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("x\r\ny\r\n"));
  }

  // When the rule leaves the entry disabled the key does nothing of the
  // menu's: it stays with the control that has the focus.
  void disabledEntryLeavesTheKeyToTheFocus_data() {
    QTest::addColumn<bool>("busy");
    QTest::newRow("empty pane") << false;
    QTest::newRow("window hourglass") << true;
  }
  // In both rows the rule leaves Copy and Select All off: the pane is empty, or the pointer is
  // busy.
  void disabledEntryLeavesTheKeyToTheFocus() {
    QFETCH(bool, busy);
    PingFormHarness h;
    PingForm& f = *h.form;
    MainMenus* m = f.menus();
    h.setHost(QStringLiteral("host.example"));
    QVERIFY(showAndActivate(f));
    QTRY_VERIFY(f.PingHostname()->hasFocus());
    if (busy) {
      f.PingOutput()->setSelLength(4);
      f.setWindowPointerBusy(true);
    } else {
      f.PingOutput()->clear();
    }
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::ControlModifier);
    QVERIFY(!m->mnuCopy()->isEnabled());
    // The host box handled the key itself and copied its own selected text.
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("host.example"));
    // Deselecting first shows that the host box's own Select All is what selects its text again.
    f.PingHostname()->lineEdit()->deselect();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    QVERIFY(!m->mnuSelectAll()->isEnabled());
    QCOMPARE(f.PingHostname()->lineEdit()->selectedText(), QStringLiteral("host.example"));
    QVERIFY(f.PingHostname()->hasFocus());
    // The pane's selection is untouched: 4 in the busy row, none in the empty one.
    QCOMPARE(f.PingOutput()->selLength(), busy ? 4 : 0);
  }

  // ---- the access keys ----

  void accessKeysOpenTheMenus_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("menu");
    QTest::newRow("Alt+F") << int(Qt::Key_F) << "mnuFile";
    QTest::newRow("Alt+E") << int(Qt::Key_E) << "mnuEdit";
    QTest::newRow("Alt+S") << int(Qt::Key_S) << "mnuSetup";
    QTest::newRow("Alt+H") << int(Qt::Key_H) << "mnuHelp";
  }
  void accessKeysOpenTheMenus() {
    QFETCH(int, key);
    QFETCH(QString, menu);
    PingFormHarness h;
    PingForm& f = *h.form;
    QVERIFY(showAndActivate(f));
    // With an empty pane, Select All is off after Alt+E, which shows that the opening rule ran on
    // a menu opened by key.
    f.PingOutput()->clear();
    auto* target = f.findChild<QMenu*>(menu);
    QVERIFY(target);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::AltModifier);
    QTRY_VERIFY(target->isVisible());
    if (menu == QLatin1String("mnuEdit")) QVERIFY(!f.menus()->mnuSelectAll()->isEnabled());
    target->hide();
  }

  // During a ping run the Ping button reads "&Stop": Alt+S stops the run
  // instead of opening the Setup menu, press after press.
  void stopButtonKeepsAltS() {
    PingFormHarness h([](ScriptedEchoEngine& e) { e.setResolveUnknownToSelf(true); });
    PingForm& f = *h.form;
    QVERIFY(showAndActivate(f));
    // Two rounds: the key works again after the button's text has gone back and forth once.
    for (int round = 0; round < 2; ++round) {
      h.setHost(QStringLiteral("192.0.2.4"));
      h.clickPing();
      QCOMPARE(f.Command1()->text(), QStringLiteral("&Stop"));
      QTest::keyClick(&f, Qt::Key_S, Qt::AltModifier);
      // The run stopped and the button read its idle text again.
      QTRY_COMPARE(f.Command1()->text(), QStringLiteral("Pin&g"));
      QVERIFY(!f.menus()->mnuSetup()->isVisible());
    }
  }

  // ---- Exit ----

  void exitDuringARun() {
    PingFormHarness h([](ScriptedEchoEngine& e) { e.setResolveUnknownToSelf(true); });
    PingForm& f = *h.form;
    QVERIFY(showAndActivate(f));
    std::optional<bool> hiddenAtAbandon;
    std::optional<bool> unloadedAtAbandon;
    // Records the window's state at the first Abandon only; the second comes from the shutdown.
    h.ping1().onCall = [&](const QString& call) {
      if (call == QLatin1String("Abandon=1") && !hiddenAtAbandon) {
        hiddenAtAbandon = f.isHidden();
        unloadedAtAbandon = f.isUnloaded();
      }
    };
    h.setHost(QStringLiteral("192.0.2.3"));
    // Queued with a zero delay so the run starts and Exit is chosen inside the running event loop,
    // as in the application.
    QTimer::singleShot(0, &f, [&h, &f] {
      h.clickPing();
      h.ping1().emitSent();
      h.ping1().emitReply(9);
      QVERIFY(f.menus()->mnuCLose()->isEnabled());
      f.menus()->mnuCLose()->trigger();
    });
    // Zero means the shutdown ended the loop, not the watchdog's 99.
    QCOMPARE(runEventLoop(), 0);
    QVERIFY(f.isUnloaded());
    QVERIFY(f.isHidden());
    // The window is already hidden when Exit abandons the run, but not yet unloaded.
    QCOMPARE(hiddenAtAbandon, std::optional<bool>(true));
    QCOMPARE(unloadedAtAbandon, std::optional<bool>(false));
    // Exit abandons, then the shutdown does it again; no summary follows.
    QCOMPARE(h.ping1().calls.mid(h.ping1().calls.size() - 2),
             (QStringList{"Abandon=1", "Abandon=1"}));
    // Only the heading and the one reply: no summary is written after the run is abandoned.
    QCOMPARE(h.pane(),
             QStringLiteral("Pinging 192.0.2.3\r\n\r\n") + PingController::replyLine(1, 9));
    // Leaving writes the settings file with the host just pinged and the default interval.
    const QString ini = readFile(h.dir.filePath(QStringLiteral("Sonarello.ini")));
    QVERIFY2(ini.contains(QStringLiteral("Host List0=192.0.2.3")), qPrintable(ini));
    QVERIFY2(ini.contains(QStringLiteral("Last Host=192.0.2.3")), qPrintable(ini));
    QVERIFY2(ini.contains(QStringLiteral("Interval=1000")), qPrintable(ini));
  }

  // ---- entries of the other subsystems ----

  void saveAsWritesThePaneWithTheSettingsInMemory() {
    PingFormHarness h;
    PingForm& f = *h.form;
    // Changed only in memory; the log must still show it.
    f.settings().PingInterval = 750;  // not in the store yet
    f.PingOutput()->append(QStringLiteral("a line\r\n"));
    const QString path = m_dir.filePath(QStringLiteral("chosen.txt"));
    QList<SaveDialogRequest> requests;
    // Replaces the file dialog: it records each request and answers with a path in the test
    // folder.
    setSaveDialogHandler([&](const SaveDialogRequest& r) {
      requests << r;
      return path;
    });
    // Opening File applies its rule, which enables Save for a pane with text.
    openMenu(f.menus()->mnuFile());
    QVERIFY(f.menus()->mnuSave()->isEnabled());
    f.menus()->mnuSave()->trigger();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests[0].title, kLogDialogTitle);
    QCOMPARE(requests[0].proposedName, kLogProposedName);
    const QString text = readFile(path);
    // The log starts with its header, holds the settings from memory, then the pane's text and a
    // closing blank line.
    QVERIFY2(text.startsWith(QStringLiteral("; \r\n; Ping Log generated by Sonarello\r\n")),
             qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("Send Interval: 750 ms\r\n")), qPrintable(text));
    QVERIFY2(text.endsWith(QStringLiteral("Timeout: 6000 ms\r\n") + kVersionText +
                           QStringLiteral("a line\r\n\r\n")),
             qPrintable(text));
    // The busy pointer set during the save is reset afterwards.
    QVERIFY(!f.windowPointerBusy());
  }

  void printReachesTheReport() {
    PingFormHarness h;
    PingForm& f = *h.form;
    h.setHost(QStringLiteral("host.example"));
    f.statusText()->setText(QStringLiteral("before printing"));
    f.menus()->mnuPrint()->trigger();
    // No default printer here: the report says so in its own box and puts
    // the status text and the pointer back.
    QCOMPARE(h.boxes.size(), size_t(1));
    QCOMPARE(h.boxes[0].caption, kPrintErrorCaption);
    QCOMPARE(h.boxes[0].icon, MessageIcon::Critical);
    QCOMPARE(h.boxes[0].parent, static_cast<QWidget*>(&f));
    QCOMPARE(f.statusText()->text(), QStringLiteral("before printing"));
    QVERIFY(!pointer::isBusy());
    // No print job is left in progress.
    QVERIFY(!isPrinting());
  }

  void contentsOpensTheHelpFinder() {
    PingFormHarness h;
    PingForm& f = *h.form;
    QVERIFY(!helpViewer());
    // Help is owned by the main window until a viewer exists.
    QCOMPARE(helpWindow(), static_cast<QWidget*>(&f));
    f.menus()->mnuContents()->trigger();
    QVERIFY(helpViewer());
    QTRY_VERIFY(helpViewer()->isVisible());
  }

  void f1OnAnOpenMenu_data() {
    QTest::addColumn<QString>("menu");
    QTest::addColumn<int>("context");
    QTest::newRow("File: the window's topic") << "mnuFile" << 10;
    QTest::newRow("Edit") << "mnuEdit" << 210;
    QTest::newRow("Setup") << "mnuSetup" << 220;
    QTest::newRow("Help") << "mnuHelp" << 230;
  }
  void f1OnAnOpenMenu() {
    QFETCH(QString, menu);
    QFETCH(int, context);
    PingFormHarness h;
    PingForm& f = *h.form;
    // F1 needs a help file to show the topic.
    setApplicationHelpFile(QStringLiteral(SONARELLO_BINARY_DIR "/src/snr.HLP"));
    QVERIFY(showAndActivate(f));
    auto* m = f.findChild<QMenu*>(menu);
    QVERIFY(m);
    // Opens the menu as a click on its title does, so it becomes the active popup and receives F1.
    f.menuBar()->setActiveAction(m->menuAction());
    QTRY_COMPARE(QApplication::activePopupWidget(), m);
    QTest::keyClick(m, Qt::Key_F1);
    QVERIFY(helpViewer());
    // The File row shows 10, the window's topic, because File has no number of its own.
    QCOMPARE(helpViewer()->currentContext(), context);
    // The menu closes once help has opened.
    QTRY_VERIFY(!m->isVisible());
  }

  void aboutIsModalOverTheWindow() {
    PingFormHarness h;
    PingForm& f = *h.form;
    QVERIFY(showAndActivate(f));
    QString version;
    QWidget* owner = nullptr;
    ModalAnswer answer([&](QWidget* modal) {
      auto* about = qobject_cast<About*>(modal);
      if (!about) return;
      // The About box is a child of the main window.
      owner = about->parentWidget();
      version = about->versionLabel()->text();
      about->okButton()->click();
    });
    f.menus()->mnuAbout()->trigger();
    QVERIFY(answer.answered());
    QCOMPARE(owner, static_cast<QWidget*>(&f));
    QCOMPARE(version, QStringLiteral("Version: 1.0"));
    // Clicking OK left no modal window open.
    QVERIFY(!QApplication::activeModalWidget());
  }
};

QTEST_MAIN(TestMenus)
#include "tst_menus.moc"
