/*
 * Each wait runs its own nested QEventLoop and is listed in waits_, so wakeAll() and wakeDue() can
 * quit every loop and each waiting frame checks its condition, interruption and deadline again.
 * The owner's rearm callback runs before each loop and after a wait leaves, because that changes
 * which deadlines nextDeadline() offers. A shared flag, copied onto each wait's stack, lets a wait
 * return Destroyed without touching members once the destructor has run.
 */
#include "echo/EngineWaits.h"

#include <QEventLoop>
#include <algorithm>

#include "net/Clock.h"

namespace echo {

EngineWaits::EngineWaits(QObject* owner, std::function<void()> onTimer, std::function<void()> rearm)
    : onTimer_(std::move(onTimer)),
      rearm_(std::move(rearm)),
      gone_(std::make_shared<bool>(false)),
      timer_(owner, [this] { onTimer_(); }) {}

EngineWaits::~EngineWaits() {
  *gone_ = true;
  for (Wait* w : waits_) w->loop->quit();
}

EngineWaits::Result EngineWaits::wait(const std::function<bool()>& done, qint64 deadline,
                                      const std::function<bool()>& interrupted) {
  // Copied onto the stack: once the destructor has set the flag, this copy is the only part of the
  // object still safe to read.
  auto gone = gone_;
  QEventLoop loop;
  Wait w;
  w.loop = &loop;
  w.deadline = deadline;
  waits_.push_back(&w);
  Result result;
  for (;;) {
    if (done()) {
      result = Result::Done;
      break;
    }
    if (interrupted()) {
      result = Result::Interrupted;
      break;
    }
    if (deadline > 0 && net::monotonicNowNs() >= deadline) {
      result = Result::Deadline;
      break;
    }
    // Cleared before each loop, so that a quit coming from anywhere but wakeAll() can be told
    // apart afterwards.
    w.woken = false;
    rearm_();
    loop.exec();
    if (*gone) return Result::Destroyed;
    if (!w.woken) {
      // Not our wake-up: the application is leaving its event loops.
      result = Result::Interrupted;
      break;
    }
  }
  waits_.erase(std::find(waits_.begin(), waits_.end(), &w));
  rearm_();
  return result;
}

void EngineWaits::wakeAll() {
  for (Wait* w : waits_) {
    w->woken = true;
    w->loop->quit();
  }
}

void EngineWaits::wakeDue(qint64 now) {
  for (const Wait* w : waits_) {
    if (!w->woken && w->deadline > 0 && w->deadline <= now) {
      // Nested loops can only return innermost first, so one due deadline wakes them all and each
      // rechecks its own.
      wakeAll();
      return;
    }
  }
}

qint64 EngineWaits::nextDeadline() const {
  qint64 next = 0;
  for (const Wait* w : waits_)
    if (!w->woken && w->deadline > 0 && (next == 0 || w->deadline < next)) next = w->deadline;
  return next;
}

void EngineWaits::arm(qint64 at) { timer_.arm(at); }

}  // namespace echo
