#pragma once

#include <QString>
#include <QWidget>
#include <memory>

#include "history/HistoryDatabase.h"
#include "period/PeriodReport.h"
#include "report/ReportWriter.h"

class QAction;
class QLabel;
class QTableView;

namespace history {
class HistoryReader;
}

namespace sonarello {
namespace timeline {
class StoreTimelineSource;
class TimelineView;
}  // namespace timeline
namespace watchwindow {
class WatchTableModel;
}

namespace historywindow {

// One recorded route watch: its timeline, and under it the per-hop table
// and the verdict of the whole recording, or of the period selected on
// the timeline (the same table and verdict a live watch shows, from the
// same code). File saves the period shown as text, CSV or JSON (the
// report's formats) and the timeline as a PNG picture.
//
// A recording still being made (by a watch window or a report elsewhere)
// grows: the timeline follows it while it is followed, and the whole
// recording's figures are read again once a second.
class RecordingWindow final : public QWidget {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(RecordingWindow)

 public:
  static constexpr int kRefreshMs = 1000;

  RecordingWindow(const QString& databasePath, qint64 recording, QWidget* parent = nullptr);
  ~RecordingWindow() override;

  qint64 recording() const { return recording_; }
  bool isValid() const { return period_.found; }
  timeline::TimelineView* timeline() const { return timeline_; }
  watchwindow::WatchTableModel* model() const { return model_; }
  QLabel* periodLine() const { return periodLine_; }
  QLabel* verdictLine() const { return verdict_; }
  const period::PeriodReport& period() const { return period_; }

  // The whole recording (fromMs == toMs == 0), or [fromMs, toMs).
  void showPeriod(qint64 fromMs, qint64 toMs);
  // Writes the period shown; an empty string, or why it failed.
  QString savePeriod(const QString& path, report::ReportFormat format) const;
  void save(report::ReportFormat format);
  void saveTimeline();

 private:
  void escape();
  void createControls();
  void refresh();

  qint64 recording_;
  history::HistoryDatabase db_;
  std::unique_ptr<history::HistoryReader> reader_;
  std::unique_ptr<timeline::StoreTimelineSource> source_;
  timeline::TimelineView* timeline_ = nullptr;
  watchwindow::WatchTableModel* model_ = nullptr;
  QTableView* table_ = nullptr;
  QLabel* heading_ = nullptr;
  QLabel* periodLine_ = nullptr;
  QLabel* verdict_ = nullptr;
  period::PeriodReport period_;
  qint64 fromMs_ = 0;  // the period shown; 0, 0: the whole recording
  qint64 toMs_ = 0;
};

}  // namespace historywindow
}  // namespace sonarello
