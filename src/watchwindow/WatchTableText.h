#pragma once

#include <QString>

// The route watch table as tab-separated text: a header row, then one line
// per hop, each cell as the window shows it, "\n" after every line. What a
// ticket needs: it pastes into a mail as columns and into a spreadsheet as
// cells.
namespace sonarello::watchwindow {

class WatchTableModel;

QString tableText(const WatchTableModel& model);

}  // namespace sonarello::watchwindow
