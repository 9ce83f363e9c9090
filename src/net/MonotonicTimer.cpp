/*
 * Wraps an absolute monotonic timerfd in a Qt socket notifier: arm() sets or clears the kernel
 * timer, the notifier wakes the event loop when it expires, and onActivated() drains the timerfd
 * before running the callback.
 */
#include "net/MonotonicTimer.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <QSocketNotifier>

#include "net/Clock.h"

namespace net {

MonotonicTimer::MonotonicTimer(QObject* owner, std::function<void()> fired)
    : fired_(std::move(fired)) {
  fd_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (fd_ < 0) return;
  notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, owner);
  QObject::connect(notifier_, &QSocketNotifier::activated, notifier_, [this] { onActivated(); });
}

MonotonicTimer::~MonotonicTimer() {
  delete notifier_;
  if (fd_ >= 0) close(fd_);
}

void MonotonicTimer::onActivated() {
  uint64_t expirations = 0;
  // Reading clears the timerfd's readable state; without it the notifier would fire again at once.
  [[maybe_unused]] const ssize_t n = ::read(fd_, &expirations, sizeof expirations);
  // Forgets the armed time, so arming the same time again after it fired sets the timer anew
  // instead of being skipped.
  armedAt_ = -1;
  fired_();
}

void MonotonicTimer::arm(qint64 at) {
  if (fd_ < 0) return;
  // 0 or negative maps to -1, the disarmed marker, so repeated disarms are skipped too; a zero
  // it_value disarms the timerfd.
  if (at <= 0) at = -1;
  if (at == armedAt_) return;
  itimerspec its{};
  if (at > 0) its.it_value = timespecOf(at);
  timerfd_settime(fd_, TFD_TIMER_ABSTIME, &its, nullptr);
  armedAt_ = at;
}

}  // namespace net
