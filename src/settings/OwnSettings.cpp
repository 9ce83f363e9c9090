/*
 * Reads and writes the additions' own INI file, kept as Additions.ini in the classic settings
 * file's folder. Each getter opens the file afresh through QSettings and falls back to a default
 * when a key is absent or malformed. Each setter goes through write(), which applies one change
 * and reports whether it was saved. Retention is stored as whole days and megabytes, so
 * retention() and setRetention() convert to and from milliseconds and bytes.
 */
#include "settings/OwnSettings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include <algorithm>
#include <functional>

namespace sonarello {

namespace {
const QString kWatchNames = QStringLiteral("Route Watch/Names");
const QString kWatchRecord = QStringLiteral("Route Watch/Record");
const QString kAlertLoss = QStringLiteral("Alert/LossPercent");
const QString kProbeDays = QStringLiteral("History/ProbeDays");
const QString kMinuteDays = QStringLiteral("History/MinuteDays");
const QString kHourDays = QStringLiteral("History/HourDays");
const QString kSizeLimit = QStringLiteral("History/SizeLimitMB");
// Milliseconds in one day (86,400,000); stored day counts are multiplied back by it.
constexpr qint64 kDayMs = 24LL * 3600 * 1000;
constexpr qint64 kMegabyte = 1LL << 20;
// A tier kept longer than ten years is kept ten years; a bound above a
// terabyte is a terabyte: values a typing slip gives, not a choice.
constexpr qint64 kMaxDays = 3650;
constexpr qint64 kMaxMegabytes = 1LL << 20;

// A key that is absent, is not a whole number, or is below 1 gives the fallback; a larger value is
// capped at max. With max 3650, "0" reads as the fallback and "5000" as 3650.
qint64 readCount(const QSettings& file, const QString& key, qint64 fallback, qint64 max) {
  bool ok = false;
  const qint64 v = file.value(key).toLongLong(&ok);
  return ok && v >= 1 ? std::min(v, max) : fallback;
}

// The folder is created first so the file can be written into a folder that does not yet exist;
// sync() flushes at once, and its status decides the result.
bool write(const QString& path, const std::function<void(QSettings&)>& change) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QSettings file(path, QSettings::IniFormat);
  change(file);
  file.sync();
  return file.status() == QSettings::NoError;
}
}  // namespace

OwnSettings::OwnSettings(const QString& classicPath) : path_(pathBeside(classicPath)) {}

QString OwnSettings::pathBeside(const QString& classicPath) {
  return QFileInfo(classicPath).dir().filePath(QStringLiteral("Additions.ini"));
}

bool OwnSettings::watchNames() const {
  const QSettings file(path_, QSettings::IniFormat);
  return file.value(kWatchNames, true).toBool();
}

bool OwnSettings::setWatchNames(bool on) {
  return write(path_, [on](QSettings& file) { file.setValue(kWatchNames, on); });
}

bool OwnSettings::watchRecord() const {
  const QSettings file(path_, QSettings::IniFormat);
  return file.value(kWatchRecord, true).toBool();
}

bool OwnSettings::setWatchRecord(bool on) {
  return write(path_, [on](QSettings& file) { file.setValue(kWatchRecord, on); });
}

int OwnSettings::alertLossPercent() const {
  const QSettings file(path_, QSettings::IniFormat);
  bool ok = false;
  const int percent = file.value(kAlertLoss, 0).toInt(&ok);
  // A stored 150, -3 or text that is not a number reads as 0, the off value.
  return ok && percent >= 0 && percent <= 100 ? percent : 0;
}

bool OwnSettings::setAlertLossPercent(int percent) {
  return write(path_, [percent](QSettings& file) { file.setValue(kAlertLoss, percent); });
}

history::RetentionSettings OwnSettings::retention() const {
  const QSettings file(path_, QSettings::IniFormat);
  const history::RetentionSettings d;
  history::RetentionSettings r;
  r.probesMs = readCount(file, kProbeDays, d.probesMs / kDayMs, kMaxDays) * kDayMs;
  r.minuteRollUpsMs = readCount(file, kMinuteDays, d.minuteRollUpsMs / kDayMs, kMaxDays) * kDayMs;
  r.hourRollUpsMs = readCount(file, kHourDays, d.hourRollUpsMs / kDayMs, kMaxDays) * kDayMs;
  r.sizeBoundBytes =
      readCount(file, kSizeLimit, d.sizeBoundBytes / kMegabyte, kMaxMegabytes) * kMegabyte;
  return r;
}

bool OwnSettings::setRetention(const history::RetentionSettings& r) {
  return write(path_, [&r](QSettings& file) {
    // A length under one day divides to 0, which readCount would replace with the default; storing
    // at least 1 avoids that, so 12 hours is stored as 1 day.
    file.setValue(kProbeDays, std::max<qint64>(1, r.probesMs / kDayMs));
    file.setValue(kMinuteDays, std::max<qint64>(1, r.minuteRollUpsMs / kDayMs));
    file.setValue(kHourDays, std::max<qint64>(1, r.hourRollUpsMs / kDayMs));
    file.setValue(kSizeLimit, std::max<qint64>(1, r.sizeBoundBytes / kMegabyte));
  });
}

}  // namespace sonarello
