#include "watchwindow/WatchWindow.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QDateTime>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolBar>
#include <QVBoxLayout>

#include "common/AppName.h"
#include "echo/RunSchedule.h"
#include "history/HistoryDatabase.h"
#include "history/HistoryReader.h"
#include "history/HistoryWriter.h"
#include "net/Clock.h"
#include "period/PeriodSave.h"
#include "recording/UserHistory.h"
#include "recording/WatchRecorder.h"
#include "report/RunDescription.h"
#include "report/WatchReport.h"
#include "settings/PingSettings.h"
#include "timeline/StoreTimelineSource.h"
#include "timeline/TimelineView.h"
#include "watch/WatchVerdict.h"
#include "watchwindow/WatchAlert.h"
#include "watchwindow/WatchTableModel.h"
#include "watchwindow/WatchTableText.h"
#include "window/FileDialog.h"
#include "window/HelpContext.h"
#include "window/InputBox.h"
#include "window/MessageBox.h"

namespace sonarello::watchwindow {

const QString WatchWindow::kStopCaption = QStringLiteral("&Stop");
const QString WatchWindow::kRestartCaption = QStringLiteral("&Restart");

WatchWindow::WatchWindow(std::unique_ptr<probe::ProbeCore> core, const QString& hostText,
                         const QString& key, const PingSettings& settings, bool names, bool record,
                         QWidget* parent)
    : QWidget(parent, Qt::Window),
      core_(std::move(core)),
      hostText_(hostText),
      key_(key),
      settings_(settings),
      names_(names) {
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName(QStringLiteral("WatchWindow"));
  setWindowTitle(QStringLiteral("Route Watch - %1 - %2").arg(key_, kAppTitle));
  setHelpContext(this, kHelpContext);
  watch::RouteWatchEvents& events = *this;
  watch_ = std::make_unique<watch::RouteWatch>(*core_, events);
  refreshTimer_.setSingleShot(true);
  connect(&refreshTimer_, &QTimer::timeout, this, &WatchWindow::refresh);
  // The store commits about once a second: the timeline reads it as often.
  connect(&timelineTimer_, &QTimer::timeout, this, &WatchWindow::refreshTimeline);
  timelineTimer_.start(1000);
  alert_ = new WatchAlert(this);
  createControls();
  openStore();
  setRecording(record);
  startWatch();
}

WatchWindow::~WatchWindow() {
  closing_ = true;
  watch_.reset();  // before the core it probes through, and the recorders
  // The watch went without its end: its recordings end here.
  for (recording::WatchRecorder* r : {storeRecorder_.get(), userRecorder_.get()})
    if (r) r->endNow(QStringLiteral("stopped"));
  storeRecorder_.reset();
  userRecorder_.reset();
  timeline_->setSource(nullptr);
  source_.reset();
  storeReader_.reset();
  storeDb_.reset();
  userWriter_.reset();   // writes what is queued
  storeWriter_.reset();  // before its folder goes
  storeDir_.reset();
}

void WatchWindow::openStore() {
  // A private folder where only this user may look: under the runtime
  // folder (memory, per user) when there is one.
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  storeDir_ =
      !runtime.isEmpty() && QFileInfo(runtime).isDir()
          ? std::make_unique<QTemporaryDir>(runtime + QStringLiteral("/sonarello-watch-XXXXXX"))
          : std::make_unique<QTemporaryDir>();
  if (!storeDir_->isValid()) return;  // no timeline; the watch goes on
  storePath_ = storeDir_->filePath(QStringLiteral("watch.sqlite"));
  storeWriter_ = std::make_unique<history::HistoryWriter>(storePath_);
  if (!storeWriter_->isRecording()) return;
  storeRecorder_ = std::make_unique<recording::WatchRecorder>(*watch_, *storeWriter_, hostText_);
  watch_->addListener(*storeRecorder_);
  storeDb_ = std::make_unique<history::HistoryDatabase>();
  if (storeDb_->open(storePath_))
    storeReader_ = std::make_unique<history::HistoryReader>(storeDb_->handle());
}

void WatchWindow::refreshTimeline() {
  if (!storeReader_) return;
  // Every probe known so far: the private store has no other writer to
  // wait for, and its batch is at most a second of this window's probes
  // (the roll-ups still wait for their minute to end).
  storeWriter_->commit();
  // A restart records anew: the timeline follows the current recording.
  const qint64 recording = storeRecording();
  if (recording == 0) return;
  if (!source_ || source_->recording() != recording) {
    timeline_->clearSelection();
    source_ = std::make_unique<timeline::StoreTimelineSource>(*storeReader_, recording);
    timeline_->setSource(source_.get());
    timeline_->setFollowing(true);
  }
  QMap<int, QString> labels;
  for (int row = 0; row < model_->rowCount(); ++row)
    labels.insert(model_->rows()[row].hop, model_->cellText(row, WatchTableModel::Node));
  if (!period_) timeline_->setLaneLabels(labels);
  // The path as the table has it: the hops probed past it while its
  // length was unknown are no lanes.
  const auto& rows = watch_->table().rows();
  source_->setMaxHop(rows.empty() ? 0 : rows.back().hop());
  timeline_->refresh();
}

void WatchWindow::showPeriod(qint64 fromMs, qint64 toMs) {
  const qint64 recording = storeRecording();
  if (!storeReader_ || recording == 0) return;
  storeWriter_->flush();  // every probe known so far, in the period's figures
  period_ = period::periodReport(*storeReader_, recording, fromMs, toMs);
  if (!names_)
    for (report::WatchHopRecord& row : period_->hops)
      for (report::WatchNodeRecord& node : row.nodes) node.name.clear();
  model_->setRows(period_->hops);
  table_->horizontalHeader()->doItemsLayout();
  showState();
  const auto local = [](qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("HH:mm:ss"));
  };
  periodLine_->setText(
      QStringLiteral("Selected period: %1 to %2, %3 counted. Escape returns to the live figures.")
          .arg(local(period_->fromMs), local(period_->toMs),
               watch::cycleCount(std::max<qint64>(0, period_->verdict.cycles))));
  periodLine_->show();
}

