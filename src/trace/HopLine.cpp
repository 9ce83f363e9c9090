/*
 * Builds the fixed-width pieces of one trace output line, each padded with spaces to its column
 * and never cut short.
 */
#include "trace/HopLine.h"

#include "common/Numbers.h"

namespace sonarello::trace {

namespace {
QString padLeft(const QString& text, int width) {
  return text.size() >= width ? text : QString(width - text.size(), QLatin1Char(' ')) + text;
}
QString padRight(const QString& text, int width) {
  return text.size() >= width ? text : text + QString(width - text.size(), QLatin1Char(' '));
}
}  // namespace

QString hopColumn(qint32 hop) { return padRight(plainDecimal(hop), 4); }

// latencyField(12) gives "  12" then "ms ", so "  12ms ". latencyField(12345) keeps all five
// digits, so "12345ms ".
QString latencyField(qint32 ms) { return padLeft(plainDecimal(ms), 4) + QStringLiteral("ms "); }

QString nodePart(const QString& node) { return QStringLiteral("- ") + node + kCrLf; }

}  // namespace sonarello::trace
