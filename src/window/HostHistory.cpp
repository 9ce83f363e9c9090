#include "window/HostHistory.h"

#include <QComboBox>

#include "settings/NumberText.h"
#include "settings/PingSettings.h"
#include "settings/SettingsStore.h"

namespace sonarello {

namespace {
// The single-space marker that follows the last used history slot.
const QString kMarker = QStringLiteral(" ");

void selectEntry(QComboBox& box, int i) {
  box.setCurrentIndex(i);
  box.setEditText(box.itemText(i));
}
}  // namespace

void RestoreHostHistory(SettingsStore& store, const PingSettings& s, QComboBox& hostBox) {
  for (int i = 0; i < PingSettings::kHistorySlots && i < s.HostList.size(); ++i) {
    if (!trimSpaces(s.HostList[i]).isEmpty()) hostBox.addItem(s.HostList[i]);
  }
  if (hostBox.count() == 0) return;
  const QString lastHost = store.LastHost();
  if (lastHost.isEmpty()) {
    selectEntry(hostBox, 0);
    return;
  }
  // The text need not be an entry; when it is one, that entry is selected.
  hostBox.setCurrentIndex(hostBox.findText(lastHost, Qt::MatchExactly | Qt::MatchCaseSensitive));
  hostBox.setEditText(lastHost);
}

void CaptureHostHistory(PingSettings& s, QComboBox& hostBox) {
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

void SaveLastHost(SettingsStore& store, const QComboBox& hostBox) {
  store.SaveLastHost(hostBox.currentText());
}

void CheckList(QComboBox& hostBox) {
  const QString text = hostBox.currentText();
  for (int i = 0; i < hostBox.count(); ++i) {
    if (hostBox.itemText(i) == text) return;
  }
  hostBox.insertItem(0, text);
  // Inserting can make the box show an entry's text; keep what was typed.
  if (hostBox.currentText() != text) hostBox.setEditText(text);
}

}  // namespace sonarello
