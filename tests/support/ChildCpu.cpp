/*
 * Measures the processor time of commands started inside one node of a NetnsFixture. startIn turns
 * the argument list into C strings, switches the calling thread into the node's namespace for the
 * length of the fork, and starts the command with its standard streams on /dev/null; a child whose
 * exec fails exits with 127. concurrentCpuSeconds starts every command before it waits for any,
 * then reads each one's own usage from wait4. childCpuSeconds runs one command and takes the
 * difference of the caller's children totals around it, after making the caller a subreaper and
 * reaping everything that ends up parented to it.
 */
#include "ChildCpu.h"

#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "NetnsFixture.h"

namespace {

// Microseconds become a fraction, so {2, 500000} gives 2.5 seconds.
double secondsOf(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

// Starts `argv` in the node's namespace, its output thrown away; -1 when
// it cannot.
pid_t startIn(const NetnsFixture& fx, const QString& node, const QStringList& argv) {
  // The byte arrays in args own the text that ptrs points into, so both vectors must stay alive
  // until execvp has run in the child.
  std::vector<QByteArray> args;
  for (const QString& a : argv) args.push_back(a.toLocal8Bit());
  std::vector<char*> ptrs;
  for (QByteArray& a : args) ptrs.push_back(a.data());
  // execvp needs the list to end with a null pointer.
  ptrs.push_back(nullptr);
  // This thread in the node's namespace while it forks: the child starts
  // there.
  NetnsFixture::Enter inside(fx, node);
  if (!inside.ok()) return -1;
  // The child inherits the thread's namespace; when `inside` goes out of scope only the parent's
  // thread returns to its own namespace. A failed fork also returns -1, which callers treat as not
  // started.
  const pid_t pid = fork();
  if (pid == 0) {
    // Standard input, output and error all point at /dev/null, so the command neither reads the
    // test's input nor writes into its log.
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    execvp(ptrs[0], ptrs.data());
    // 127 is the marker callers read as did not run; a command that itself exits with 127 is
    // reported the same way.
    _exit(127);
  }
  return pid;
}

}  // namespace

std::vector<double> concurrentCpuSeconds(const NetnsFixture& fx, const QString& node,
                                         const std::vector<QStringList>& commands) {
  std::vector<pid_t> pids;
  // Every command is started before the first wait, so they all run side by side; one that could
  // not start has pid -1 and is skipped below with -1 as its result.
  for (const QStringList& argv : commands) pids.push_back(startIn(fx, node, argv));
  std::vector<double> seconds;
  for (const pid_t pid : pids) {
    int status = 0;
    rusage own{};
    // Retries only when a signal interrupts the wait; wait4 fills `own` with the usage of that
    // child alone.
    while (pid > 0 && wait4(pid, &status, 0, &own) < 0 && errno == EINTR) {
    }
    const bool ran = pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) != 127;
    seconds.push_back(ran ? secondsOf(own.ru_utime) + secondsOf(own.ru_stime) : -1);
  }
  return seconds;
}

double childCpuSeconds(const NetnsFixture& fx, const QString& node, const QStringList& argv,
                       double* own) {
  // Orphaned descendants of the command are reparented to this process instead of to init, so they
  // can be reaped here and their time reaches the children totals.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  rusage before{};
  // Taken before the start, so the difference below counts only what this command and its helpers
  // cost.
  getrusage(RUSAGE_CHILDREN, &before);
  const pid_t pid = startIn(fx, node, argv);
  if (pid < 0) return -1;
  int status = 0;
  rusage alone{};
  while (wait4(pid, &status, 0, &alone) < 0 && errno == EINTR) {
  }
  // Helpers the program left behind, reparented here: wait for them too.
  while (waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
  }
  rusage after{};
  // Read after every reaping, since the children totals include a process only once it has been
  // waited for.
  getrusage(RUSAGE_CHILDREN, &after);
  const auto seconds = secondsOf;
  // Checked after the reaping so that a failed run still leaves no children behind. Example: user
  // 0.30 s and system 0.10 s more than before gives 0.40.
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 127) return -1;
  if (own) *own = seconds(alone.ru_utime) + seconds(alone.ru_stime);
  return seconds(after.ru_utime) - seconds(before.ru_utime) + seconds(after.ru_stime) -
         seconds(before.ru_stime);
}
