/*
 * Counts the holders of one process-wide stamping socket under one mutex: a constructor opens the
 * socket whenever none is open, the last destructor closes it, and asked() reports whether it is
 * open. A failed open is retried by the next constructor.
 */
#include "net/ArrivalStamps.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>

namespace net {

namespace {

struct Shared {
  std::mutex mutex;
  int holders = 0;
  int fd = -1;
};

Shared& shared() {
  static Shared s;
  return s;
}

// Any socket of an IP family that asks for stamps switches stamping on;
// UDP needs no privilege.
int openStampingSocket() {
  // Tries IPv4, then IPv6, so a host lacking one family still gets a socket; -1 only when neither
  // family gives a socket that takes SO_TIMESTAMPNS.
  for (const int domain : {AF_INET, AF_INET6}) {
    const int fd = socket(domain, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0) continue;
    const int on = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) == 0) return fd;
    close(fd);
  }
  return -1;
}

}  // namespace

ArrivalStamps::ArrivalStamps() {
  Shared& s = shared();
  const std::lock_guard<std::mutex> lock(s.mutex);
  ++s.holders;
  if (s.fd < 0) s.fd = openStampingSocket();
}

ArrivalStamps::~ArrivalStamps() {
  Shared& s = shared();
  const std::lock_guard<std::mutex> lock(s.mutex);
  if (--s.holders == 0 && s.fd >= 0) {
    close(s.fd);
    s.fd = -1;
  }
}

bool ArrivalStamps::asked() {
  Shared& s = shared();
  const std::lock_guard<std::mutex> lock(s.mutex);
  return s.fd >= 0;
}

}  // namespace net
