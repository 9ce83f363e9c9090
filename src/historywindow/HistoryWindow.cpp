/*
 * Lists the recordings in the history file as a single-selection table with one row per recording,
 * filled by reload from a HistoryReader on the window's own connection. Each row's Target cell
 * carries the recording id under kIdRole. recordingAt and selectedRecording read that id back, and
 * Open, Delete and the button states all start from it. reload runs at construction, on every
 * show, on Refresh, and after a delete or a retention change, and it keeps the same recording
 * selected while it is still listed. Delete and Settings also require a database that canRecord.
 */
#include "historywindow/HistoryWindow.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

#include "common/AppName.h"
#include "history/HistoryDelete.h"
#include "history/HistoryReader.h"
#include "history/HistoryRetention.h"
#include "historywindow/RecordingWindow.h"
#include "historywindow/RetentionDialog.h"
#include "period/RecordingSummary.h"
#include "settings/OwnSettings.h"
#include "window/HelpContext.h"
#include "window/MessageBox.h"

namespace sonarello::historywindow {

namespace {
// Only the Target item of a row carries the id; the other cells have none.
constexpr int kIdRole = Qt::UserRole + 1;

QString columnTitle(int column) {
  switch (column) {
    case HistoryWindow::Target: return QStringLiteral("Target");
    case HistoryWindow::Start: return QStringLiteral("Start");
    case HistoryWindow::Duration: return QStringLiteral("Duration");
    case HistoryWindow::Loss: return QStringLiteral("Loss to target");
    case HistoryWindow::Verdict: return QStringLiteral("Verdict");
    case HistoryWindow::Ended: return QStringLiteral("Ended");
    // ColumnCount and anything past it get an empty title.
    default: return {};
  }
}

QString targetText(const history::Recording& r) {
  QString t = r.start.target;
  // The address is added only when it differs from the target, and the port only when it is
  // positive. A target with a different address on port 22 reads as target [address], TCP port 22.
  if (!r.start.address.isEmpty() && r.start.address != t)
    t += QStringLiteral(" [%1]").arg(r.start.address);
  if (r.start.port > 0) t += QStringLiteral(", TCP port %1").arg(r.start.port);
  return t;
}
}  // namespace

HistoryWindow::HistoryWindow(const QString& databasePath, const QString& classicSettingsPath,
                             QWidget* parent)
    : QWidget(parent, Qt::Window), settingsPath_(classicSettingsPath) {
  setObjectName(QStringLiteral("HistoryWindow"));
  setWindowTitle(QStringLiteral("History - %1").arg(kAppTitle));
  setHelpContext(this, kHelpContext);
  // The open message is kept before the controls exist so that reload can show it. It stands alone
  // when there is no handle, and otherwise comes ahead of the count.
  db_.open(databasePath, QDateTime::currentMSecsSinceEpoch());
  openMessage_ = db_.message();
  createControls();
  reload();
}

HistoryWindow::~HistoryWindow() = default;

void HistoryWindow::createControls() {
  auto* layout = new QVBoxLayout(this);
  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("historyStatus"));
  status_->setWordWrap(true);
  status_->setAccessibleName(QStringLiteral("History status"));
  layout->addWidget(status_);

