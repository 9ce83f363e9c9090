#include "settings/SettingsStore.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QStandardPaths>

#include <cstring>

#include "common/Numbers.h"
#include "settings/NumberText.h"

namespace sonarello {

namespace {

const QString kSetup = QStringLiteral("Setup");
const QString kHostSetup = QStringLiteral("Host Setup");
const QString kPacketSize = QStringLiteral("Packet Size");
const QString kInterval = QStringLiteral("Interval");
const QString kHops = QStringLiteral("Hops");
const QString kTimeout = QStringLiteral("Timeout");
const QString kHopLoop = QStringLiteral("Hop Loop");
const QString kLastHost = QStringLiteral("Last Host");
const QString kMarker = QStringLiteral(" ");

QString slotKey(int i) { return QStringLiteral("Host List") + plainDecimal(i); }

qint32 readNumber(const IniDocument& doc, const QString& key, qint32 fallback) {
  qint32 value = fallback;
  if (!parseWholeNumber(doc.value(kSetup, key, plainDecimal(fallback)), &value)) return fallback;
  return value;
}

// What is read from a file too large to keep: every key of ours.
QList<IniDocument::Wanted> ourKeys() {
  QStringList slots;
  for (int i = 0; i < PingSettings::kHistorySlots; ++i) slots << slotKey(i);
  slots << kLastHost;
  return {{kSetup, {kPacketSize, kInterval, kHops, kTimeout, kHopLoop}}, {kHostSetup, slots}};
}

// The first of "<file>.too-large", "<file>.too-large-2", ... that is free.
QString freeAsideName(const QString& path) {
  for (int i = 1; i <= 100; ++i) {
    const QString name = path + QStringLiteral(".too-large") +
                         (i > 1 ? QLatin1Char('-') + plainDecimal(i) : QString());
    struct stat st {};
    if (::lstat(QFile::encodeName(name).constData(), &st) != 0 && errno == ENOENT) return name;
  }
  return QString();
}

// Gives the file a second name, refusing to replace anything there. A
// link keeps the file in place until the new one replaces it; where the
// file system has no links, it is renamed.
bool keepAs(const QString& path, const QString& aside, QString* error) {
  if (::link(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) == 0) {
    return true;
  }
  const int linkError = errno;
  if (linkError != EEXIST && QFile::rename(path, aside)) return true;
  *error = QStringLiteral("Cannot keep the file as %1: %2")
               .arg(aside, QString::fromLocal8Bit(std::strerror(linkError)));
  return false;
}

// The box's text becomes entry i, as selecting it in the list would do.
}  // namespace

SettingsStore::SettingsStore(QString iniPath, IniDocument::Limits limits)
    : path_(std::move(iniPath)), limits_(limits) {}

SettingsStore::Stamp SettingsStore::stampOf(const QString& path) {
  Stamp s;
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return s;
  s.exists = true;
  s.device = qint64(st.st_dev);
  s.inode = qint64(st.st_ino);
  s.size = qint64(st.st_size);
  s.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return s;
}

void SettingsStore::ensureLoaded() {
  const Stamp now = stampOf(path_);
  if (loaded_ && now == stamp_) return;
  load_ = IniDocument::load(path_, &doc_, ourKeys(), limits_);
  loaded_ = true;
  stamp_ = now;
  asidePath_ = load_.status == IniDocument::LoadStatus::TooLarge ? freeAsideName(path_) : QString();
}

void SettingsStore::write() {
  lastError_.clear();
  switch (load_.status) {
    case IniDocument::LoadStatus::Failed:
      // Writing would replace what could not be read.
      lastError_ = QStringLiteral("The file cannot be read: %1").arg(load_.error);
      return;
    case IniDocument::LoadStatus::TooLarge:
      // Never cut it down in place: it stays whole under another name.
      if (asidePath_.isEmpty()) asidePath_ = freeAsideName(path_);
      if (asidePath_.isEmpty()) {
        lastError_ = QStringLiteral("No free name to keep the file under");
        return;
      }
      if (!keepAs(path_, asidePath_, &lastError_)) {
        // Taken since the start: one more try under another free name.
        asidePath_ = freeAsideName(path_);
        lastError_.clear();
        if (asidePath_.isEmpty() || !keepAs(path_, asidePath_, &lastError_)) return;
      }
      load_.status = IniDocument::LoadStatus::Read;
      break;
    case IniDocument::LoadStatus::Missing:
    case IniDocument::LoadStatus::Read: break;
  }
  if (doc_.save(path_, &lastError_)) {
    load_.status = IniDocument::LoadStatus::Read;
    stamp_ = stampOf(path_);
  }
}

QString SettingsStore::notice(bool atExit) const {
  if (!loaded_) return QString();
  const QString file = QStringLiteral("The settings file ") + path_;
  switch (load_.status) {
    case IniDocument::LoadStatus::TooLarge: {
      QString text = file + QStringLiteral(" is too large (") + plainDecimal(load_.size) +
                     QStringLiteral(" bytes): the settings found in it are used");
      if (!atExit) return text + QLatin1Char('.');
      if (asidePath_.isEmpty()) return text + QStringLiteral(", and it is not written at exit.");
      return text + QStringLiteral(", and at exit it is kept as ") + asidePath_ +
             QStringLiteral(" and a new file is written.");
    }
    case IniDocument::LoadStatus::Failed:
      return file + QStringLiteral(" cannot be read (") + load_.error +
             (atExit ? QStringLiteral("): the defaults are used, and it is not written at exit.")
                     : QStringLiteral("): the defaults are used."));
    case IniDocument::LoadStatus::Missing:
    case IniDocument::LoadStatus::Read: break;
  }
  return QString();
}

QString SettingsStore::defaultPath() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         QStringLiteral("/Sonarello/Sonarello.ini");
}

