#include "watchwindow/WatchSave.h"

#include <QSaveFile>

namespace sonarello::watchwindow {

QString saveWatch(const QString& path, report::ReportFormat format, const WatchSnapshot& s) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return file.errorString();
  {
    const std::unique_ptr<report::ReportWriter> writer = report::makeReportWriter(format, file);
    writer->started(s.info);
    for (const report::WatchHopRecord& row : s.rows) writer->watchHop(row);
    writer->watchVerdict(s.verdict);
    writer->finished(s.end);
  }
  if (!file.commit()) return file.errorString();
  return QString();
}

}  // namespace sonarello::watchwindow
