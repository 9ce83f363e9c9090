/*
 * Thin wrappers over clock_gettime, plus conversions between timespec and a signed nanosecond
 * count.
 */
#include "net/Clock.h"

#include <time.h>

namespace net {

namespace {

constexpr int64_t kSecondNs = 1'000'000'000;

int64_t clockNs(clockid_t id) {
  timespec ts{};
  clock_gettime(id, &ts);
  return nanosecondsOf(ts);
}

}  // namespace

int64_t monotonicNowNs() { return clockNs(CLOCK_MONOTONIC); }
int64_t realtimeNowNs() { return clockNs(CLOCK_REALTIME); }

int64_t nanosecondsOf(const timespec& ts) { return int64_t{ts.tv_sec} * kSecondNs + ts.tv_nsec; }

timespec timespecOf(int64_t ns) {
  timespec ts{};
  // E.g. 1'500'000'000 ns gives tv_sec 1 and tv_nsec 500'000'000.
  ts.tv_sec = static_cast<time_t>(ns / kSecondNs);
  ts.tv_nsec = static_cast<long>(ns % kSecondNs);
  return ts;
}

}  // namespace net
