/*
 * Builds the header line that opens a trace; the bracketed address follows the host only when
 * withAddress is set.
 */
#include "trace/TraceTexts.h"

namespace sonarello::trace {

QString headerLine(const QString& host, const QString& address, bool withAddress) {
  QString line = QStringLiteral("Running Trace on ") + host;
  if (withAddress) line += QStringLiteral(" [") + address + QStringLiteral("]");
  return line;
}

}  // namespace sonarello::trace
