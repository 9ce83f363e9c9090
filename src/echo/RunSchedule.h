#pragma once

// When the requests of an enabled run leave.
//
// Turns fall on a fixed grid of the monotonic clock, start + n * interval:
// a late turn never shifts the grid, it only skips the slots already
// missed (a busy thread never crowds requests together to catch up). A new
// interval starts a new grid at the turn that sees it. An interval below
// kMinIntervalMs (0 and negative values included, which a settings file
// or the Setup dialog may hold) runs at kMinIntervalMs, the smallest
// interval iputils ping allows a user without privileges: a run so set
// pings as fast as that, instead of refusing to start.
//
// Arithmetic only: times are monotonic nanoseconds passed in; nothing here
// reads a clock, sends or raises a signal.

#include <QtGlobal>

namespace echo {

class RunSchedule {
 public:
  static constexpr qint32 kMinIntervalMs = 2;
  static qint64 intervalNs(qint32 ms);

  // A run begins: its first turn is due at `now`.
  void start(qint64 now);
  // No further turn (the run ended, or sent all it may).
  void stop() { sending_ = false; }
  bool sending() const { return sending_; }
  qint64 nextTurn() const { return next_; }
  bool due(qint64 now) const { return sending_ && next_ <= now; }
  // The turn due at `now` is taken with `intervalMs` in force: fixes the
  // next one, after `now`.
  void advance(qint64 now, qint32 intervalMs);

 private:
  bool sending_ = false;
  qint64 start_ = 0;  // of the current grid
  qint64 slot_ = 0;   // turns since start_
  qint64 intervalNs_ = 0;
  qint64 next_ = 0;
};

}  // namespace echo
