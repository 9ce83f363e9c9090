#include "app/WindowMode.h"

#include <QApplication>
#include <QComboBox>

#include "app/PingForm.h"
#include "settings/SettingsStore.h"

namespace sonarello {

int runWindow(const std::optional<QString>& host, const EchoEngineFactory& engines) {
  PingForm form({engines, SettingsStore::defaultPath()});
  if (host) form.PingHostname()->setEditText(*host);
  form.show();
  return QApplication::exec();
}

}  // namespace sonarello
