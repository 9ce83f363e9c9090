#pragma once

#include <QList>
#include <QString>

#include "report/ReportWriter.h"
#include "window/FileDialog.h"

// Saves a route watch as a report file, through the report's own writers:
// the file holds what `sonarello --report watch` would print for the same
// rows and verdict (text or CSV), so the formats exist once.
namespace sonarello::watchwindow {

struct WatchSnapshot {
  report::RunInfo info;  // kind Watch, the target, the settings, the start
  QList<report::WatchHopRecord> rows;
  report::WatchVerdictRecord verdict;
  RunEnd end;  // how the watch stands: stopped, complete, or still on (Stopped)
};

// Writes the snapshot to path, replacing the file only once it is whole.
// Returns an empty string, or the reason it failed (the file's own error).
QString saveWatch(const QString& path, report::ReportFormat format, const WatchSnapshot& snapshot);

// The save dialog for a report in `format`: titled "Save WHAT as Text"
// (CSV, JSON), the format's filter, NAME with the format's suffix proposed.
SaveDialogRequest reportSaveRequest(report::ReportFormat format, const QString& what,
                                    const QString& name);

}  // namespace sonarello::watchwindow
