/*
 * Builds the one-line text that shows the interval, timeout and packet size, each written with
 * plainDecimal.
 */
#include "settings/PingSettings.h"

#include "common/Numbers.h"

namespace sonarello {

QString PingSettings::summary() const {
  return QStringLiteral("Interval= ") + plainDecimal(PingInterval) +
         QStringLiteral(" ms - Timeout= ") + plainDecimal(PingTimeout) +
         QStringLiteral(" ms - Packet Size= ") + plainDecimal(PingSize) + QStringLiteral(" bytes");
}

}  // namespace sonarello
