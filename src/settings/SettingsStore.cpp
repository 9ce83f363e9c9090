// Placeholder: the store keeps the in-memory defaults until it is built.
#include "settings/SettingsStore.h"

#include <QDir>
#include <QStandardPaths>

namespace sonarello {

SettingsStore::SettingsStore(QString iniPath) : path_(std::move(iniPath)) {}

QString SettingsStore::defaultPath() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         QStringLiteral("/Sonarello/Sonarello.ini");
}

void SettingsStore::ReadSettings(PingSettings&) {}
void SettingsStore::SaveSettings(const PingSettings&) {}
void SettingsStore::RestoreHostHistory(const PingSettings&, QComboBox&) {}
void SettingsStore::CaptureHostHistory(PingSettings&, QComboBox&) {}
void SettingsStore::SaveLastHost(const QComboBox&) {}

}  // namespace sonarello
