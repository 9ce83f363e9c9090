// libFuzzer entry for the ICMP reply parsers.
#include "icmp_reply_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzIcmpReply(data, size);
  return 0;
}
