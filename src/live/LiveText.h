#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include "echo/EchoEngine.h"
#include "live/LiveHop.h"
#include "live/LiveStats.h"

namespace sonarello {

class LiveModel;

// The live strip's texts: its figures, tooltips and accessible
// description. Round trips are written to a tenth of a per cent of the
// value or better: "0.23 ms", "1.50 ms", "23.4 ms", "123 ms" (two decimals
// below 10 ms, one below 100 ms, whole milliseconds above). The window's
// pane, log and report keep their whole milliseconds; these texts are the
// strip's alone.
namespace live {

// "0.23 ms"; "<0.01 ms" for a reply faster than 5 us.
QString roundTrip(qint64 ns);
QString roundTrip(double ns);
// Shorter forms of roundTrip(ns) for a narrow cell: "12.34", then "12".
QStringList shorterRoundTrips(qint64 ns);
// The graph's scale, a 1-2-5 step: "0.05 ms", "0.2 ms", "1 ms", "500 ms".
QString scale(qint64 ns);
// "6.7 %", "0 %", "100 %".
QString lossPercent(double percent);

// Why a request was lost, from its outcome: "destination host unreachable,
// reported by 10.200.3.2"; empty when no answer came in time.
QString lossCause(const EchoOutcome& loss);
// The strip's line about a lost request: "lost: destination host
// unreachable, reported by 10.200.3.2 (#7)", "lost: timed out (#7)".
QString lossLine(const LiveStats::Point& loss);
// The strip's line about a reply from another address than the target's:
// "reply from another address: 10.77.3.9 (#7)".
QString strangerLine(const LiveStats::Point& reply);
// The line under a ping run's graph: the run's failure ("failed: Unknown
// host nosuch.invalid."), else the newer of its last loss and its last
// reply from another address, else nothing.
QString belowGraphLine(const LiveModel& model);
// The line under the graph, then shorter forms of it, longest first.
QStringList belowGraphForms(const LiveModel& model);

// Label and value pairs for the strip's figure columns. A ping run:
// last, min, avg, max, jitter, loss, sent. A trace: hops ("6 of 9
// answered"), rise ("+23.4 ms into hop 5") and its node, and the target's
// (or the last answering hop's) average.
struct Figure {
  QString label;
  QString value;
  // Shorter forms of value, longest first, for a cell too narrow for it
  // (the tooltip and the description keep the whole value).
  QStringList shorter;
  // value, then the shorter forms.
  QStringList forms() const { return QStringList{value} + shorter; }
};
QList<Figure> pingFigures(const LiveStats& stats);
QList<Figure> traceFigures(const LiveModel& model);

// Tooltips.
QString requestTip(const LiveStats::Point& point);
// What a figure's label measures; empty for a label without one.
QString figureTip(const QString& label);
// A figure's tooltip: its whole value, then what it measures.
QString figureTip(const Figure& figure);
QString hopTip(const LiveHop& hop);

// The strip's whole content as text, for the accessible description.
QString description(const LiveModel& model);

}  // namespace live
}  // namespace sonarello
