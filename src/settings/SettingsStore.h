#pragma once

#include <QString>

#include "settings/PingSettings.h"

class QComboBox;

namespace sonarello {

// The per-user settings store: an INI file with the sections "Setup" and
// "Host Setup". Read once at start-up, written once at exit.
class SettingsStore {
 public:
  // iniPath: the file to use; tests point it at a temporary folder.
  explicit SettingsStore(QString iniPath = defaultPath());

  // ~/.config/Sonarello/Sonarello.ini (the standard per-user location).
  static QString defaultPath();
  const QString& path() const { return path_; }

  void ReadSettings(PingSettings& s);
  void SaveSettings(const PingSettings& s);
  void RestoreHostHistory(const PingSettings& s, QComboBox& hostBox);
  void CaptureHostHistory(PingSettings& s, QComboBox& hostBox);
  void SaveLastHost(const QComboBox& hostBox);

 private:
  QString path_;
};

}  // namespace sonarello
