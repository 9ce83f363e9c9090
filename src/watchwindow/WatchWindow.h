#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <optional>

#include "period/PeriodReport.h"
#include "probe/ProbeCore.h"
#include "report/ReportWriter.h"
#include "watch/RouteWatch.h"
#include "watchwindow/WatchSave.h"

class QAction;
class QCheckBox;
class QLabel;
class QTemporaryDir;

namespace history {
class HistoryDatabase;
class HistoryReader;
class HistoryWriter;
}  // namespace history
class QMenuBar;
class QPushButton;
class QTableView;

namespace sonarello {

struct PingSettings;

namespace watchwindow {

class WatchAlert;
class WatchTableModel;
}  // namespace watchwindow

namespace recording {
class WatchRecorder;
}

namespace timeline {
class StoreTimelineSource;
class TimelineView;
}  // namespace timeline

namespace watchwindow {

// The route watch window: a RouteWatch of one host presented live, beside
// the main window (non-modal, resizable, titled by the host). A table of
// the hops, a status line (the target and the cycles counted), the
// verdict line and, below, the timeline of every hop since the watch
// began; Stop and Restart; Edit > Copy (the whole table as tab-separated
// text); File > Save as text, CSV or JSON through the report's writers,
// and the timeline as a picture. A period selected on the timeline puts
// that period's table and verdict in place of the live ones (the same
// code a recorded period is shown with) until the selection is cleared;
// Save then saves the period. Escape clears such a selection, else closes
// the window; closing a running watch asks first, stops the watch, and
// the window deletes itself.
//
// Every watch runs until stopped, at the Setup settings of the moment it
// starts (interval, with the ping's floor; timeout; packet size): Restart
// takes the settings anew. The table is redrawn at most once per
// kRefreshMs, whatever the pace of the cycles and the names, and at once
// when the watch ends.
//
// Recording: the window always writes its watch into a private store of
// its own (a file in a private temporary folder, under $XDG_RUNTIME_DIR
// when set; removed with the window) for its timeline and period figures.
// With Record on (the check box; the choice of the last window is
// remembered by the caller through recordToggled()), a second recorder
// writes the watch into the user's history as well. Switching Record off
// ends that recording ("stopped"); switching it on begins a new one. A
// history that cannot record (a newer program's file) leaves Record off
// and disabled, and the window says why.
class WatchWindow final : public QWidget, private watch::RouteWatchEvents {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(WatchWindow)

 public:
  static constexpr int kHelpContext = 250;
  static constexpr int kRefreshMs = 100;
  static const QString kStopCaption;
  static const QString kRestartCaption;

  // hostText: as typed (the driver cleans it); key: the cleaned host that
  // names the window. settings must outlive the window.
  // names: look the nodes' names up (tests of fixed texts switch it off).
  // The watch starts at once.
  // record: Record's state at the start.
  WatchWindow(std::unique_ptr<probe::ProbeCore> core, const QString& hostText, const QString& key,
              const PingSettings& settings, bool names = true, bool record = true,
              QWidget* parent = nullptr);
  ~WatchWindow() override;

  const QString& key() const { return key_; }
  // The target's numeric address once looked up (empty before), its port.
  const QString& targetAddress() const { return targetAddress_; }
  quint16 port() const { return watch_->port(); }
  bool isWatching() const { return watch_->isOn(); }

  WatchTableModel* model() const { return model_; }
  QTableView* table() const { return table_; }
  QLabel* verdictLine() const { return verdict_; }
  timeline::TimelineView* timeline() const { return timeline_; }
  QLabel* periodLine() const { return periodLine_; }
  // The period selected on the timeline, when one is: what the table and
  // the verdict show instead of the live figures.
  const std::optional<period::PeriodReport>& selectedPeriod() const { return period_; }
  // Reads the timeline's data anew (the timer calls it once a second).
  void refreshTimeline();
  QLabel* statusLine() const { return status_; }
  QPushButton* stopButton() const { return stop_; }
  QPushButton* restartButton() const { return restart_; }
  QAction* copyAction() const { return copy_; }
  QAction* saveTextAction() const { return saveText_; }
  QAction* saveCsvAction() const { return saveCsv_; }
  QAction* saveJsonAction() const { return saveJson_; }
  QAction* savePictureAction() const { return savePicture_; }
  QCheckBox* recordBox() const { return record_; }

  // The private store: its file (for a history::HistoryReader over a
  // HistoryDatabase opened on it) and the current watch's recording in it
  // (0 before the target is known, or when the store could not be made).
  // The writer commits about once a second; storeWriter()->flush() makes
  // everything so far readable at once.
  QString storePath() const { return storePath_; }
  qint64 storeRecording() const;
  history::HistoryWriter* storeWriter() const { return storeWriter_.get(); }
  // The user's history: Record on and writing; its current recording
  // (0 when none).
  bool isRecording() const { return userRecorder_ != nullptr; }
  qint64 historyRecording() const;
  // Why Record is unavailable (the history cannot record); empty when it is.
  const QString& recordProblem() const { return recordProblem_; }
  void setRecording(bool on);

