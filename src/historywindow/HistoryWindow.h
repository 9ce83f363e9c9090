#pragma once

#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>

#include "history/HistoryDatabase.h"

class QLabel;
class QPushButton;
class QStandardItemModel;
class QTableView;

// The recorded route watches: one row per recording (target, start,
// duration, loss to the target, the verdict, how it ended), newest first.
// Open shows one recording (its timeline, and the table and verdict of any
// period of it); Delete removes one, after asking; Settings edits how long
// history is kept, applied at once. Escape closes the window.
//
// The window opens the history file itself (a broken or foreign file is
// set aside and said so in its status line, as any user of the file does);
// it reads with its own connection while watches record beside it.
namespace sonarello::historywindow {

class RecordingWindow;

class HistoryWindow final : public QWidget {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(HistoryWindow)

 public:
  static constexpr int kHelpContext = 260;
  enum Column { Target, Start, Duration, Loss, Verdict, Ended, ColumnCount };

  // databasePath: the history file; classicSettingsPath: the classic
  // settings file, beside which our own (OwnSettings) keeps the retention.
  HistoryWindow(const QString& databasePath, const QString& classicSettingsPath,
                QWidget* parent = nullptr);
  ~HistoryWindow() override;

  QTableView* list() const { return list_; }
  QStandardItemModel* model() const { return model_; }
  QLabel* statusLine() const { return status_; }
  QPushButton* openButton() const { return open_; }
  QPushButton* deleteButton() const { return delete_; }
  QPushButton* settingsButton() const { return settings_; }
  // The recording of a list row; 0 when there is none.
  qint64 recordingAt(int row) const;
  qint64 selectedRecording() const;

  // Reads the list again, keeping the selection where it can.
  void reload();
  // Shows the selected recording in its own window (raised when it is
  // open already) and returns it.
  RecordingWindow* openSelected();
  // Asks first; true when it was deleted.
  bool deleteSelected();
  void editRetention();

 Q_SIGNALS:
  // A recording was opened in its own window.
  void openRequested(qint64 recording);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void createControls();
  void showButtons();

  QString settingsPath_;
  history::HistoryDatabase db_;
  QTableView* list_ = nullptr;
  QStandardItemModel* model_ = nullptr;
  QLabel* status_ = nullptr;
  QPushButton* open_ = nullptr;
  QPushButton* delete_ = nullptr;
  QPushButton* settings_ = nullptr;
  QString openMessage_;
  QHash<qint64, QPointer<RecordingWindow>> opened_;
};

}  // namespace sonarello::historywindow
