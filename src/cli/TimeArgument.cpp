/*
 * Parses a --from or --to argument into ms since 1970 UTC. The trimmed text is tried as "now",
 * then as a minus sign with a count and a unit, then as an ISO 8601 date with an optional time and
 * zone; anything else gives none. The regular expressions only check the shape, and the helpers
 * check the ranges and compute the value.
 */
#include "cli/TimeArgument.h"

#include <QDateTime>
#include <QRegularExpression>

namespace sonarello::cli {

namespace {

std::optional<qint64> relative(const QRegularExpressionMatch& m, qint64 nowMs) {
  const qint64 n = m.captured(1).toLongLong();
  qint64 unitMs = 1000;
  // The pattern allows only s, m, h or d, so the default case is seconds and keeps 1000.
  switch (m.captured(2).at(0).toLatin1()) {
    case 'm': unitMs = 60'000; break;
    case 'h': unitMs = 3'600'000; break;
    case 'd': unitMs = 86'400'000; break;
    default: break;
  }
  // For -2h, n is 2 and unitMs is 3600000, so the result is nowMs - 7200000.
  return nowMs - n * unitMs;
}

std::optional<qint64> iso(const QRegularExpressionMatch& m) {
  // QDate is invalid for a day the month lacks, such as 2026-02-30.
  const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
  if (!date.isValid()) return std::nullopt;
  QTime time(0, 0);
  if (m.hasCaptured(4)) {
    // The fraction to the millisecond, further digits cut.
    const int ms =
        m.hasCaptured(7) ? m.captured(7).left(3).leftJustified(3, QLatin1Char('0')).toInt() : 0;
    time = QTime(m.captured(4).toInt(), m.captured(5).toInt(),
                 m.hasCaptured(6) ? m.captured(6).toInt() : 0, ms);
    if (!time.isValid()) return std::nullopt;
  }
  const QString zone = m.captured(8);
  if (zone.isEmpty()) {
    const QDateTime local(date, time, Qt::LocalTime);
    // A local time that a clock change skips names no time.
    if (!local.isValid() || local.time() != time || local.date() != date) return std::nullopt;
    return local.toMSecsSinceEpoch();
  }
  int offsetS = 0;
  if (zone != QLatin1String("Z")) {
    // The two hour digits follow the sign. The minutes come from capture 9 with or without a
    // colon, and are 0 for a bare +01.
    const int hours = zone.mid(1, 2).toInt();
    const int minutes = m.hasCaptured(9) ? m.captured(9).toInt() : 0;
    if (hours > 23 || minutes > 59) return std::nullopt;
    offsetS = (hours * 3600 + minutes * 60) * (zone.startsWith(QLatin1Char('-')) ? -1 : 1);
  }
  // The wall time is read as UTC, then the offset is taken off: 09:15+01:00 gives offsetS 3600,
  // which is 08:15 UTC.
  return QDateTime(date, time, Qt::UTC).toMSecsSinceEpoch() - qint64{offsetS} * 1000;
}

}  // namespace

std::optional<qint64> parseTimeArgument(const QString& textIn, qint64 nowMs) {
  const QString text = textIn.trimmed();
  if (text == QLatin1String("now")) return nowMs;
  // At most nine digits: a billion days back stays within 64 bits.
  static const QRegularExpression kRelative(QStringLiteral("^-(\\d{1,9})([smhd])$"));
  if (const auto m = kRelative.match(text); m.hasMatch()) return relative(m, nowMs);
  static const QRegularExpression kIso(
      QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})"
                     "(?:[T ](\\d{2}):(\\d{2})(?::(\\d{2})(?:[.,](\\d{1,9}))?)?"
                     "(Z|[+-]\\d{2}(?::?(\\d{2}))?)?)?$"));
  if (const auto m = kIso.match(text); m.hasMatch()) return iso(m);
  return std::nullopt;
}

QString timeForms() {
  return QStringLiteral(
      "a date and time (2026-03-01, 2026-03-01T09:15, 2026-03-01T09:15:02Z, "
      "2026-03-01T09:15+01:00; local time without a zone), a time before now (-90s, -30m, -2h, "
      "-1d) or now");
}

}  // namespace sonarello::cli