void WatchWindow::showLive() {
  period_.reset();
  periodLine_->hide();
  refresh();
}

// Escape leaves a selected period first, then closes the window.
void WatchWindow::escape() {
  if (timeline_->hasSelection()) {
    timeline_->clearSelection();
    return;
  }
  close();
}

qint64 WatchWindow::storeRecording() const {
  return storeRecorder_ ? storeRecorder_->recordingId() : 0;
}

qint64 WatchWindow::historyRecording() const {
  return userRecorder_ && userRecorder_->isOpen() ? userRecorder_->recordingId() : 0;
}

void WatchWindow::setRecording(bool on) {
  if (on && !userRecorder_ && recordProblem_.isEmpty()) {
    if (!userWriter_) userWriter_ = recording::userHistoryWriter();
    if (userWriter_->isRecording()) {
      userRecorder_ = std::make_unique<recording::WatchRecorder>(*watch_, *userWriter_, hostText_);
      watch_->addListener(*userRecorder_);
      userRecorder_->beginNow();  // a watch already running
    } else {
      recordProblem_ = userWriter_->message();
      userWriter_.reset();
      record_->setEnabled(false);
      record_->setToolTip(recordProblem_);
      record_->setAccessibleDescription(recordProblem_);
      status_->setToolTip(recordProblem_);
    }
  } else if (!on && userRecorder_) {
    userRecorder_->endNow(QStringLiteral("stopped"));
    watch_->removeListener(*userRecorder_);
    userRecorder_.reset();
  }
  const QSignalBlocker quiet(record_);
  record_->setChecked(userRecorder_ != nullptr);
  showState();
}

