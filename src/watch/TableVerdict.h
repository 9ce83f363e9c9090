#pragma once

#include <vector>

#include "watch/WatchTable.h"
#include "watch/WatchVerdict.h"

// A table's rows as the verdict takes them, and the verdict of a table as
// it stands: one code for the live watch and for a recorded period played
// back through a table of its own.
namespace sonarello::watch {

// Every row, labelled by its main node; a row whose latest answer was a
// refusal carries it, with the refusing node.
std::vector<VerdictHop> verdictInput(const WatchTable& table);
WatchVerdict tableVerdict(const WatchTable& table);

}  // namespace sonarello::watch
