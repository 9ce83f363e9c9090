#pragma once

#include <QObject>
#include <QPointer>

class QAction;
class QMenu;

namespace sonarello {

class PingForm;

namespace historywindow {
class HistoryWindow;
}

// The main window's menu bar (File, Edit, Setup, Help), the rules that
// enable its entries, the edit commands on the output pane, Exit, and the
// Setup button, which shares General Setup's behaviour.
//
// Each menu sets its entries' enabled flags when it is opened, and nothing
// else changes them: between openings the flags stand still, whatever
// happens to the buttons, the pane or the pointer. Exit and Contents are
// never changed, nor Watch Route and History, added after the written
// Setup entry (each has its own window and works beside any run).
//
// Ctrl+C and Ctrl+A belong to Copy and Select All wherever the focus is in
// the main window, the host box and the pane included. Each press first
// applies the Edit menu's rule, as opening the menu does, and the entry
// runs only if the rule leaves it enabled; otherwise the key is left to
// the control that has the focus.
class MainMenus final : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(MainMenus)

 public:
  // Adds the menus to form's menu bar and takes the Setup button's clicks.
  explicit MainMenus(PingForm& form);

  QMenu* mnuFile() const { return mnuFile_; }
  QAction* mnuSave() const { return mnuSave_; }
  QAction* mnuPrint() const { return mnuPrint_; }
  QAction* mnuCLose() const { return mnuCLose_; }
  QMenu* mnuEdit() const { return mnuEdit_; }
  QAction* mnuClear() const { return mnuClear_; }
  QAction* mnuCopy() const { return mnuCopy_; }
  QAction* mnuSelectAll() const { return mnuSelectAll_; }
  QMenu* mnuSetup() const { return mnuSetup_; }
  QAction* mnuPing() const { return mnuPing_; }
  QAction* mnuWatch() const { return mnuWatch_; }
  QAction* mnuHistory() const { return mnuHistory_; }
  // The History window once opened (it stays until the program ends).
  historywindow::HistoryWindow* historyWindow() const;
  QMenu* mnuHelp() const { return mnuHelp_; }
  QAction* mnuContents() const { return mnuContents_; }
  QAction* mnuAbout() const { return mnuAbout_; }

  // The enable rules, run when each menu opens.
  void mnuFileOpen();
  void mnuEditOpen();
  void mnuSetupOpen();
  void mnuHelpOpen();

  // The commands.
  void mnuSaveClick();
  void mnuPrintClick();
  void mnuCLoseClick();
  void mnuClearClick();
  void mnuCopyClick();
  void mnuSelectAllClick();
  void mnuPingClick();
  void mnuWatchClick();
  void mnuHistoryClick();
  void Command2Click();
  void mnuContentsClick();
  void mnuAboutClick();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void createMenus();
  bool bothButtonsEnabled() const;
  void showSetup();
  bool editShortcutWins(QObject* receiver, const QEvent* event);
  bool buttonAccessKeyWins(QObject* receiver, QEvent* event);
  bool traceStopKey(QObject* receiver, QEvent* event);
  bool lookupStopKey(QObject* receiver, QEvent* event);

  PingForm& form_;
  QMenu* mnuFile_ = nullptr;
  QAction* mnuSave_ = nullptr;
  QAction* mnuPrint_ = nullptr;
  QAction* mnudiv_ = nullptr;
  QAction* mnuCLose_ = nullptr;
  QMenu* mnuEdit_ = nullptr;
  QAction* mnuClear_ = nullptr;
  QAction* mnuCopy_ = nullptr;
  QAction* mnuSelectAll_ = nullptr;
  QMenu* mnuSetup_ = nullptr;
  QAction* mnuPing_ = nullptr;
  QAction* mnudivWatch_ = nullptr;
  QAction* mnuWatch_ = nullptr;
  QAction* mnuHistory_ = nullptr;
  QPointer<historywindow::HistoryWindow> history_;
  QMenu* mnuHelp_ = nullptr;
  QAction* mnuContents_ = nullptr;
  QAction* mnudiv45_ = nullptr;
  QAction* mnuAbout_ = nullptr;
};

}  // namespace sonarello
