// libFuzzer entry for a dead writer's live journal and its events.
#include "live_journal_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::fuzzLiveJournal(data, size);
  return 0;
}
