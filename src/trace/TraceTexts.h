#pragma once

#include <QString>

// The lines around a trace's hop lines, built from plain values: the
// window's trace controller and the report mode both write them, so a
// report shows what the pane would. (The hop lines' pieces are in
// HopLine.h.)
//
//   Running Trace on host [10.0.0.1]
//
//   Hop        Latency       - Node
//   ...
//   Trace complete.
namespace sonarello::trace {

inline const QString kCompleteLine = QStringLiteral("Trace complete.\r\n");
inline const QString kStoppedLine = QStringLiteral("Trace stopped by User.\r\n");
inline const QString kNoHostMessage = QStringLiteral("Please select a Host to Trace first.");

// "Running Trace on host [address]", or "Running Trace on host" when
// withAddress is false (the target was typed as its own address). No line
// break.
QString headerLine(const QString& host, const QString& address, bool withAddress);

}  // namespace sonarello::trace
