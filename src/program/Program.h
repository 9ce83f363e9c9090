#pragma once

#include "echo/EchoEngine.h"

namespace sonarello {

// The whole program behind main(): reads the command line, makes the
// application object the mode needs (a QApplication for the window, a
// QCoreApplication for a report, --help and --version, so those run
// without a display) and runs the mode. Returns the exit status; a
// mistake on the command line is reported on standard error with 2.
int runProgram(int argc, char** argv, const EchoEngineFactory& engines);

}  // namespace sonarello
