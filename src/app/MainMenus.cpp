#include "app/MainMenus.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcutEvent>

#include "app/PingController.h"
#include "app/PingForm.h"
#include "app/TraceController.h"
#include "help/About.h"
#include "help/Help.h"
#include "history/HistoryDatabase.h"
#include "historywindow/HistoryWindow.h"
#include "log/LogFile.h"
#include "print/PrintedReport.h"
#include "setup/Setup.h"
#include "watch/RouteWatch.h"
#include "watchwindow/WatchWindow.h"
#include "watchwindow/WatchWindows.h"
#include "window/HelpContext.h"
#include "window/MessageBox.h"
#include "window/OutputPane.h"
#include "window/StatisticsStrip.h"

namespace sonarello {

namespace {

constexpr int kEditHelpContext = 210;
constexpr int kSetupHelpContext = 220;
constexpr int kHelpHelpContext = 230;

QAction* entry(QMenu* menu, const char* name, const QString& caption) {
  QAction* a = menu->addAction(caption);
  a->setObjectName(QString::fromLatin1(name));
  return a;
}

QAction* separator(QMenu* menu, const char* name) {
  QAction* a = menu->addSeparator();
  a->setObjectName(QString::fromLatin1(name));
  return a;
}

}  // namespace

MainMenus::MainMenus(PingForm& form) : QObject(&form), form_(form) {
  setObjectName(QStringLiteral("MainMenus"));
  createMenus();
  connect(form_.Command2(), &QPushButton::clicked, this, &MainMenus::Command2Click);
  // Text boxes claim Ctrl+C and Ctrl+A for themselves before any shortcut
  // is tried; the filter lets the Edit entries have them first.
  qApp->installEventFilter(this);
}

void MainMenus::createMenus() {
  QMenuBar* bar = form_.menuBar();
  // The bar is a child of the window and would take its bold default font;
  // menu titles use the desktop's menu font, as the menus themselves do.
  QFont menuFont = QApplication::font(bar);
  menuFont.setResolveMask(QFont::AllPropertiesResolved);
  bar->setFont(menuFont);

  mnuFile_ = bar->addMenu(QStringLiteral("&File"));
  mnuFile_->setObjectName(QStringLiteral("mnuFile"));
  mnuSave_ = entry(mnuFile_, "mnuSave", QStringLiteral("Save &As..."));
  mnuPrint_ = entry(mnuFile_, "mnuPrint", QStringLiteral("&Print"));
  mnudiv_ = separator(mnuFile_, "mnudiv");
  mnuCLose_ = entry(mnuFile_, "mnuCLose", QStringLiteral("E&xit"));

  mnuEdit_ = bar->addMenu(QStringLiteral("&Edit"));
  mnuEdit_->setObjectName(QStringLiteral("mnuEdit"));
  mnuClear_ = entry(mnuEdit_, "mnuClear", QStringLiteral("C&lear"));
  mnuCopy_ = entry(mnuEdit_, "mnuCopy", QStringLiteral("&Copy"));
  mnuCopy_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
  mnuSelectAll_ = entry(mnuEdit_, "mnuSelectAll", QStringLiteral("&Select All"));
  mnuSelectAll_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
  setHelpContext(mnuEdit_, kEditHelpContext);

  mnuSetup_ = bar->addMenu(QStringLiteral("&Setup"));
  mnuSetup_->setObjectName(QStringLiteral("mnuSetup"));
  mnuPing_ = entry(mnuSetup_, "mnuPing", QStringLiteral("&General Setup"));
  // An addition after the written entry: the watch's settings are the
  // ones General Setup edits, and no written menu or access key moves.
  mnudivWatch_ = separator(mnuSetup_, "mnudivWatch");
  mnuWatch_ = entry(mnuSetup_, "mnuWatch", QStringLiteral("&Watch Route..."));
  mnuWatch_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
  setHelpContext(mnuWatch_, watchwindow::WatchWindow::kHelpContext);
  mnuHistory_ = entry(mnuSetup_, "mnuHistory", QStringLiteral("&History..."));
  mnuHistory_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
  setHelpContext(mnuHistory_, historywindow::HistoryWindow::kHelpContext);
  setHelpContext(mnuSetup_, kSetupHelpContext);

  mnuHelp_ = bar->addMenu(QStringLiteral("&Help"));
  mnuHelp_->setObjectName(QStringLiteral("mnuHelp"));
  mnuContents_ = entry(mnuHelp_, "mnuContents", QStringLiteral("&Contents"));
  mnudiv45_ = separator(mnuHelp_, "mnudiv45");
  mnuAbout_ = entry(mnuHelp_, "mnuAbout", QStringLiteral("&About ..."));
  setHelpContext(mnuHelp_, kHelpHelpContext);

  connect(mnuFile_, &QMenu::aboutToShow, this, &MainMenus::mnuFileOpen);
  connect(mnuEdit_, &QMenu::aboutToShow, this, &MainMenus::mnuEditOpen);
  connect(mnuSetup_, &QMenu::aboutToShow, this, &MainMenus::mnuSetupOpen);
  connect(mnuHelp_, &QMenu::aboutToShow, this, &MainMenus::mnuHelpOpen);

  connect(mnuSave_, &QAction::triggered, this, &MainMenus::mnuSaveClick);
  connect(mnuPrint_, &QAction::triggered, this, &MainMenus::mnuPrintClick);
  connect(mnuCLose_, &QAction::triggered, this, &MainMenus::mnuCLoseClick);
  connect(mnuClear_, &QAction::triggered, this, &MainMenus::mnuClearClick);
  connect(mnuCopy_, &QAction::triggered, this, &MainMenus::mnuCopyClick);
  connect(mnuSelectAll_, &QAction::triggered, this, &MainMenus::mnuSelectAllClick);
  connect(mnuPing_, &QAction::triggered, this, &MainMenus::mnuPingClick);
  connect(mnuWatch_, &QAction::triggered, this, &MainMenus::mnuWatchClick);
  connect(mnuHistory_, &QAction::triggered, this, &MainMenus::mnuHistoryClick);
  connect(mnuContents_, &QAction::triggered, this, &MainMenus::mnuContentsClick);
  connect(mnuAbout_, &QAction::triggered, this, &MainMenus::mnuAboutClick);
}

// Neither a ping run (which disables the Trace button) nor a trace (which
// disables the Ping button) is in progress.
bool MainMenus::bothButtonsEnabled() const {
  return form_.Command1()->isEnabled() && form_.Command4()->isEnabled();
}

// ---- enable rules ----

void MainMenus::mnuFileOpen() {
  const bool on = bothButtonsEnabled() && !form_.PingOutput()->isEmpty();
  mnuSave_->setEnabled(on);
  mnuPrint_->setEnabled(on);
}

void MainMenus::mnuEditOpen() {
  if (form_.windowPointerBusy()) {
    mnuCopy_->setEnabled(false);
    mnuSelectAll_->setEnabled(false);
    mnuClear_->setEnabled(false);
    return;
  }
  const OutputPane* pane = form_.PingOutput();
  if (pane->isEmpty()) {
    mnuCopy_->setEnabled(false);
    mnuSelectAll_->setEnabled(false);
    mnuClear_->setEnabled(false);
    return;
  }
  mnuSelectAll_->setEnabled(true);
  mnuClear_->setEnabled(true);
  mnuCopy_->setEnabled(pane->selLength() > 0);
}

void MainMenus::mnuSetupOpen() { mnuPing_->setEnabled(bothButtonsEnabled()); }

void MainMenus::mnuHelpOpen() { mnuAbout_->setEnabled(bothButtonsEnabled()); }

// ---- commands ----

void MainMenus::mnuSaveClick() { runSaveAs(&form_, form_.settings(), form_.PingOutput()->text()); }

void MainMenus::mnuPrintClick() {
  QLabel* status = form_.statusText();
  runPrint(&form_, form_.PingHostname()->currentText(), form_.PingOutput()->text(),
           StatusText{[status] { return status->text(); },
                      [status](const QString& text) { status->setText(text); }});
}

void MainMenus::mnuCLoseClick() {
  form_.hide();
  form_.Ping1()->setAbandon(true);
  form_.unload();
}

void MainMenus::mnuClearClick() { form_.PingOutput()->clear(); }

void MainMenus::mnuCopyClick() {
  OutputPane* pane = form_.PingOutput();
  pane->editor()->setFocus();
  // On the desktops we run on, the clipboard is never locked: whoever sets
  // it last owns it, so nothing here can wait or fail visibly. Where the
  // platform has no clipboard at all, the copy is lost without a word.
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->clear();
  clipboard->setText(pane->selText());
}

void MainMenus::mnuSelectAllClick() {
  OutputPane* pane = form_.PingOutput();
  pane->editor()->setFocus();
  pane->setSelStart(0);
  pane->setSelLength(pane->textLength());
}

void MainMenus::mnuPingClick() { showSetup(); }

historywindow::HistoryWindow* MainMenus::historyWindow() const { return history_; }

// One History window, raised when asked again; it belongs to the main
// window and ends with it.
void MainMenus::mnuHistoryClick() {
  if (form_.isUnloaded()) return;
  if (!history_) {
    history_ = new historywindow::HistoryWindow(history::HistoryDatabase::defaultPath(),
                                                form_.store().path(), &form_);
    history_->setAttribute(Qt::WA_DeleteOnClose, false);
  }
  history_->show();
  history_->raise();
  history_->activateWindow();
}

// The host box's host, cleaned as a ping cleans it; its window if it has
// one. An empty host is refused as the Ping button refuses it.
void MainMenus::mnuWatchClick() {
  if (form_.isUnloaded()) return;
  if (form_.watchWindows()->open(form_.PingHostname()->currentText()) == nullptr) {
    showMessage(&form_, watch::RouteWatch::kNoHostMessage, MessageIcon::Critical);
    form_.PingHostname()->setFocus();
  }
}

void MainMenus::Command2Click() {
  if (form_.windowPointerBusy()) return;
  showSetup();
}

void MainMenus::showSetup() {
  {
    Setup dialog(form_.settings(), *form_.PingHostname(), &form_);
    dialog.exec();
  }
  // The program may have ended while the dialog was up.
  if (form_.isUnloaded()) return;
  form_.strip()->showSettingsSummary(form_.settings().summary());
}

void MainMenus::mnuContentsClick() { ShowHelpContents(); }

void MainMenus::mnuAboutClick() { About::showModal(&form_); }

// ---- keys ----

bool MainMenus::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::ShortcutOverride && editShortcutWins(watched, event)) {
    // Not accepted: no text box takes the key, so the entry's shortcut
    // fires.
    event->ignore();
    return true;
  }
  if (event->type() == QEvent::Shortcut && buttonAccessKeyWins(watched, event)) return true;
  if ((event->type() == QEvent::Shortcut || event->type() == QEvent::KeyPress) &&
      (traceStopKey(watched, event) || lookupStopKey(watched, event)))
    return true;
  return QObject::eventFilter(watched, event);
}

