#pragma once

// A TCP port on 127.0.0.1 for tests of TCP probes: listening (the kernel
// completes the handshakes; nothing accepts unless the test does) or only
// bound (a port nobody takes: connections to it are refused). Header only,
// so that tests which must not link the window's test support can use it.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QtGlobal>

class LoopbackPort {
 public:
  explicit LoopbackPort(bool listening = true)
      : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    // Room for many handshakes at once: nothing may be refused for a full
    // queue.
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), size) != 0 ||
        (listening && ::listen(fd_, 1024) != 0) ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size) != 0)
      return;
    port_ = ntohs(a.sin_port);
  }
  ~LoopbackPort() {
    if (fd_ >= 0) ::close(fd_);
  }
  LoopbackPort(const LoopbackPort&) = delete;
  LoopbackPort& operator=(const LoopbackPort&) = delete;

  int fd() const { return fd_; }
  quint16 port() const { return port_; }  // 0: it could not be had

 private:
  int fd_;
  quint16 port_ = 0;
};
