#pragma once

#include <QString>
#include <QtGlobal>
#include <vector>

// The timeline's clock: where the labelled ticks of a span go, on the
// local clock, and how times are written. Widget-free.
namespace sonarello::timeline {

struct TimeTick {
  qint64 ms = 0;  // UTC ms since the epoch
  QString text;   // "14:30"; at midnight, when the span crosses days, "15 May"
};

// The smallest duration of a round ladder (1 s, 2 s, 5 s, ... 1 min, 2 min,
// ... 1 h, 2 h, 3 h, 6 h, 12 h, 1 d, 2 d, 7 d, then weeks) at least `ms`.
qint64 roundDurationMs(qint64 ms);

// The step between ticks: the smallest clock step (1 min and up) at which
// labels `labelPx` wide keep clear of each other when the span is
// `widthPx` wide.
qint64 tickStepMs(qint64 spanMs, int widthPx, int labelPx);

// The ticks in [fromMs, toMs] at local-clock multiples of `stepMs` (a day
// always begins with a tick; steps of days fall on local midnights).
std::vector<TimeTick> timeTicks(qint64 fromMs, qint64 toMs, qint64 stepMs);

// Whether [fromMs, toMs) spans more than one local day.
bool crossesDays(qint64 fromMs, qint64 toMs);

// A time on the local clock: "14:30", with seconds "14:30:05", with the
// date "15 May 14:30".
QString clockText(qint64 ms, bool withDate, bool withSeconds);

}  // namespace sonarello::timeline
