#include "app/WindowMode.h"

#include <QApplication>
#include <QComboBox>

#include "app/PingForm.h"
#include "settings/SettingsStore.h"
#include "watchwindow/WatchWindows.h"

namespace sonarello {

int runWindow(const std::optional<QString>& host, const EchoEngineFactory& engines, bool watch) {
  PingForm form({engines, SettingsStore::defaultPath()});
  if (host) form.PingHostname()->setEditText(*host);
  form.show();
  if (watch && host) form.watchWindows()->open(*host);
  return QApplication::exec();
}

}  // namespace sonarello