void WatchWindow::createControls() {
  auto* layout = new QVBoxLayout(this);

  menuBar_ = new QMenuBar(this);
  QMenu* file = menuBar_->addMenu(QStringLiteral("&File"));
  saveText_ = file->addAction(QStringLiteral("Save as &Text..."));
  saveText_->setObjectName(QStringLiteral("watchSaveText"));
  // S: C belongs to Close.
  saveCsv_ = file->addAction(QStringLiteral("Save as C&SV..."));
  saveCsv_->setObjectName(QStringLiteral("watchSaveCsv"));
  saveJson_ = file->addAction(QStringLiteral("Save as &JSON..."));
  saveJson_->setObjectName(QStringLiteral("watchSaveJson"));
  savePicture_ = file->addAction(QStringLiteral("Save Timeline as &Picture..."));
  savePicture_->setObjectName(QStringLiteral("watchSavePicture"));
  file->addSeparator();
  QAction* close = file->addAction(QStringLiteral("&Close"));
  close->setObjectName(QStringLiteral("watchClose"));
  QMenu* edit = menuBar_->addMenu(QStringLiteral("&Edit"));
  copy_ = edit->addAction(QStringLiteral("&Copy"));
  copy_->setObjectName(QStringLiteral("watchCopy"));
  copy_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
  copy_->setShortcutContext(Qt::WindowShortcut);
  addAction(copy_);
  QMenu* view = menuBar_->addMenu(QStringLiteral("&View"));
  namesAction_ = view->addAction(QStringLiteral("Node &Names"));
  namesAction_->setObjectName(QStringLiteral("watchNames"));
  namesAction_->setCheckable(true);
  namesAction_->setChecked(names_);
  connect(namesAction_, &QAction::toggled, this, &WatchWindow::setLookUpNames);
  view->addSeparator();
  alertAction_ = view->addAction(QStringLiteral("Alert on &Loss..."));
  alertAction_->setObjectName(QStringLiteral("watchAlert"));
  connect(alertAction_, &QAction::triggered, this, &WatchWindow::askAlertThreshold);
  layout->setMenuBar(menuBar_);
  connect(saveText_, &QAction::triggered, this, [this] { save(report::ReportFormat::Text); });
  connect(saveCsv_, &QAction::triggered, this, [this] { save(report::ReportFormat::Csv); });
  connect(saveJson_, &QAction::triggered, this, [this] { save(report::ReportFormat::Json); });
  connect(savePicture_, &QAction::triggered, this, &WatchWindow::saveTimeline);
  connect(close, &QAction::triggered, this, &QWidget::close);
  connect(copy_, &QAction::triggered, this, &WatchWindow::copyTable);

  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("watchStatus"));
  status_->setAccessibleName(QStringLiteral("Watch status"));
  layout->addWidget(status_);

  model_ = new WatchTableModel(this);
  table_ = new QTableView(this);
  table_->setObjectName(QStringLiteral("watchTable"));
  table_->setAccessibleName(QStringLiteral("Hops"));
  table_->setModel(model_);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setTabKeyNavigation(false);  // Tab leaves the table for the buttons
  table_->verticalHeader()->hide();
  // A figure on one line: "0.06", never "0." over "06".
  table_->setWordWrap(false);
  // A Node cell too narrow for "name (address) +N" loses the start of the
  // name: the address and the count of further nodes always show.
  table_->setTextElideMode(Qt::ElideLeft);
  table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  table_->horizontalHeader()->setSectionResizeMode(WatchTableModel::Node, QHeaderView::Stretch);

  periodLine_ = new QLabel(this);
  periodLine_->setObjectName(QStringLiteral("watchPeriod"));
  periodLine_->setAccessibleName(QStringLiteral("Selected period"));
  periodLine_->setWordWrap(true);
  periodLine_->hide();
  layout->addWidget(periodLine_);

  // The table over the timeline; the user shares the height between them.
  timeline_ = new timeline::TimelineView(this);
  timeline_->setObjectName(QStringLiteral("watchTimeline"));
  connect(timeline_, &timeline::TimelineView::periodSelected, this, &WatchWindow::showPeriod);
  connect(timeline_, &timeline::TimelineView::selectionCleared, this, &WatchWindow::showLive);
  auto* lanes = new QWidget(this);
  auto* lanesLayout = new QVBoxLayout(lanes);
  lanesLayout->setContentsMargins(0, 0, 0, 0);
  lanesLayout->addWidget(timeline_->createToolBar(lanes));
  lanesLayout->addWidget(timeline_, 1);
  auto* split = new QSplitter(Qt::Vertical, this);
  split->addWidget(table_);
  split->addWidget(lanes);
  split->setChildrenCollapsible(false);
  layout->addWidget(split, 1);

  verdict_ = new QLabel(this);
  verdict_->setObjectName(QStringLiteral("watchVerdict"));
  verdict_->setWordWrap(true);
  verdict_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  verdict_->setAccessibleName(QStringLiteral("Verdict"));
  layout->addWidget(verdict_);

  auto* buttons = new QHBoxLayout;
  stop_ = new QPushButton(kStopCaption, this);
  stop_->setObjectName(QStringLiteral("watchStop"));
  restart_ = new QPushButton(kRestartCaption, this);
  restart_->setObjectName(QStringLiteral("watchRestart"));
  record_ = new QCheckBox(QStringLiteral("Re&cord"), this);
  record_->setObjectName(QStringLiteral("watchRecord"));
  record_->setAccessibleName(QStringLiteral("Record"));
  record_->setAccessibleDescription(
      QStringLiteral("Record this watch into the history of your route watches."));
  record_->setToolTip(record_->accessibleDescription());
  buttons->addWidget(record_);
  buttons->addStretch(1);
  buttons->addWidget(stop_);
  buttons->addWidget(restart_);
  layout->addLayout(buttons);
  connect(stop_, &QPushButton::clicked, this, &WatchWindow::stop);
  connect(restart_, &QPushButton::clicked, this, &WatchWindow::restart);
  connect(record_, &QCheckBox::clicked, this, [this](bool on) {
    setRecording(on);
    Q_EMIT recordToggled(on);
  });

  setTabOrder(table_, record_);
  setTabOrder(record_, stop_);
  setTabOrder(stop_, restart_);

  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(escape, &QShortcut::activated, this, &WatchWindow::escape);

  // Room for the eleven columns at the desktop's font and scale, but never
  // more than the screen offers: at a large scale the buttons must stay
  // on screen (the table scrolls instead).
  const QFontMetrics fm(font());
  QSize size(fm.horizontalAdvance(QLatin1Char('0')) * 110, fm.height() * 24);
  if (const QScreen* s = screen()) size = size.boundedTo(s->availableGeometry().size() * 9 / 10);
  resize(size);
}