  model_ = new QStandardItemModel(0, ColumnCount, this);
  for (int c = 0; c < ColumnCount; ++c) model_->setHeaderData(c, Qt::Horizontal, columnTitle(c));
  list_ = new QTableView(this);
  list_->setObjectName(QStringLiteral("historyList"));
  list_->setAccessibleName(QStringLiteral("Recordings"));
  list_->setModel(model_);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setTabKeyNavigation(false);
  list_->setWordWrap(false);
  list_->verticalHeader()->hide();
  list_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  // Verdict takes the remaining width, while the other columns fit their contents.
  list_->horizontalHeader()->setSectionResizeMode(Verdict, QHeaderView::Stretch);
  layout->addWidget(list_, 1);
  // The activated index is ignored; openSelected works from the selected row instead.
  connect(list_, &QAbstractItemView::activated, this, [this] { openSelected(); });
  connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &HistoryWindow::showButtons);

  auto* buttons = new QHBoxLayout;
  open_ = new QPushButton(QStringLiteral("&Open"), this);
  open_->setObjectName(QStringLiteral("historyOpen"));
  delete_ = new QPushButton(QStringLiteral("&Delete..."), this);
  delete_->setObjectName(QStringLiteral("historyDelete"));
  settings_ = new QPushButton(QStringLiteral("&Settings..."), this);
  settings_->setObjectName(QStringLiteral("historySettings"));
  auto* refresh = new QPushButton(QStringLiteral("&Refresh"), this);
  refresh->setObjectName(QStringLiteral("historyRefresh"));
  auto* close = new QPushButton(QStringLiteral("&Close"), this);
  close->setObjectName(QStringLiteral("historyClose"));
  buttons->addWidget(open_);
  buttons->addWidget(delete_);
  buttons->addStretch(1);
  buttons->addWidget(settings_);
  buttons->addWidget(refresh);
  buttons->addWidget(close);
  layout->addLayout(buttons);
  connect(open_, &QPushButton::clicked, this, &HistoryWindow::openSelected);
  connect(delete_, &QPushButton::clicked, this, &HistoryWindow::deleteSelected);
  connect(settings_, &QPushButton::clicked, this, &HistoryWindow::editRetention);
  connect(refresh, &QPushButton::clicked, this, &HistoryWindow::reload);
  connect(close, &QPushButton::clicked, this, &QWidget::close);
  // Delete is bound on the list and Escape on the whole window, and both use the same slots as the
  // buttons.
  auto* del = new QShortcut(QKeySequence::Delete, list_);
  connect(del, &QShortcut::activated, this, &HistoryWindow::deleteSelected);
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(escape, &QShortcut::activated, this, &QWidget::close);

  const QFontMetrics fm(font());
  // The size is about 120 digit widths by 22 text lines, so it follows the font.
  resize(fm.horizontalAdvance(QLatin1Char('0')) * 120, fm.height() * 22);
}

void HistoryWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  reload();  // recordings made while it was hidden
}

qint64 HistoryWindow::recordingAt(int row) const {
  // Any row out of range, including -1, gives 0, which openSelected, deleteSelected and
  // showButtons treat as no selection.
  if (row < 0 || row >= model_->rowCount()) return 0;
  return model_->item(row, Target)->data(kIdRole).toLongLong();
}

qint64 HistoryWindow::selectedRecording() const {
  const QModelIndexList rows = list_->selectionModel()->selectedRows();
  // With single selection at most one row is listed, and an empty selection gives 0.
  return rows.isEmpty() ? 0 : recordingAt(rows.first().row());
}

void HistoryWindow::reload() {
  // The id is read before the rows are removed, because removing them clears the selection.
  const qint64 selected = selectedRecording();
  model_->removeRows(0, model_->rowCount());
  if (!db_.handle()) {
    status_->setText(openMessage_.isEmpty()
                         ? QStringLiteral("The history file could not be opened.")
                         : openMessage_);
    // The model is empty here, so showButtons disables Open and Delete.
    showButtons();
    return;
  }
  const history::HistoryReader reader(db_.handle());
  std::vector<history::Recording> all = reader.recordings();
  // now is taken once, so every unfinished recording in the list is summarised up to the same
  // instant.
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  int selectRow = -1;
  // Newest first: what a user looks for is usually last night's.
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    const history::Recording& r = *it;
    const period::RecordingSummary s = period::summarize(reader, r, now);
    QList<QStandardItem*> items;
    auto* target = new QStandardItem(targetText(r));
    target->setData(r.id, kIdRole);
    items << target;
    items << new QStandardItem(QDateTime::fromMSecsSinceEpoch(r.start.startMs)
                                   .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    // A negative duration or loss shows as a dash instead of a figure.
    items << new QStandardItem(s.durationMs < 0 ? QStringLiteral("-")
                                                : period::durationText(s.durationMs));
    items << new QStandardItem(s.lossPercent < 0 ? QStringLiteral("-")
                                                 : period::lossText(s.lossPercent));
    items << new QStandardItem(s.verdict);
    items << new QStandardItem(s.ended);
    // The verdict column stretches but can still cut long text, so the tooltip holds all of it.
    items[Verdict]->setToolTip(s.verdict);
    model_->appendRow(items);
    if (r.id == selected) selectRow = model_->rowCount() - 1;
  }
  // When the old selection is gone, because it was deleted or nothing was selected, the first row
  // (the newest) is selected.
  if (selectRow < 0 && model_->rowCount() > 0) selectRow = 0;
  if (selectRow >= 0) list_->selectRow(selectRow);
  // For example, three recordings read as 3 recordings in the path; with one the s is dropped.
  QString status = all.empty() ? QStringLiteral("No recorded history yet.")
                               : QStringLiteral("%1 recording%2 in %3")
                                     .arg(all.size())
                                     .arg(all.size() == 1 ? "" : "s")
                                     .arg(db_.path());
  if (!openMessage_.isEmpty()) status = openMessage_ + QLatin1Char(' ') + status;
  status_->setText(status);
  showButtons();
}

