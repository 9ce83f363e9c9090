#include "echo/EngineWaits.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <QEventLoop>
#include <QSocketNotifier>
#include <algorithm>

#include "echo/IcmpSocket.h"

namespace echo {

EngineWaits::EngineWaits(QObject* owner, std::function<void()> onTimer, std::function<void()> rearm)
    : onTimer_(std::move(onTimer)), rearm_(std::move(rearm)), gone_(std::make_shared<bool>(false)) {
  timerFd_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (timerFd_ >= 0) {
    notifier_ = new QSocketNotifier(timerFd_, QSocketNotifier::Read, owner);
    QObject::connect(notifier_, &QSocketNotifier::activated, notifier_, [this] { fired(); });
  }
}

EngineWaits::~EngineWaits() {
  *gone_ = true;
  for (Wait* w : waits_) w->loop->quit();
  delete notifier_;
  if (timerFd_ >= 0) close(timerFd_);
}

void EngineWaits::fired() {
  uint64_t expirations = 0;
  [[maybe_unused]] const ssize_t n = ::read(timerFd_, &expirations, sizeof expirations);
  armedAt_ = -1;
  onTimer_();
}

EngineWaits::Result EngineWaits::wait(const std::function<bool()>& done, qint64 deadline,
                                      const std::function<bool()>& interrupted) {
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
    if (deadline > 0 && icmp::monotonicNowNs() >= deadline) {
      result = Result::Deadline;
      break;
    }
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

void EngineWaits::arm(qint64 at) {
  if (timerFd_ < 0) return;
  if (at <= 0) at = -1;
  if (at == armedAt_) return;
  itimerspec its{};
  if (at > 0) {
    its.it_value.tv_sec = at / 1000000000;
    its.it_value.tv_nsec = at % 1000000000;
  }
  timerfd_settime(timerFd_, TFD_TIMER_ABSTIME, &its, nullptr);
  armedAt_ = at;
}

}  // namespace echo