// While a trace is on, its button reads "Stop" without an access key, and
// Alt+S would open the Setup menu, which offers nothing then. Alt+S and
// Escape press the button instead, as Alt+S does for a ping run: the
// trace's own stop request, answered at the end of the current hop; so
// does Enter on the focused button, as Space always did.
bool MainMenus::traceStopKey(QObject* receiver, QEvent* event) {
  QPushButton* stop = form_.Command4();
  if (stop->text() != TraceController::kStopCaption || !stop->isEnabled()) return false;
  auto* widget = qobject_cast<QWidget*>(receiver);
  if (widget == nullptr || widget->window() != &form_ || form_.isUnloaded()) return false;
  if (event->type() == QEvent::Shortcut) {
    const auto* shortcut = static_cast<QShortcutEvent*>(event);
    if (shortcut->key() != QKeySequence(Qt::ALT | Qt::Key_S)) return false;
  } else {
    // Escape anywhere in the window; Enter on the button itself, which a
    // push button outside a dialog would otherwise let pass.
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    if (key->modifiers() & ~Qt::KeypadModifier) return false;
    if (key->key() != Qt::Key_Escape && !(enter && receiver == stop)) return false;
  }
  stop->click();
  return true;
}

// While a ping run or a trace looks its host up, its button reads Stop but
// stays disabled until the start is complete. Escape and Alt+S (which
// would open the Setup menu) stop the lookup meanwhile: in the engine, as
// no click may reach the Ping handler then (it would start again).
bool MainMenus::lookupStopKey(QObject* receiver, QEvent* event) {
  PingController* ping = form_.pingController();
  TraceController* trace = form_.traceController();
  const bool pingLooksUp = ping && ping->lookingUp();
  const bool traceLooksUp = trace && trace->lookingUp();
  if (!pingLooksUp && !traceLooksUp) return false;
  auto* widget = qobject_cast<QWidget*>(receiver);
  if (widget == nullptr || widget->window() != &form_ || form_.isUnloaded()) return false;
  if (event->type() == QEvent::Shortcut) {
    if (static_cast<QShortcutEvent*>(event)->key() != QKeySequence(Qt::ALT | Qt::Key_S))
      return false;
  } else {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Escape || (key->modifiers() & ~Qt::KeypadModifier)) return false;
  }
  if (pingLooksUp)
    ping->stopLookup();
  else
    trace->stopLookup();
  return true;
}

