#pragma once

#include <QtGlobal>

#include "stats/RoundTripStatistics.h"

// When a step in average round trip between two hops of a path is a rise
// in latency rather than noise: the one rule of the trace's live view and
// the route watch's verdict. Arithmetic over two hops' figures; nothing
// here keeps state.
namespace sonarello::stats {

// Routers answer from their slow path, which varies by tenths of a
// millisecond: a smaller step is no rise.
inline constexpr qint64 kRiseFloorNs = 100'000;

// The noise a step between two hops must stand above: the larger of the
// two hops' jitter, and never less than kRiseFloorNs.
qint64 riseNoiseNs(const RoundTripStatistics& from, const RoundTripStatistics& to);

// Whether the step from `from`'s average to `to`'s stands above that noise.
// False while either hop has no reply.
bool isRise(const RoundTripStatistics& from, const RoundTripStatistics& to);

}  // namespace sonarello::stats
