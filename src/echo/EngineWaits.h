#pragma once

// The waits of one engine and the one timer that ends them.
//
// An engine waits (for an answer, for a name) in a nested event loop, so
// window events keep flowing; the waits of one engine, and of several,
// may run nested inside each other. Every deadline of an engine (request
// timeouts, the next turn of a run, the bounds of its waits) goes through
// one timerfd on the monotonic clock: the engine computes the earliest and
// arm()s it, and the timer calls the engine back when it fires.
//
// Rules this unit keeps:
// - the timer is set only when the earliest deadline changes;
// - a woken wait looks at its deadline again only when it resumes, and
//   until then its deadline is not offered for arming (nextDeadline()): an
//   outer wait whose deadline has passed while an inner one runs for
//   seconds would otherwise make the timer fire without end;
// - a wait ends when its condition holds, at its deadline, when the owner
//   interrupts it, when the application leaves its event loops, and when
//   the owner is destroyed meanwhile (then nothing of the owner is touched
//   on the way out).
//
// It never decides what a wait waits for: it reads no socket and raises
// no signal of the engine.

#include <QtGlobal>
#include <functional>
#include <memory>
#include <vector>

#include "net/MonotonicTimer.h"

class QEventLoop;
class QObject;

namespace echo {

class EngineWaits {
 public:
  enum class Result { Done, Deadline, Interrupted, Destroyed };

  // `owner` parents the timer's notifier; `onTimer` runs when the timer
  // fires; `rearm` recomputes and arms the owner's earliest deadline.
  EngineWaits(QObject* owner, std::function<void()> onTimer, std::function<void()> rearm);
  ~EngineWaits();
  EngineWaits(const EngineWaits&) = delete;
  EngineWaits& operator=(const EngineWaits&) = delete;

  bool hasTimer() const { return timer_.valid(); }

  // Waits until done() holds (asked at each wake-up), until `deadline`
  // (monotonic ns; 0 for none), or until interrupted() holds.
  Result wait(const std::function<bool()>& done, qint64 deadline,
              const std::function<bool()>& interrupted);
  // Every wait looks at its condition again.
  void wakeAll();
  // Wakes the waits (all of them) if one's deadline is at or before `now`.
  void wakeDue(qint64 now);
  // The earliest deadline of a wait not yet woken; 0 for none.
  qint64 nextDeadline() const;
  // Sets the timer to fire at `at` (monotonic ns; 0 or less disarms).
  void arm(qint64 at);

 private:
  struct Wait {
    QEventLoop* loop = nullptr;
    bool woken = false;
    qint64 deadline = 0;
  };
  std::function<void()> onTimer_;
  std::function<void()> rearm_;
  std::vector<Wait*> waits_;
  std::shared_ptr<bool> gone_;
  net::MonotonicTimer timer_;
};

}  // namespace echo
