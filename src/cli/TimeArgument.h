#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

// A time as the command line takes it (--from, --to), to ms since 1970 UTC:
//
//   ISO 8601     2026-03-01                  midnight, local time
//                2026-03-01T09:15            local time ("T" or one space)
//                2026-03-01T09:15:02.125     seconds and their fraction
//                2026-03-01T09:15Z           UTC; or +01:00, +0100, +01, -05:30
//   before now   -90s  -30m  -2h  -1d        seconds, minutes, hours, days
//   now
//
// Pure: now and the local time zone (the process's) are all it reads.
// None when the text is none of these, or names no time (2026-02-30, a
// local time that a clock change skips).
namespace sonarello::cli {

std::optional<qint64> parseTimeArgument(const QString& text, qint64 nowMs);

// What the forms are, for the messages of a wrong one.
QString timeForms();

}  // namespace sonarello::cli
