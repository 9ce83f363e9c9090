#pragma once

// The processor time a command costs, measured the same way for any
// program: user + system seconds the kernel accounts to the child and to
// every process it starts (getrusage of the children, the caller being
// their subreaper, so a helper the program leaves behind counts too).
// For the benchmarks; the command runs inside a lab node's namespace.

#include <QStringList>

#include <vector>

class NetnsFixture;

// -1 when it did not run. `own`: what wait4() says of the process alone
// (with only the children it waited for itself, as a shell's `time`
// counts).
double childCpuSeconds(const NetnsFixture& fx, const QString& node, const QStringList& argv,
                       double* own = nullptr);

// Runs the commands at once, side by side (each process sees the same
// machine at the same moments: a busy spell costs them alike), and returns
// each one's own time as wait4() reports it; -1 for one that did not run.
std::vector<double> concurrentCpuSeconds(const NetnsFixture& fx, const QString& node,
                                         const std::vector<QStringList>& commands);
