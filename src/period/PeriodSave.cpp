/*
 * Writes a period report through the chosen format's writer into a save file, which is committed
 * only after the writer finishes. It returns the file's error text, or an empty string.
 */
#include "period/PeriodSave.h"

#include <QSaveFile>
#include <memory>

namespace sonarello::period {

QString savePeriod(const QString& path, report::ReportFormat format, const PeriodReport& period) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return file.errorString();
  {
    // The scope destroys the writer before commit.
    const std::unique_ptr<report::ReportWriter> writer = report::makeReportWriter(format, file);
    writePeriod(period, *writer);
  }
  if (!file.commit()) return file.errorString();
  return {};
}

}  // namespace sonarello::period
