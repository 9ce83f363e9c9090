#pragma once

#include <QString>

#include "cli/CommandLine.h"
#include "echo/EchoEngine.h"

class QIODevice;

namespace sonarello::cli {

// Runs a report as the command line asks: the settings file's values as
// defaults (read, never written; the host history is not touched), the
// command line's options over them, engines from the factory (one for a
// ping run, two for a trace; a route watch drives the probing core itself),
// and the format's writer on out. Errors go to
// err as "sonarello: MESSAGE" lines. SIGINT and SIGTERM end the run with
// its summary. Needs a QCoreApplication (no window, no display).
//
// Returns the exit status: 0 the target answered at least once, 1 it never
// did, 2 an error (the host is empty, unknown or cannot be resolved, ICMP
// may not be sent (the message says how to allow it), a setting is out of
// the engine's range).
int runReport(const CommandLine& commandLine, const EchoEngineFactory& engines,
              const QString& settingsPath, QIODevice& out, QIODevice& err);

}  // namespace sonarello::cli