void HistoryWindow::showButtons() {
  const bool any = selectedRecording() != 0;
  open_->setEnabled(any);
  // Delete and Settings change the file, so they also need canRecord, while Open only reads.
  delete_->setEnabled(any && db_.canRecord());
  settings_->setEnabled(db_.canRecord());
}

RecordingWindow* HistoryWindow::openSelected() {
  const qint64 id = selectedRecording();
  if (!id) return nullptr;
  // operator[] adds a null entry on first use. The QPointer turns null when its window deletes
  // itself on close, so a closed window is created anew.
  QPointer<RecordingWindow>& window = opened_[id];
  if (!window) window = new RecordingWindow(db_.path(), id, this);
  window->show();
  window->raise();
  window->activateWindow();
  Q_EMIT openRequested(id);
  return window;
}

bool HistoryWindow::deleteSelected() {
  const qint64 id = selectedRecording();
  if (!id || !db_.canRecord()) return false;
  // A nonzero id means a row is selected, so the selection has a first entry.
  const int row = list_->selectionModel()->selectedRows().first().row();
  const QString what =
      model_->item(row, Target)->text() + QStringLiteral(", ") + model_->item(row, Start)->text();
  if (!askYesNo(this, QStringLiteral("Delete the recording of %1? It cannot be undone.").arg(what)))
    return false;
  QString error;
  if (!history::deleteRecording(db_.handle(), id, &error)) {
    showMessage(this, QStringLiteral("The recording could not be deleted: %1").arg(error),
                MessageIcon::Exclamation);
    return false;
  }
  // reload then selects the first row, since the deleted id is no longer listed.
  reload();
  return true;
}

void HistoryWindow::editRetention() {
  // The settings are read from their file each time, so the dialog starts from what was last
  // saved.
  OwnSettings own(settingsPath_);
  RetentionDialog dialog(own.retention(), this);
  if (dialog.exec() != QDialog::Accepted) return;
  const history::RetentionSettings r = dialog.retention();
  // A failed save returns here, before any retention is applied.
  if (!own.setRetention(r)) {
    showMessage(this, QStringLiteral("The settings could not be saved in %1.").arg(own.path()),
                MessageIcon::Exclamation);
    return;
  }
  // At once, rather than at the next recording's hourly pass: a user who
  // shortens the history expects the file to shrink now.
  if (db_.canRecord()) {
    // Retention runs only on a database that canRecord, but the list is reloaded either way.
    const history::RetentionResult result =
        history::applyRetention(db_.handle(), r, QDateTime::currentMSecsSinceEpoch());
    if (!result.ok)
      showMessage(this, QStringLiteral("The history could not be shortened: %1").arg(result.error),
                  MessageIcon::Exclamation);
  }
  reload();
}

}  // namespace sonarello::historywindow
