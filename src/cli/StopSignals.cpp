/*
 * Carries SIGINT and SIGTERM onto the event loop: the handler writes the signal's number as one
 * byte to a non-blocking pipe, and a read notifier on the other end emits stopRequested once for
 * each byte it drains. The handler finds the pipe only through the atomic write end, which the
 * destructor sets to -1 before it closes the pipe.
 */
#include "cli/StopSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>

namespace sonarello::cli {

namespace {

std::atomic<int> writeEnd{-1};

void onSignal(int signalNumber) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(signalNumber);
  const int fd = writeEnd.load();
  // A full pipe already holds a stop on its way: nothing more to do.
  if (fd >= 0 && ::write(fd, &byte, 1) < 0) {
  }
  errno = saved;
}

}  // namespace

StopSignals::StopSignals(QObject* parent) : QObject(parent) {
  if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) return;
  writeEnd.store(pipe_[1]);
  notifier_ = new QSocketNotifier(pipe_[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &StopSignals::onReadable);

  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  // SA_RESTART lets system calls that the signal interrupts resume instead of failing with EINTR.
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  ok_ = sigaction(SIGINT, &action, &previousInt_) == 0 &&
        sigaction(SIGTERM, &action, &previousTerm_) == 0;
}

StopSignals::~StopSignals() {
  if (pipe_[1] >= 0) {
    sigaction(SIGINT, &previousInt_, nullptr);
    sigaction(SIGTERM, &previousTerm_, nullptr);
    writeEnd.store(-1);
    delete notifier_;
    ::close(pipe_[0]);
    ::close(pipe_[1]);
  }
}

void StopSignals::onReadable() {
  unsigned char byte = 0;
  while (::read(pipe_[0], &byte, 1) == 1) Q_EMIT stopRequested(byte);
}

}  // namespace sonarello::cli
