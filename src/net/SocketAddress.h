#pragma once

// Between our addresses and the system's socket addresses, both ways. The
// one place that fills a sockaddr_in / sockaddr_in6 from an address, and
// reads one back.

#include <sys/socket.h>

#include <cstdint>

#include "net/Address.h"

namespace net {

struct SocketAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;

  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
  sockaddr* get() { return reinterpret_cast<sockaddr*>(&storage); }
};

// `address` and `port` (host order) as a socket address; an IPv6 one
// carries `scopeId` (the interface of a link-local address).
SocketAddress socketAddress(const IpAddress& address, uint16_t port = 0, uint32_t scopeId = 0);
// The wildcard address of `family` with `port`: for bind().
SocketAddress anyAddress(Family family, uint16_t port = 0);

// The address of a socket address of `length` bytes; false for another
// family or a length too short for its family.
bool addressOf(const sockaddr* sa, socklen_t length, IpAddress& out);
// Its port in host order; 0 for another family.
uint16_t portOf(const sockaddr* sa, socklen_t length);

}  // namespace net
