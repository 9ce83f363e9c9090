#include "probe/RoundTrip.h"

#include <algorithm>
#include <climits>

namespace probe {

namespace {
constexpr qint64 kMs = 1000000;
}

qint64 roundTripNs(const Stamps& s) {
  const qint64 monotonic = std::max<qint64>(s.readMono - s.sentMono, 0);
  if (s.kernelReal <= 0 || s.sentReal <= 0 || s.readReal <= 0) return monotonic;
  // How far the wall clock moved against the monotonic clock meanwhile.
  const qint64 drift = (s.readReal - s.readMono) - (s.sentReal - s.sentMono);
  const qint64 tolerance = kStepToleranceNs + monotonic / 1000000 * kMaxSlewPpm;
  if (drift > tolerance || drift < -tolerance) return monotonic;
  const qint64 kernel = s.kernelReal - s.sentReal;
  // A stamp not earlier than the read's clocks was taken by the read itself.
  if (kernel < 0 || s.kernelReal >= s.readReal) return monotonic;
  return kernel;
}

qint32 roundMs(qint64 ns) {
  if (ns < 0) ns = 0;
  return static_cast<qint32>(std::min<qint64>((ns + kMs / 2) / kMs, INT32_MAX));
}

}  // namespace probe
