/*
 * Passes the command-line arguments and the system echo engine's factory to runProgram and returns
 * its exit status.
 */
#include "echo/SystemEchoEngine.h"
#include "program/Program.h"

int main(int argc, char* argv[]) {
  return sonarello::runProgram(argc, argv, createSystemEchoEngine);
}
