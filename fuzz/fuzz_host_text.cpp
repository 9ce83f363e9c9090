// libFuzzer entry for the host text: cleaning, numeric addresses and the
// command line.
#include <QCoreApplication>

#include "host_text_harness.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static QCoreApplication app(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::fuzzHostText(data, size);
  return 0;
}
