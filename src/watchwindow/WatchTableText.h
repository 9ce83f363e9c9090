#pragma once

#include <QString>

// The route watch table as tab-separated text, for a spreadsheet or a
// ticket: a header row, then one line per hop, then a blank line and the
// run's lines (target, start, duration, cycles, verdict: a label and its
// value), "\n" after every line. Every figure is a plain number: the node's
// name and address are cells of their own, as are the further nodes and
// the own-loss mark, so a spreadsheet can sort and sum the columns.
namespace sonarello::watchwindow {

struct WatchSnapshot;

QString tableText(const WatchSnapshot& snapshot);

}  // namespace sonarello::watchwindow