void SettingsStore::ReadSettings(PingSettings& s) {
  const PingSettings defaults;
  ensureLoaded();
  const IniDocument& doc = doc_;
  s.PingSize = readNumber(doc, kPacketSize, defaults.PingSize);
  s.PingInterval = readNumber(doc, kInterval, defaults.PingInterval);
  s.PingCount = readNumber(doc, kHops, defaults.PingCount);
  s.PingTimeout = readNumber(doc, kTimeout, defaults.PingTimeout);
  s.PingContinuous = parseFlag(doc.value(kSetup, kHopLoop, QStringLiteral("0")));
  s.HostList = QStringList(PingSettings::kHistorySlots, QString());
  for (int i = 0; i < PingSettings::kHistorySlots; ++i) {
    s.HostList[i] = doc.value(kHostSetup, slotKey(i));
  }
}

void SettingsStore::SaveSettings(const PingSettings& s) {
  ensureLoaded();
  IniDocument& doc = doc_;
  doc.setValue(kSetup, kPacketSize, plainDecimal(s.PingSize));
  doc.setValue(kSetup, kInterval, plainDecimal(s.PingInterval));
  doc.setValue(kSetup, kHops, plainDecimal(s.PingCount));
  doc.setValue(kSetup, kTimeout, plainDecimal(s.PingTimeout));
  doc.setValue(kSetup, kHopLoop,
               s.PingContinuous ? QStringLiteral("True") : QStringLiteral("False"));
  // The history replaces what "Host Setup" held: all 20 slots, and no
  // "Last Host" until SaveLastHost writes it (an empty one reads as none).
  // Lines of the section that are not ours (comments, other keys) stay
  // where they are.
  for (int i = 0; i < PingSettings::kHistorySlots; ++i) {
    doc.setValue(kHostSetup, slotKey(i), i < s.HostList.size() ? s.HostList[i] : QString(),
                 i > 0 ? slotKey(i - 1) : QString());
  }
  if (doc.contains(kHostSetup, kLastHost)) doc.setValue(kHostSetup, kLastHost, QString());
  write();
}

QString SettingsStore::LastHost() {
  ensureLoaded();
  return doc_.value(kHostSetup, kLastHost);
}

void SettingsStore::SaveLastHost(const QString& hostText) {
  // Usually what SaveSettings just wrote; if the file changed since and
  // cannot be read now, write() leaves it as it is.
  ensureLoaded();
  doc_.setValue(kHostSetup, kLastHost, hostText);
  write();
}

}  // namespace sonarello
