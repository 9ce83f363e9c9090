#include "common/Numbers.h"

namespace sonarello {

QString plainDecimal(qint64 value) { return QString::number(value); }

QString strForm(qint64 value) {
  return value >= 0 ? QLatin1Char(' ') + QString::number(value) : QString::number(value);
}

bool lossText(qint64 received, qint64 sent, QString* out) {
  if (sent == 0) return false;
  // In double precision throughout: received * 100 in 64 bits overflows
  // long before a count can be shown wrong by rounding.
  const double loss = 100.0 - static_cast<double>(received) * 100.0 / static_cast<double>(sent);
  *out = QString::number(loss, 'f', 2);
  return true;
}

}  // namespace sonarello