  // The table as Copy puts it on the clipboard.
  QString copyText() const;
  // What Save writes, as of now.
  WatchSnapshot snapshot() const;

  void stop();
  void restart();
  void copyTable();
  void save(report::ReportFormat format);
  void saveTimeline();
  // Redraws now (the coalescing timer calls it).
  void refresh();
  // Nodes' names looked up and shown (View > Node Names).
  bool lookUpNames() const { return names_; }
  void setLookUpNames(bool on);
  QAction* namesAction() const { return namesAction_; }
  // View > Alert on Loss...: a desktop notification when the loss to the
  // target over the last minute reaches the percent (0: off).
  WatchAlert* lossAlert() const { return alert_; }
  QAction* alertAction() const { return alertAction_; }
  void setAlertThreshold(int percent);
  // Asks for the percent (the action); the user's choice is signalled.
  void askAlertThreshold();
  // Whether closing a running watch asks first (the program's end does not).
  void setAskBeforeClosing(bool on) { askBeforeClosing_ = on; }

 Q_SIGNALS:
  // The target is looked up: its numeric address, and the TCP port (0: ICMP).
  void targetKnown(const QString& address, quint16 port);
  // The user switched the names on or off.
  void lookUpNamesToggled(bool on);
  // The user switched Record on or off.
  void recordToggled(bool on);
  // The user set the loss alert's percent (0: off).
  void alertThresholdChanged(int percent);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void createControls();
  void openStore();
  void startWatch();
  void scheduleRefresh();
  void showState();
  void showPeriod(qint64 fromMs, qint64 toMs);
  void showLive();
  void escape();
  QList<report::WatchHopRecord> records(const watch::WatchVerdict& verdict) const;

  // RouteWatchEvents
  void started(const QString& name, const QString& address) override;
  void cycleCounted(qint64 cycle) override;
  void cycleSent(qint64 cycle) override;
  void probeSettled(qint64 cycle, int hop, const watch::WatchProbe& probe) override;
  void namesChanged() override;
  void stopRequested() override;
  void ended(const RunEnd& end) override;

  std::unique_ptr<probe::ProbeCore> core_;
  QString hostText_;
  QString key_;
  const PingSettings& settings_;
  // Gone in this order, the watch first (see the destructor).
  std::unique_ptr<QTemporaryDir> storeDir_;
  std::unique_ptr<history::HistoryWriter> storeWriter_;
  std::unique_ptr<history::HistoryWriter> userWriter_;
  std::unique_ptr<recording::WatchRecorder> storeRecorder_;
  std::unique_ptr<recording::WatchRecorder> userRecorder_;
  std::unique_ptr<watch::RouteWatch> watch_;
  QString storePath_;
  QString recordProblem_;
  WatchTableModel* model_ = nullptr;
  QMenuBar* menuBar_ = nullptr;
  QTableView* table_ = nullptr;
  QLabel* status_ = nullptr;
  QLabel* verdict_ = nullptr;
  timeline::TimelineView* timeline_ = nullptr;
  QLabel* periodLine_ = nullptr;
  // The store's reader and the timeline's source over the current
  // recording (a restart makes a new one).
  std::unique_ptr<history::HistoryDatabase> storeDb_;
  std::unique_ptr<history::HistoryReader> storeReader_;
  std::unique_ptr<timeline::StoreTimelineSource> source_;
  QTimer timelineTimer_;
  std::optional<period::PeriodReport> period_;
  QPushButton* stop_ = nullptr;
  QPushButton* restart_ = nullptr;
  QCheckBox* record_ = nullptr;
  QAction* copy_ = nullptr;
  QAction* saveText_ = nullptr;
  QAction* saveCsv_ = nullptr;
  QAction* saveJson_ = nullptr;
  QAction* savePicture_ = nullptr;
  QAction* namesAction_ = nullptr;
  QAction* alertAction_ = nullptr;
  WatchAlert* alert_ = nullptr;
  QTimer refreshTimer_;
  QString targetName_;
  QString targetAddress_;
  QString verdictText_;  // as of the last refresh
  qint64 startUtcMs_ = 0;
  qint64 endUtcMs_ = 0;  // when the watch ended; 0 while it runs
  bool askBeforeClosing_ = true;
  bool names_ = true;
  bool restartPending_ = false;
  bool stopping_ = false;
  bool closing_ = false;
  std::optional<RunEnd> end_;
};

}  // namespace watchwindow
}  // namespace sonarello
