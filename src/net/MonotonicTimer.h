#pragma once

// One timer on the monotonic clock, set to an absolute time: a timerfd
// watched by a socket notifier, so a deadline fires to the nanosecond the
// kernel allows, whatever the wall clock does.
//
// It only fires its callback: it never reads a socket and never decides
// what a deadline means.

#include <QtGlobal>
#include <functional>

class QObject;
class QSocketNotifier;

namespace net {

class MonotonicTimer {
 public:
  // `owner` parents the notifier; `fired` runs when the time comes.
  MonotonicTimer(QObject* owner, std::function<void()> fired);
  ~MonotonicTimer();
  MonotonicTimer(const MonotonicTimer&) = delete;
  MonotonicTimer& operator=(const MonotonicTimer&) = delete;

  bool valid() const { return fd_ >= 0; }
  // Fires at `at` (monotonic ns); 0 or less disarms. Setting the time it
  // is already set to costs nothing.
  void arm(qint64 at);

 private:
  void onActivated();

  std::function<void()> fired_;
  int fd_ = -1;
  QSocketNotifier* notifier_ = nullptr;
  qint64 armedAt_ = -1;
};

}  // namespace net
