#include "settings/SettingsStore.h"

#include <QComboBox>
#include <QStandardPaths>

#include "common/Numbers.h"
#include "settings/IniDocument.h"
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

// An unreadable file reads like a missing one: every value its default.
IniDocument loadOrEmpty(const QString& path) {
  IniDocument doc;
  QString ignored;
  IniDocument::load(path, &doc, &ignored);
  return doc;
}

// The box's text becomes entry i, as selecting it in the list would do.
void selectEntry(QComboBox& box, int i) {
  box.setCurrentIndex(i);
  box.setEditText(box.itemText(i));
}

}  // namespace

SettingsStore::SettingsStore(QString iniPath) : path_(std::move(iniPath)) {}

QString SettingsStore::defaultPath() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         QStringLiteral("/Sonarello/Sonarello.ini");
}

void SettingsStore::ReadSettings(PingSettings& s) {
  const PingSettings defaults;
  const IniDocument doc = loadOrEmpty(path_);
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
  IniDocument doc = loadOrEmpty(path_);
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
  lastError_.clear();
  doc.save(path_, &lastError_);
}

void SettingsStore::RestoreHostHistory(const PingSettings& s, QComboBox& hostBox) {
  for (int i = 0; i < PingSettings::kHistorySlots && i < s.HostList.size(); ++i) {
    if (!trimSpaces(s.HostList[i]).isEmpty()) hostBox.addItem(s.HostList[i]);
  }
  if (hostBox.count() == 0) return;
  const QString lastHost = loadOrEmpty(path_).value(kHostSetup, kLastHost);
  if (lastHost.isEmpty()) {
    selectEntry(hostBox, 0);
    return;
  }
  // The text need not be an entry; when it is one, that entry is selected.
  hostBox.setCurrentIndex(hostBox.findText(lastHost, Qt::MatchExactly | Qt::MatchCaseSensitive));
  hostBox.setEditText(lastHost);
}

void SettingsStore::CaptureHostHistory(PingSettings& s, QComboBox& hostBox) {
  const int count = hostBox.count();
  if (count == 0) return;
  const int shownIndex = hostBox.currentIndex();
  const QString shownText = hostBox.currentText();
  s.HostList = QStringList(PingSettings::kHistorySlots, QString());
  const int kept = qMin(count, int(PingSettings::kHistorySlots));
  for (int i = 0; i < kept; ++i) {
    selectEntry(hostBox, i);
    s.HostList[i] = hostBox.currentText();
    if (i < PingSettings::kHistorySlots - 1) s.HostList[i + 1] = kMarker;
  }
  hostBox.setCurrentIndex(shownIndex);
  hostBox.setEditText(shownText);
}

void SettingsStore::SaveLastHost(const QComboBox& hostBox) {
  IniDocument doc;
  lastError_.clear();
  // If the file cannot be read now, writing would drop what SaveSettings
  // just stored: leave it as it is.
  if (!IniDocument::load(path_, &doc, &lastError_)) return;
  doc.setValue(kHostSetup, kLastHost, hostBox.currentText());
  doc.save(path_, &lastError_);
}

}  // namespace sonarello
