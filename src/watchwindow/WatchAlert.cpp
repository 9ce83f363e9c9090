/*
 * Turns the counted cycles of a watch table into loss-alert input and the alert into a
 * notification naming the host. counted() feeds each cycle number once, in order, using fed_ to
 * remember the last one fed, and restart() clears fed_ and the alert for a new host.
 */
#include "watchwindow/WatchAlert.h"

#include "alert/DesktopNotifier.h"
#include "alert/LossNotification.h"
#include "watch/WatchTable.h"

namespace sonarello::watchwindow {

WatchAlert::WatchAlert(QObject* parent)
    : QObject(parent), desktop_(std::make_unique<alert::DesktopNotifier>()) {
  // The desktop notifier stays owned by desktop_ even after setNotifier() points notifier_
  // elsewhere.
  notifier_ = desktop_.get();
  connect(&loss_, &alert::LossAlert::alert, this, &WatchAlert::notify);
}

WatchAlert::~WatchAlert() = default;

void WatchAlert::restart(const QString& host) {
  host_ = host;
  fed_ = 0;
  loss_.reset();
}

void WatchAlert::counted(const watch::WatchTable& table, qint64 cycle, qint64 nowNs,
                         qint64 nowUtcMs) {
  for (qint64 c = fed_ + 1; c <= cycle; ++c) {
    // A burst of more cycles than the table keeps loses its oldest ones.
    const auto outcome = table.countedCycle(c);
    // A cycle the table no longer holds is skipped, yet fed_ still moves past it below.
    if (!outcome) continue;
    // Send time in UTC from the monotonic gap: with nowNs 10,000,000,000, sentNs 8,500,000,000 and
    // nowUtcMs 50,000, the cycle left at 48,500.
    const qint64 sentUtcMs = nowUtcMs - (nowNs - outcome->sentNs) / 1'000'000;
    loss_.addCycle(sentUtcMs, outcome->targetAnswered);
  }
  // fed_ never goes back, so a repeated or lower cycle number feeds nothing.
  if (cycle > fed_) fed_ = cycle;
}

void WatchAlert::notify(double loss, int lost, int sent) {
  if (notifier_) notifier_->notify(alert::lossNotification(host_, loss, lost, sent));
}

}  // namespace sonarello::watchwindow
