#pragma once

// The process's clocks, in nanoseconds: the monotonic one for every
// deadline, interval and round trip, and the wall clock only where the
// kernel's receive stamps (taken on it) must be compared. Every reading of
// either clock in the program goes through here.

#include <cstdint>

struct timespec;

namespace net {

int64_t monotonicNowNs();
int64_t realtimeNowNs();
// A kernel time value (a receive stamp, a timer's setting) in nanoseconds.
int64_t nanosecondsOf(const timespec& ts);
timespec timespecOf(int64_t ns);

}  // namespace net
