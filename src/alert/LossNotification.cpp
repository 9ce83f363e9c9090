/*
 * Builds a loss alert's text, rounding the loss to whole percent (35.4 gives 35). It is critical
 * only when sent is above 0 and every probe was lost.
 */
#include "alert/LossNotification.h"

#include <cmath>

namespace sonarello::alert {

Notification lossNotification(const QString& host, double loss, int lost, int sent) {
  Notification n;
  n.summary = QStringLiteral("Loss to %1: %2 %").arg(host).arg(std::lround(loss));
  n.body = QStringLiteral("Over the last minute, %1 of %2 probes lost.").arg(lost).arg(sent);
  n.critical = sent > 0 && lost >= sent;
  return n;
}

}  // namespace sonarello::alert
