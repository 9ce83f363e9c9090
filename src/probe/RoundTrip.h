#pragma once

// The round trip of an answer, from the stamps taken when its request left
// and when the answer was read, and how it is shown.
//
// Two clocks are read at both ends: the monotonic one, which never steps,
// and the wall clock, which the kernel uses for its receive stamp
// (SO_TIMESTAMPNS). The kernel's stamp is the better end point: it does not
// count the time the answer waited in the socket while the thread was busy.
// But the wall clock can be stepped (by hand, or by a time daemon at any
// moment), and a step between send and receive would lengthen or shorten
// a time measured on it, down to nothing. So the stamp is used only when
// the wall clock kept pace with the monotonic clock from the send to the
// read (within kStepToleranceNs plus what a clock slewed at the fastest
// usual rate drifts), and only when it lies between the two; otherwise the
// monotonic round trip stands.
//
// "Between" also rules out a stamp the kernel took at the read instead of
// at arrival. It stamps arrivals only while stamping is switched on
// system-wide, and switches that on a moment after the first socket asks
// for it (ArrivalStamps.h); a packet that arrived before then is stamped
// when it is read. The read's clocks are taken right before the read, so
// such a stamp lies after them: the round trip then ends at the read, the
// best end we have, and never claims the kernel's precision.
//
// Pure arithmetic on nanoseconds: no clock is read here.

#include <QtGlobal>

namespace probe {

struct Stamps {
  qint64 sentMono = 0;    // monotonic, just before the request left
  qint64 sentReal = 0;    // wall clock, at the same moment
  qint64 readMono = 0;    // monotonic, right before the answer was read
  qint64 readReal = 0;    // wall clock, at the same moment
  qint64 kernelReal = 0;  // the kernel's receive stamp (wall clock); 0 if none
};

// A step of the wall clock larger than this (beyond slewing) between send
// and read rules its stamps out.
constexpr qint64 kStepToleranceNs = 2000000;
// The fastest slew a time daemon applies: 500 parts per million.
constexpr qint64 kMaxSlewPpm = 500;

// The round trip in nanoseconds, never negative.
qint64 roundTripNs(const Stamps& s);

// Whole milliseconds, halves up, never negative; capped at INT32_MAX.
qint32 roundMs(qint64 ns);

}  // namespace probe