void WatchWindow::startWatch() {
  end_.reset();
  endUtcMs_ = 0;
  stopping_ = false;
  targetName_.clear();
  targetAddress_.clear();
  startUtcMs_ = QDateTime::currentMSecsSinceEpoch();
  model_->setRows({});
  alert_->restart(key_);
  watch::WatchSettings s;
  s.cycles = 0;  // until stopped
  // The ping's floor applied here too, so the status line and a saved
  // report name the pace the cycles really leave at.
  s.intervalMs =
      static_cast<qint32>(echo::RunSchedule::intervalNs(settings_.PingInterval) / 1'000'000);
  s.timeoutMs = settings_.PingTimeout;
  s.packetSize = settings_.PingSize;
  s.names = names_;
  watch_->start(hostText_, s);
  showState();
  refresh();
}

void WatchWindow::setLookUpNames(bool on) {
  if (namesAction_->isChecked() != on) namesAction_->setChecked(on);  // comes back here
  if (names_ == on) return;
  names_ = on;
  watch_->setLookUpNames(on);
  refresh();
  Q_EMIT lookUpNamesToggled(on);
}

void WatchWindow::setAlertThreshold(int percent) { alert_->setThreshold(percent); }

void WatchWindow::askAlertThreshold() {
  const QString text = inputBox(
      this,
      QStringLiteral("Notify when the loss to %1 over the last minute reaches this percent "
                     "(0: off):")
          .arg(key_),
      QStringLiteral("Alert on Loss"), QString::number(alert_->threshold()));
  if (text.isEmpty()) return;  // cancelled
  bool ok = false;
  const int percent = text.trimmed().toInt(&ok);
  if (!ok || percent < 0 || percent > 100) {
    showMessage(this, QStringLiteral("Please enter a whole percent from 0 to 100."),
                MessageIcon::Exclamation);
    return;
  }
  setAlertThreshold(percent);
  Q_EMIT alertThresholdChanged(percent);
}

