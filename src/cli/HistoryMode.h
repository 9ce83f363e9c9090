#pragma once

#include <QString>
#include <QtGlobal>

#include "cli/CommandLine.h"

class QIODevice;

// The history mode: `--history` lists the recorded route watches, and
// `--history ID` prints one's hop table and verdict over a period through
// the report's writers, as a watch's report prints them. It only reads:
// the history file is never created, moved or written (HistoryDatabase::
// openToRead). Errors go to err as "sonarello: MESSAGE" lines.
//
// Returns the exit status: 0 listed, or the target answered in the period;
// 1 it did not; 2 an error (no history file, an unknown recording, a time
// that is none, a period that ends before it starts).
namespace sonarello::cli {

int runHistory(const CommandLine& commandLine, const QString& historyPath, qint64 nowMs,
               QIODevice& out, QIODevice& err);

}  // namespace sonarello::cli
