/*
 * Writes a watch snapshot through the report writer for a chosen format into a file that is
 * replaced only on commit. It also builds the save dialog's title, filter and proposed file name
 * for each report format.
 */
#include "watchwindow/WatchSave.h"

#include <QSaveFile>

namespace sonarello::watchwindow {

QString saveWatch(const QString& path, report::ReportFormat format, const WatchSnapshot& s) {
  QSaveFile file(path);
  // Nothing is written when the file cannot be opened; its error string is the result.
  if (!file.open(QIODevice::WriteOnly)) return file.errorString();
  {
    const std::unique_ptr<report::ReportWriter> writer = report::makeReportWriter(format, file);
    writer->started(s.info);
    for (const report::WatchHopRecord& row : s.rows) writer->watchHop(row);
    writer->watchVerdict(s.verdict);
    writer->finished(s.end);
  }
  // Only a successful commit replaces the file at path; a failed one returns the file's error.
  if (!file.commit()) return file.errorString();
  return QString();
}

SaveDialogRequest reportSaveRequest(report::ReportFormat format, const QString& what,
                                    const QString& name) {
  QString kind, filter, suffix;
  // No default case: a format outside these three leaves kind, filter and suffix empty.
  switch (format) {
    case report::ReportFormat::Text:
      kind = QStringLiteral("Text");
      filter = QStringLiteral("Text (*.txt)");
      suffix = QStringLiteral("txt");
      break;
    case report::ReportFormat::Csv:
      kind = QStringLiteral("CSV");
      filter = QStringLiteral("CSV (*.csv)");
      suffix = QStringLiteral("csv");
      break;
    case report::ReportFormat::Json:
      kind = QStringLiteral("JSON");
      filter = QStringLiteral("JSON (*.json)");
      suffix = QStringLiteral("json");
      break;
  }
  SaveDialogRequest request;
  // Csv with what "Route Watch" and name "Route Watch host" gives "Save Route Watch as CSV" and
  // "Route Watch host.csv".
  request.title = QStringLiteral("Save %1 as %2").arg(what, kind);
  request.filter = filter;
  request.proposedName = QStringLiteral("%1.%2").arg(name, suffix);
  return request;
}

}  // namespace sonarello::watchwindow
