#pragma once

// A TCP port on 127.0.0.1 for tests of TCP probes: listening (the kernel
// completes the handshakes; nothing accepts unless the test does) or only
// bound (a port nobody takes: connections to it are refused). Header only,
// so that tests which must not link the window's test support can use it.
//
// serve() makes it an ordinary small server instead: it accepts one
// connection at a time and spends a while on each before the next, and
// its queue is as short as the backlog it was made with (an HTTP server
// of a scripting language's library listens with 5).

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QtGlobal>
#include <cerrno>
#include <chrono>
#include <thread>

class LoopbackPort {
 public:
  // Room for many handshakes at once by default: nothing may be refused
  // for a full queue.
  explicit LoopbackPort(bool listening = true, int backlog = 1024)
      : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), size) != 0 ||
        (listening && ::listen(fd_, backlog) != 0) ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size) != 0)
      return;
    port_ = ntohs(a.sin_port);
  }
  ~LoopbackPort() {
    if (serving_.joinable()) {
      ::shutdown(fd_, SHUT_RDWR);  // ends the blocked accept()
      serving_.join();
    }
    if (fd_ >= 0) ::close(fd_);
  }
  LoopbackPort(const LoopbackPort&) = delete;
  LoopbackPort& operator=(const LoopbackPort&) = delete;

  int fd() const { return fd_; }
  quint16 port() const { return port_; }  // 0: it could not be had

  // Accepts connections one by one, each held for `perConnection` before
  // it is closed and the next one is taken.
  void serve(std::chrono::milliseconds perConnection) {
    serving_ = std::thread([fd = fd_, perConnection] {
      for (;;) {
        const int c = ::accept(fd, nullptr, nullptr);
        if (c < 0 && errno != EINTR && errno != ECONNABORTED) return;  // shut down
        if (c < 0) continue;
        std::this_thread::sleep_for(perConnection);
        ::close(c);
      }
    });
  }

 private:
  int fd_;
  quint16 port_ = 0;
  std::thread serving_;
};
