/*
 * Turns a visible span into labelled tick positions on the local clock. tickStepMs picks a step
 * from the span, the plot width and a label width, and roundDurationMs rounds it up to a ladder of
 * round durations. timeTicks then walks each local day of the span from its own midnight in that
 * step, and clockText and dateText write the labels.
 */
#include "timeline/TimeAxis.h"

#include <QDateTime>
#include <QLocale>
#include <algorithm>

namespace sonarello::timeline {

namespace {

constexpr qint64 kSecond = 1000;
constexpr qint64 kMinute = 60 * kSecond;
constexpr qint64 kHour = 60 * kMinute;
constexpr qint64 kDay = 24 * kHour;

// Every step below a day divides a day, so the clock's round times line up
// from each midnight.
constexpr qint64 kLadder[] = {kSecond,      2 * kSecond,  5 * kSecond, 10 * kSecond, 15 * kSecond,
                              30 * kSecond, kMinute,      2 * kMinute, 5 * kMinute,  10 * kMinute,
                              15 * kMinute, 30 * kMinute, kHour,       2 * kHour,    3 * kHour,
                              6 * kHour,    12 * kHour,   kDay,        2 * kDay,     7 * kDay};

QDateTime local(qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms).toLocalTime(); }

qint64 midnightMs(QDate date) { return QDateTime(date, QTime(0, 0)).toMSecsSinceEpoch(); }

QString dateText(QDate date) { return QLocale::c().toString(date, QStringLiteral("d MMM")); }

}  // namespace

qint64 roundDurationMs(qint64 ms) {
  for (const qint64 step : kLadder)
    if (step >= ms) return step;
  // Past the ladder, rounds up to whole weeks: 10 days becomes 14 days.
  return (ms + 7 * kDay - 1) / (7 * kDay) * (7 * kDay);
}

qint64 tickStepMs(qint64 spanMs, int widthPx, int labelPx) {
  if (spanMs <= 0 || widthPx <= 0) return kHour;
  // Room for the label and as much again between labels.
  const double minMs = double(spanMs) * double(2 * std::max(1, labelPx)) / double(widthPx);
  return roundDurationMs(std::max<qint64>(kSecond, qint64(minMs)));
}

std::vector<TimeTick> timeTicks(qint64 fromMs, qint64 toMs, qint64 stepMs) {
  std::vector<TimeTick> ticks;
  if (toMs < fromMs || stepMs <= 0) return ticks;
  const bool dates = crossesDays(fromMs, toMs);
  const QDate last = local(toMs).date();
  for (QDate day = local(fromMs).date(); day <= last; day = day.addDays(1)) {
    const qint64 midnight = midnightMs(day);
    if (stepMs >= kDay) {
      // Day steps keep only days whose Julian day number is a multiple of the step in days, so the
      // chosen days stay put as the view moves.
      if (day.toJulianDay() % (stepMs / kDay) != 0) continue;
      if (midnight >= fromMs && midnight <= toMs) ticks.push_back({midnight, dateText(day)});
      continue;
    }
    const qint64 next = midnightMs(day.addDays(1));
    // Restarting from each day's own midnight keeps ticks on round clock times, even on a day that
    // is not 24 h long.
    for (qint64 t = midnight; t < next && t <= toMs; t += stepMs) {
      if (t < fromMs) continue;
      const bool atMidnight = t == midnight;
      ticks.push_back(
          {t, atMidnight && dates ? dateText(day) : clockText(t, false, stepMs < kMinute)});
    }
  }
  return ticks;
}

bool crossesDays(qint64 fromMs, qint64 toMs) {
  // Testing toMs - 1 makes the end exclusive: a span from 22:00 up to the next midnight stays
  // within one day.
  return toMs > fromMs && local(fromMs).date() != local(toMs - 1).date();
}

QString clockText(qint64 ms, bool withDate, bool withSeconds) {
  const QDateTime t = local(ms);
  const QString clock =
      t.toString(withSeconds ? QStringLiteral("HH:mm:ss") : QStringLiteral("HH:mm"));
  return withDate ? dateText(t.date()) + QLatin1Char(' ') + clock : clock;
}

}  // namespace sonarello::timeline
