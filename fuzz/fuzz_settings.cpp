// libFuzzer entry for the settings file: the document and the store's
// start-up and exit.
#include <QApplication>
#include <QTemporaryDir>

#include "replay.h"
#include "settings_harness.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication app(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const QTemporaryDir folder(fuzzing::scratchTemplate());
  fuzzing::fuzzSettings(data, size, folder.path());
  return 0;
}
