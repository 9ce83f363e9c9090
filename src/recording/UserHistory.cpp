#include "recording/UserHistory.h"

#include "history/HistoryDatabase.h"
#include "settings/OwnSettings.h"
#include "settings/SettingsStore.h"

namespace sonarello::recording {

std::unique_ptr<history::HistoryWriter> userHistoryWriter() {
  const QString settings = SettingsStore::defaultPath();
  const OwnSettings own(settings);
  auto writer = std::make_unique<history::HistoryWriter>(history::HistoryDatabase::defaultPath(),
                                                         own.retention());
  // A fresh OwnSettings per pass: it runs on the writer's thread.
  writer->setRetentionSource([settings] { return OwnSettings(settings).retention(); });
  return writer;
}

}  // namespace sonarello::recording