// True for Ctrl+C or Ctrl+A pressed in the main window when the Edit
// menu's rule, applied now, leaves the matching entry enabled.
bool MainMenus::editShortcutWins(QObject* receiver, const QEvent* event) {
  const auto* key = static_cast<const QKeyEvent*>(event);
  if (key->modifiers() != Qt::ControlModifier) return false;
  QAction* action = nullptr;
  if (key->key() == Qt::Key_C) {
    action = mnuCopy_;
  } else if (key->key() == Qt::Key_A) {
    action = mnuSelectAll_;
  } else {
    return false;
  }
  auto* widget = qobject_cast<QWidget*>(receiver);
  if (widget == nullptr || widget->window() != &form_ || form_.isUnloaded()) return false;
  mnuEditOpen();
  return action->isEnabled();
}

// While a ping run is on, the Ping button reads "&Stop" and shares Alt+S
// with the Setup menu's title. The button wins: it is the one way to end a
// run from the keyboard, and the Setup menu offers nothing during a run.
// Qt hands a shared access key to one of its owners at a time, marked
// ambiguous; whichever gets it, the button is clicked.
bool MainMenus::buttonAccessKeyWins(QObject* receiver, QEvent* event) {
  const auto* shortcut = static_cast<QShortcutEvent*>(event);
  auto* widget = qobject_cast<QWidget*>(receiver);
  if (!shortcut->isAmbiguous() || widget == nullptr || widget->window() != &form_) return false;
  for (QPushButton* button : {form_.Command1(), form_.Command4(), form_.Command2()}) {
    if (button->isVisible() && button->isEnabled() &&
        QKeySequence::mnemonic(button->text()) == shortcut->key()) {
      button->animateClick();
      return true;
    }
  }
  return false;
}

}  // namespace sonarello