QList<report::WatchHopRecord> WatchWindow::records(const watch::WatchVerdict& verdict) const {
  QList<report::WatchHopRecord> rows = report::watchHopRecords(watch_->table(), verdict);
  // Names off: addresses only, as a report with -n, whatever is known.
  if (!names_)
    for (report::WatchHopRecord& row : rows)
      for (report::WatchNodeRecord& node : row.nodes) node.name.clear();
  return rows;
}

void WatchWindow::stop() {
  if (watch_->isOn()) watch_->requestStop();
}

void WatchWindow::restart() {
  if (watch_->isOn()) {
    restartPending_ = true;
    watch_->requestStop();
    return;
  }
  startWatch();
}

void WatchWindow::scheduleRefresh() {
  if (!refreshTimer_.isActive()) refreshTimer_.start(kRefreshMs);
}

void WatchWindow::refresh() {
  refreshTimer_.stop();
  // The verdict once per refresh: the rows' own-loss marks and the line.
  const watch::WatchVerdict verdict = watch_->verdict();
  verdictText_ = verdict.text;
  // A selected period keeps its own table and verdict until it is cleared.
  if (!period_) {
    model_->setRows(records(verdict));
    // The header fits its columns to contents only when rows come or go;
    // figures grow in place ("-" becomes "12.34").
    table_->horizontalHeader()->doItemsLayout();
  }
  showState();
}

void WatchWindow::saveTimeline() {
  SaveDialogRequest request;
  request.title = QStringLiteral("Save Timeline as Picture");
  request.filter = QStringLiteral("PNG picture (*.png)");
  request.proposedName = QStringLiteral("Route Watch %1.png").arg(key_);
  const QString path = askSaveFileName(this, request);
  if (path.isEmpty()) return;
  if (!timeline_->savePng(path))
    showMessage(this, QStringLiteral("%1 could not be saved.").arg(path), MessageIcon::Critical);
}

void WatchWindow::showState() {
  const bool on = watch_->isOn();
  stop_->setEnabled(on && !stopping_);
  restart_->setEnabled(!restartPending_);

  QString status;
  const qint64 counted = watch_->table().cyclesCounted();
  const QString target = targetAddress_.isEmpty() || targetAddress_ == targetName_
                             ? targetName_
                             : QStringLiteral("%1 [%2]").arg(targetName_, targetAddress_);
  if (end_ && end_->why == RunEnd::Why::Error) {
    status = end_->error;
  } else if (end_) {
    status = QStringLiteral("Stopped: %1 counted.").arg(watch::cycleCount(counted));
  } else if (targetName_.isEmpty()) {
    status = QStringLiteral("Looking up %1...").arg(key_);
  } else if (stopping_) {
    status = QStringLiteral("Stopping: waiting for the probes still out.");
  } else {
    status =
        QStringLiteral("Watching the route to %1: %2 counted, every %3 ms.")
            .arg(watch_->port() ? target + QStringLiteral(" on TCP port %1").arg(watch_->port())
                                : target)
            .arg(watch::cycleCount(counted))
            .arg(watch_->settings().intervalMs);
  }
  if (!recordProblem_.isEmpty()) status += QLatin1Char(' ') + recordProblem_;
  status_->setText(status);

  QString verdict;
  if (period_)
    verdict = QStringLiteral("Verdict for the selected period: ") + period_->verdict.text;
  else if (!(end_ && end_->why == RunEnd::Why::Error) && !targetName_.isEmpty())
    verdict = QStringLiteral("Verdict: ") + verdictText_;
  verdict_->setText(verdict);
  verdict_->setAccessibleDescription(verdict);
}

