#include <QApplication>

#include "app/PingForm.h"
#include "echo/SystemEchoEngine.h"
#include "settings/SettingsStore.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Sonarello"));
  sonarello::PingForm form({createSystemEchoEngine, sonarello::SettingsStore::defaultPath()});
  form.show();
  return QApplication::exec();
}
