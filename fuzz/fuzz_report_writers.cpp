// libFuzzer entry for the JSON and CSV report writers.
#include "report_writers_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::fuzzReportWriters(data, size);
  return 0;
}
