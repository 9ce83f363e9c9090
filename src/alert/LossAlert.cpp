#include "alert/LossAlert.h"

#include <algorithm>

namespace sonarello::alert {

LossAlert::LossAlert(QObject* parent) : QObject(parent) {}

void LossAlert::setThreshold(int percent) {
  threshold_ = std::clamp(percent, 0, 100);
  armed_ = true;
}

void LossAlert::reset() {
  cycles_.clear();
  lost_ = 0;
  armed_ = true;
}

void LossAlert::addCycle(qint64 sentMs, bool answered) {
  cycles_.push_back(Cycle{sentMs, answered});
  if (!answered) ++lost_;
  // Cycles come in send order; a clock step back leaves older ones in
  // until the newest passes them again.
  while (!cycles_.empty() && cycles_.front().sentMs <= sentMs - kWindowMs) {
    if (!cycles_.front().answered) --lost_;
    cycles_.pop_front();
  }
  if (threshold_ <= 0) return;
  const double loss = lossLastMinute();
  if (loss < threshold_) {
    armed_ = true;
  } else if (armed_ && sentLastMinute() >= kMinCycles) {
    armed_ = false;
    Q_EMIT alert(loss, lost_, sentLastMinute());
  }
}

double LossAlert::lossLastMinute() const {
  return cycles_.empty() ? 0.0 : 100.0 * lost_ / static_cast<double>(cycles_.size());
}

}  // namespace sonarello::alert
