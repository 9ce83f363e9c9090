#include "settings/OwnSettings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace sonarello {

namespace {
const QString kWatchNames = QStringLiteral("Route Watch/Names");
const QString kWatchRecord = QStringLiteral("Route Watch/Record");
const QString kAlertLoss = QStringLiteral("Alert/LossPercent");
}  // namespace

OwnSettings::OwnSettings(const QString& classicPath) : path_(pathBeside(classicPath)) {}

QString OwnSettings::pathBeside(const QString& classicPath) {
  return QFileInfo(classicPath).dir().filePath(QStringLiteral("Additions.ini"));
}

bool OwnSettings::watchNames() const {
  const QSettings file(path_, QSettings::IniFormat);
  return file.value(kWatchNames, true).toBool();
}

bool OwnSettings::setWatchNames(bool on) { return set(kWatchNames, on); }

bool OwnSettings::watchRecord() const {
  const QSettings file(path_, QSettings::IniFormat);
  return file.value(kWatchRecord, true).toBool();
}

bool OwnSettings::setWatchRecord(bool on) { return set(kWatchRecord, on); }

bool OwnSettings::set(const QString& key, bool on) {
  QDir().mkpath(QFileInfo(path_).absolutePath());
  QSettings file(path_, QSettings::IniFormat);
  file.setValue(key, on);
  file.sync();
  return file.status() == QSettings::NoError;
}

int OwnSettings::alertLossPercent() const {
  const QSettings file(path_, QSettings::IniFormat);
  bool ok = false;
  const int percent = file.value(kAlertLoss, 0).toInt(&ok);
  return ok && percent >= 0 && percent <= 100 ? percent : 0;
}

bool OwnSettings::setAlertLossPercent(int percent) {
  QDir().mkpath(QFileInfo(path_).absolutePath());
  QSettings file(path_, QSettings::IniFormat);
  file.setValue(kAlertLoss, percent);
  file.sync();
  return file.status() == QSettings::NoError;
}

}  // namespace sonarello