QString WatchWindow::copyText() const {
  // The rows as shown, the run as it stands.
  WatchSnapshot s = snapshot();
  s.rows = model_->rows();
  return tableText(s);
}

void WatchWindow::copyTable() {
  // As the main window's Copy: whoever sets the clipboard last owns it.
  QGuiApplication::clipboard()->setText(copyText());
}

WatchSnapshot WatchWindow::snapshot() const {
  WatchSnapshot s;
  s.info = report::watchRunInfo(*watch_, hostText_, targetName_.isEmpty() ? key_ : targetName_,
                                targetAddress_, startUtcMs_);
  s.rows = records(watch_->verdict());
  s.verdict = report::watchVerdictRecord(*watch_, startUtcMs_);
  // A stopped watch's time ends at its end, not at the save.
  if (endUtcMs_ > 0) s.verdict.durationMs = std::max<qint64>(0, endUtcMs_ - startUtcMs_);
  if (end_) {
    s.end = *end_;
  } else {
    s.end.why = RunEnd::Why::Stopped;
  }
  return s;
}

void WatchWindow::save(report::ReportFormat format) {
  const SaveDialogRequest request = reportSaveRequest(format, QStringLiteral("Route Watch"),
                                                      QStringLiteral("Route Watch %1").arg(key_));
  const QString path = askSaveFileName(this, request);
  if (path.isEmpty()) return;
  // The period on show when one is selected, else the watch as it stands.
  const QString error =
      period_ ? period::savePeriod(path, format, *period_) : saveWatch(path, format, snapshot());
  if (!error.isEmpty())
    showMessage(this, QStringLiteral("%1 could not be saved: %2").arg(path, error),
                MessageIcon::Critical);
}

void WatchWindow::closeEvent(QCloseEvent* event) {
  // Closing ends the watch and its figures: a running one is not lost
  // without a word (Escape comes here too).
  if (askBeforeClosing_ && watch_->isOn() &&
      !askYesNo(this, QStringLiteral("The route watch to %1 is still running. Stop it and close "
                                     "the window?")
                          .arg(key_))) {
    event->ignore();
    return;
  }
  closing_ = true;
  restartPending_ = false;
  refreshTimer_.stop();
  // The window goes now; the watch's probes in flight are cancelled with it.
  QWidget::closeEvent(event);
}

// ---- what the watch tells ----

void WatchWindow::started(const QString& name, const QString& address) {
  targetName_ = name;
  targetAddress_ = address;
  showState();
  Q_EMIT targetKnown(address, watch_->port());
}

void WatchWindow::cycleCounted(qint64 cycle) {
  alert_->counted(watch_->table(), cycle, net::monotonicNowNs(),
                  QDateTime::currentMSecsSinceEpoch());
  scheduleRefresh();
}

void WatchWindow::cycleSent(qint64) { scheduleRefresh(); }

void WatchWindow::probeSettled(qint64, int, const watch::WatchProbe&) { scheduleRefresh(); }

void WatchWindow::namesChanged() { scheduleRefresh(); }

void WatchWindow::stopRequested() {
  stopping_ = true;
  showState();
}

void WatchWindow::ended(const RunEnd& end) {
  if (closing_) return;
  end_ = end;
  endUtcMs_ = QDateTime::currentMSecsSinceEpoch();
  stopping_ = false;
  refresh();
  if (restartPending_) {
    // From the event loop: the driver is still inside its own end.
    QTimer::singleShot(0, this, [this] {
      restartPending_ = false;
      startWatch();
    });
  }
}

}  // namespace sonarello::watchwindow
