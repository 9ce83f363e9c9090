/*
 * Shows one recording in its own window. The window opens its own database connection, and when
 * the file opens it builds a HistoryReader and a timeline source on it. refresh redraws the
 * heading and the timeline, then calls showPeriod with the range last shown. showPeriod builds a
 * period report for the selected span or for the whole recording, and fills the hop table, the
 * period line and the verdict from it. The stored report is what the Save Period actions write,
 * and a timer keeps calling refresh while the recording has no end.
 */
#include "historywindow/RecordingWindow.h"

#include <QDateTime>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include "common/AppName.h"
#include "history/HistoryReader.h"
#include "historywindow/HistoryWindow.h"
#include "period/PeriodSave.h"
#include "period/RecordingSummary.h"
#include "timeline/StoreTimelineSource.h"
#include "timeline/TimelineView.h"
#include "watchwindow/WatchSave.h"
#include "watchwindow/WatchTableModel.h"
#include "window/FileDialog.h"
#include "window/HelpContext.h"
#include "window/MessageBox.h"

namespace sonarello::historywindow {

namespace {
// Local time to the second, in the same format as the History list's Start column.
QString localTime(qint64 ms) {
  return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// What a lane is called: the node that answered there most (the report's
// first node), by name when it has one.
QString nodeText(const report::WatchHopRecord& row) {
  if (row.nodes.isEmpty()) return QStringLiteral("???");
  const report::WatchNodeRecord& n = row.nodes.first();
  return n.name.isEmpty() ? n.address : QStringLiteral("%1 (%2)").arg(n.name, n.address);
}
}  // namespace

RecordingWindow::RecordingWindow(const QString& databasePath, qint64 recording, QWidget* parent)
    : QWidget(parent, Qt::Window), recording_(recording) {
  // The window deletes itself on close, which turns null the QPointer the History window keeps for
  // it.
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName(QStringLiteral("RecordingWindow"));
  setHelpContext(this, HistoryWindow::kHelpContext);
  db_.open(databasePath, QDateTime::currentMSecsSinceEpoch());
  // Without a handle there is no reader and no source. refresh then shows the open message, and
  // showPeriod returns early.
  if (db_.handle()) reader_ = std::make_unique<history::HistoryReader>(db_.handle());
  if (reader_) source_ = std::make_unique<timeline::StoreTimelineSource>(*reader_, recording_);
  // The controls are created before the first refresh, which writes into them.
  createControls();
  refresh();
  // A recording still being made grows; one that ended never changes.
  if (reader_) {
    const auto r = reader_->recording(recording_);
    // This is decided once here: a recording that is missing or already ended gets no timer.
    if (r && !r->endMs) {
      auto* timer = new QTimer(this);
      connect(timer, &QTimer::timeout, this, &RecordingWindow::refresh);
      timer->start(kRefreshMs);
    }
  }
}

RecordingWindow::~RecordingWindow() = default;

void RecordingWindow::createControls() {
  auto* layout = new QVBoxLayout(this);
  auto* bar = new QMenuBar(this);
  QMenu* file = bar->addMenu(QStringLiteral("&File"));
  QAction* text = file->addAction(QStringLiteral("Save Period as &Text..."));
  QAction* csv = file->addAction(QStringLiteral("Save Period as C&SV..."));
  QAction* json = file->addAction(QStringLiteral("Save Period as &JSON..."));
  QAction* png = file->addAction(QStringLiteral("Save Timeline as &Picture..."));
  file->addSeparator();
  QAction* close = file->addAction(QStringLiteral("&Close"));
  layout->setMenuBar(bar);
  // Each Save Period action writes the report last shown, either the selected span or the whole
  // recording.
  connect(text, &QAction::triggered, this, [this] { save(report::ReportFormat::Text); });
  connect(csv, &QAction::triggered, this, [this] { save(report::ReportFormat::Csv); });
  connect(json, &QAction::triggered, this, [this] { save(report::ReportFormat::Json); });
  connect(png, &QAction::triggered, this, &RecordingWindow::saveTimeline);
  connect(close, &QAction::triggered, this, &QWidget::close);

  heading_ = new QLabel(this);
  heading_->setObjectName(QStringLiteral("recordingHeading"));
  heading_->setWordWrap(true);
  heading_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(heading_);

  timeline_ = new timeline::TimelineView(this);
  timeline_->setObjectName(QStringLiteral("recordingTimeline"));
  // source_ is null when the file did not open.
  timeline_->setSource(source_.get());
  layout->addWidget(timeline_->createToolBar(this));
  connect(timeline_, &timeline::TimelineView::periodSelected, this,
          [this](qint64 from, qint64 to) { showPeriod(from, to); });
  // showPeriod treats 0, 0 as the whole recording, because the end is not after the start.
  connect(timeline_, &timeline::TimelineView::selectionCleared, this, [this] { showPeriod(0, 0); });

  periodLine_ = new QLabel(this);
  periodLine_->setObjectName(QStringLiteral("recordingPeriod"));
  periodLine_->setAccessibleName(QStringLiteral("Period"));
  periodLine_->setWordWrap(true);

  model_ = new watchwindow::WatchTableModel(this);
  table_ = new QTableView(this);
  table_->setObjectName(QStringLiteral("recordingTable"));
  table_->setAccessibleName(QStringLiteral("Hops"));
  table_->setModel(model_);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setTabKeyNavigation(false);
  table_->setWordWrap(false);
  table_->setTextElideMode(Qt::ElideLeft);
  table_->verticalHeader()->hide();
  table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  table_->horizontalHeader()->setSectionResizeMode(watchwindow::WatchTableModel::Node,
                                                   QHeaderView::Stretch);

  verdict_ = new QLabel(this);
  verdict_->setObjectName(QStringLiteral("recordingVerdict"));
  verdict_->setAccessibleName(QStringLiteral("Verdict"));
  verdict_->setWordWrap(true);
  verdict_->setTextInteractionFlags(Qt::TextSelectableByMouse);

  auto* lower = new QWidget(this);
  auto* lowerLayout = new QVBoxLayout(lower);
  lowerLayout->setContentsMargins(0, 0, 0, 0);
  lowerLayout->addWidget(periodLine_);
  lowerLayout->addWidget(table_, 1);
  lowerLayout->addWidget(verdict_);
  auto* split = new QSplitter(Qt::Vertical, this);
  split->addWidget(timeline_);
  split->addWidget(lower);
  // Neither pane can be dragged shut.
  split->setChildrenCollapsible(false);
  layout->addWidget(split, 1);

  setTabOrder(timeline_, table_);
  auto* escapeKey = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(escapeKey, &QShortcut::activated, this, &RecordingWindow::escape);
  const QFontMetrics fm(font());
  // The size is about 120 digit widths by 40 text lines.
  resize(fm.horizontalAdvance(QLatin1Char('0')) * 120, fm.height() * 40);
}

void RecordingWindow::refresh() {
  if (!reader_) {
    heading_->setText(db_.message().isEmpty()
                          ? QStringLiteral("The history file could not be opened.")
                          : db_.message());
    return;
  }
  const auto r = reader_->recording(recording_);
  if (!r) {
    heading_->setText(QStringLiteral("This recording is no longer in the history."));
    // The report and the table are emptied, so neither keeps showing a recording that is no longer
    // in the file.
    period_ = {};
    model_->setRows({});
    return;
  }
  QString target = r->start.target;
  if (!r->start.address.isEmpty() && r->start.address != target)
    target += QStringLiteral(" [%1]").arg(r->start.address);
  // This builds the same target text as the History list, except that it says on TCP port.
  if (r->start.port > 0) target += QStringLiteral(" on TCP port %1").arg(r->start.port);
  setWindowTitle(QStringLiteral("History - %1 - %2").arg(r->start.target, kAppTitle));
  heading_->setText(r->endMs
                        ? QStringLiteral("Route watch to %1, from %2 to %3 (%4)")
                              .arg(target, localTime(r->start.startMs), localTime(*r->endMs),
                                   r->howEnded.isEmpty() ? QStringLiteral("ended") : r->howEnded)
                        : QStringLiteral("Route watch to %1, since %2 (not ended)")
                              .arg(target, localTime(r->start.startMs)));
  timeline_->refresh();
  // Showing the stored range again keeps a selected span across the timer's refreshes.
  showPeriod(fromMs_, toMs_);
}

void RecordingWindow::showPeriod(qint64 fromMs, qint64 toMs) {
  // The range is stored before any early return, so the next refresh repeats it.
  fromMs_ = fromMs;
  toMs_ = toMs;
  if (!reader_) return;
  const auto r = reader_->recording(recording_);
  if (!r) return;
  // An end not after the start means the whole recording, as with the 0, 0 sent when the selection
  // is cleared.
  const bool whole = toMs <= fromMs;
  const qint64 from = whole ? r->start.startMs : fromMs;
  const qint64 to =
      whole ? (r->endMs ? *r->endMs + 1 : QDateTime::currentMSecsSinceEpoch() + 1) : toMs;
  period_ = period::periodReport(*reader_, recording_, from, to);
  model_->setRows(period_.hops);
  // This makes the header refit the ResizeToContents columns to the new rows.
  table_->horizontalHeader()->doItemsLayout();
  QMap<int, QString> labels;
  for (const report::WatchHopRecord& row : period_.hops) labels.insert(row.hop, nodeText(row));
  // Only the whole-recording report sets the lane labels and the hop limit, so selecting a span
  // leaves them as the whole recording has them.
  if (whole) {
    timeline_->setLaneLabels(labels);
    // The path as the recording's table has it, not every hop probed
    // while its length was unknown.
    if (source_) source_->setMaxHop(period_.hops.isEmpty() ? 0 : period_.hops.back().hop);
    // refresh drew the timeline before showPeriod ran, so it is drawn again to take up the new
    // labels and hop limit.
    timeline_->refresh();
  }
  QString line =
      QStringLiteral("%1 %2 to %3 (%4), %5 cycles")
          .arg(whole ? QStringLiteral("Whole recording:") : QStringLiteral("Selected period:"),
               localTime(period_.fromMs), localTime(period_.toMs),
               period::durationText(period_.toMs - period_.fromMs))
          .arg(period_.verdict.cycles < 0 ? 0 : period_.verdict.cycles);
  if (!period_.exact) line += QStringLiteral("; from the figures per minute or hour");
  // The unsettled probes are mentioned only when there is at least one.
  if (period_.unsettled > 0)
    line += QStringLiteral("; %1 probes whose answer was never known").arg(period_.unsettled);
  periodLine_->setText(line + QLatin1Char('.'));
  verdict_->setText(period_.verdict.text);
}

QString RecordingWindow::savePeriod(const QString& path, report::ReportFormat format) const {
  // Writes period_, so what is saved is the period on screen. It returns an error text, which is
  // empty on success.
  return period::savePeriod(path, format, period_);
}

void RecordingWindow::save(report::ReportFormat format) {
  const SaveDialogRequest request = watchwindow::reportSaveRequest(
      format, QStringLiteral("Period"),
      QStringLiteral("Route Watch %1 %2")
          .arg(period_.info.host, QDateTime::fromMSecsSinceEpoch(period_.fromMs)
                                      .toString(QStringLiteral("yyyy-MM-dd HHmm"))));
  const QString path = askSaveFileName(this, request);
  // An empty path means the dialog was cancelled, and nothing is written.
  if (path.isEmpty()) return;
  const QString error = savePeriod(path, format);
  if (!error.isEmpty())
    showMessage(this, QStringLiteral("%1 could not be saved: %2").arg(path, error),
                MessageIcon::Critical);
}

void RecordingWindow::saveTimeline() {
  SaveDialogRequest request;
  request.title = QStringLiteral("Save Timeline as Picture");
  request.filter = QStringLiteral("PNG picture (*.png)");
  request.proposedName = QStringLiteral("Route Watch %1.png").arg(period_.info.host);
  const QString path = askSaveFileName(this, request);
  if (path.isEmpty()) return;
  // savePng reports only success or failure, so the message gives no reason.
  if (!timeline_->savePng(path))
    showMessage(this, QStringLiteral("%1 could not be saved.").arg(path), MessageIcon::Critical);
}

// Escape leaves a selected period first, then closes the window.
void RecordingWindow::escape() {
  if (timeline_->hasSelection()) {
    timeline_->clearSelection();
    return;
  }
  close();
}

}  // namespace sonarello::historywindow
