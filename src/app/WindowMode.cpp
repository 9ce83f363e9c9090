#include "app/WindowMode.h"

#include <QApplication>
#include <QComboBox>

#include "app/PingForm.h"
#include "settings/SettingsStore.h"
#include "watchwindow/WatchWindows.h"

namespace sonarello {

int runWindow(const std::optional<QString>& host, const EchoEngineFactory& engines, bool watch,
              bool numericNodes) {
  PingForm form({engines, SettingsStore::defaultPath()});
  if (host) form.PingHostname()->setEditText(*host);
  form.show();
  // -n: that window without names; the setting of new windows stays.
  if (watch && host)
    form.watchWindows()->open(*host, numericNodes ? std::optional<bool>(false) : std::nullopt);
  return QApplication::exec();
}

}  // namespace sonarello
