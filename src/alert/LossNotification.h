#pragma once

#include <QString>

#include "alert/Notifier.h"

namespace sonarello::alert {

// What a loss alert says: "Loss to HOST: 35 %" over "Over the last
// minute, 21 of 60 probes lost." Critical when no probe of the minute was
// answered (the host is gone), normal otherwise.
Notification lossNotification(const QString& host, double loss, int lost, int sent);

}  // namespace sonarello::alert
