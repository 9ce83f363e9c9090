#include "live/LiveHop.h"

#include <algorithm>

namespace sonarello {

int LiveHop::replies() const {
  return static_cast<int>(
      std::count_if(rttNs.begin(), rttNs.end(), [](qint64 v) { return v >= 0; }));
}

qint64 LiveHop::fastestNs() const {
  qint64 best = -1;
  for (const qint64 v : rttNs)
    if (v >= 0 && (best < 0 || v < best)) best = v;
  return best;
}

qint64 LiveHop::slowestNs() const {
  qint64 worst = -1;
  for (const qint64 v : rttNs) worst = std::max(worst, v);
  return worst;
}

double LiveHop::averageNs() const {
  qint64 sum = 0;
  int n = 0;
  for (const qint64 v : rttNs) {
    if (v < 0) continue;
    sum += v;
    ++n;
  }
  return n > 0 ? static_cast<double>(sum) / n : 0.0;
}

}  // namespace sonarello
