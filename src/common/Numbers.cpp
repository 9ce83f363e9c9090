#include "common/Numbers.h"

#include "stats/RoundTripStatistics.h"

namespace sonarello {

QString plainDecimal(qint64 value) { return QString::number(value); }

QString strForm(qint64 value) {
  return value >= 0 ? QLatin1Char(' ') + QString::number(value) : QString::number(value);
}

bool lossText(qint64 received, qint64 sent, QString* out) {
  if (sent == 0) return false;
  // The figure itself is the statistics class's, which never overflows.
  *out = QString::number(stats::RoundTripStatistics::lossPercentOf(received, sent), 'f', 2);
  return true;
}

}  // namespace sonarello
