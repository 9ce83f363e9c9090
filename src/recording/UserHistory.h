#pragma once

#include <memory>

#include "history/HistoryWriter.h"

// The writer of the user's own history (the file in the data folder), as
// every recorder of it opens it: with the retention the user chose, read
// anew at each retention pass (our own settings file beside the classic
// one), so a watch that records for days follows a change made meanwhile
// in the History window or another process.
namespace sonarello::recording {

std::unique_ptr<history::HistoryWriter> userHistoryWriter();

}  // namespace sonarello::recording
