#pragma once

#include <QDialog>

#include "history/HistoryRetention.h"

class QSpinBox;

// How long recorded history is kept: every probe, the per-minute and the
// per-hour figures, each in days, and the file's size bound in megabytes
// (the oldest data goes first once it is reached).
namespace sonarello::historywindow {

class RetentionDialog final : public QDialog {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(RetentionDialog)

 public:
  explicit RetentionDialog(const history::RetentionSettings& current, QWidget* parent = nullptr);

  history::RetentionSettings retention() const;

  QSpinBox* probeDays() const { return probes_; }
  QSpinBox* minuteDays() const { return minutes_; }
  QSpinBox* hourDays() const { return hours_; }
  QSpinBox* sizeLimit() const { return size_; }

 private:
  QSpinBox* probes_ = nullptr;
  QSpinBox* minutes_ = nullptr;
  QSpinBox* hours_ = nullptr;
  QSpinBox* size_ = nullptr;
};

}  // namespace sonarello::historywindow
