/*
 * Plans the hop limits of one cycle. next() hands out contiguous ranges just above the highest hop
 * already sent and marks them in out_. settled() clears a hop and records the farthest node answer
 * or the nearest stop, and these bound the next range.
 */
#include "watch/CycleHops.h"

#include <algorithm>

namespace sonarello::watch {

CycleHops::CycleHops(bool reachesService, bool lengthKnown)
    : grows_(reachesService && !lengthKnown) {}

std::pair<int, int> CycleHops::next(int limit) {
  const int first = top_ + 1;
  int last = 0;
  if (!grows_) {
    last = top_ == 0 ? limit : top_;
  } else {
    int lowestOut = top_ + 1;
    for (int h = 1; h <= top_; ++h) {
      if (out_[static_cast<size_t>(h - 1)]) {
        lowestOut = h;
        break;
      }
    }
    // On the first call, top_ 0, lowestOut 1 and nodeTop_ 0 give min(max(3, 3), limit) = 3. After
    // hop 1 settles as a Node, lowestOut 2 and nodeTop_ 1 give max(4, 4) = 4, so {4, 4} goes out.
    last = std::min(std::max(lowestOut + kBeyond, nodeTop_ + kBeyond + 1), limit);
    if (stop_ > 0) last = std::min(last, stop_);
  }
  // A cycle that does not grow takes last = top_ on later calls, below first, so it gets this
  // empty range.
  if (last < first) return {first, first - 1};
  out_.resize(static_cast<size_t>(last), false);
  for (int h = first; h <= last; ++h) out_[static_cast<size_t>(h - 1)] = true;
  top_ = last;
  return {first, last};
}

void CycleHops::settled(int hop, Answer answer) {
  if (hop < 1 || hop > top_) return;
  out_[static_cast<size_t>(hop - 1)] = false;
  switch (answer) {
    case Answer::Node: nodeTop_ = std::max(nodeTop_, hop); break;
    case Answer::Target:
    case Answer::End: stop_ = stop_ == 0 ? hop : std::min(stop_, hop); break;
    case Answer::None: break;
  }
}

}  // namespace sonarello::watch
