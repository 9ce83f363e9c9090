#include "watchwindow/WatchTableText.h"

#include <QStringList>

#include "watchwindow/WatchTableModel.h"

namespace sonarello::watchwindow {

QString tableText(const WatchTableModel& model) {
  const QLatin1Char tab('\t');
  QStringList header;
  for (int c = 0; c < WatchTableModel::ColumnCount; ++c) header << WatchTableModel::columnTitle(c);
  QString text = header.join(tab) + QLatin1Char('\n');
  for (int r = 0; r < model.rowCount(); ++r) {
    QStringList cells;
    for (int c = 0; c < WatchTableModel::ColumnCount; ++c) cells << model.cellText(r, c);
    text += cells.join(tab) + QLatin1Char('\n');
  }
  return text;
}

}  // namespace sonarello::watchwindow
