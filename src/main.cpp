#include "cli/Program.h"
#include "echo/SystemEchoEngine.h"

int main(int argc, char* argv[]) {
  return sonarello::cli::runProgram(argc, argv, createSystemEchoEngine);
}
