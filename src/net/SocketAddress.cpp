/*
 * Converts IpAddress values to and from sockaddr_in / sockaddr_in6 held in a sockaddr_storage.
 * Address bytes are copied as they are, in network order, and ports go through htons/ntohs. Before
 * copying anything out, reading checks the family and that the length covers the whole structure,
 * so a short or foreign address gives false or port 0.
 */
#include "net/SocketAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace net {

SocketAddress socketAddress(const IpAddress& address, uint16_t port, uint32_t scopeId) {
  SocketAddress out;
  if (address.family == Family::V4) {
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(port);
    std::memcpy(&sin.sin_addr, address.bytes.data(), 4);
    // The storage was zeroed by its initializer, so the bytes past sizeof sin stay zero; length
    // tells the system how many bytes to read.
    std::memcpy(&out.storage, &sin, sizeof sin);
    out.length = sizeof sin;
  } else {
    sockaddr_in6 sin6{};
    sin6.sin6_family = AF_INET6;
    sin6.sin6_port = htons(port);
    std::memcpy(&sin6.sin6_addr, address.bytes.data(), 16);
    // Only the IPv6 form carries a scope; for an IPv4 address scopeId is ignored.
    sin6.sin6_scope_id = scopeId;
    std::memcpy(&out.storage, &sin6, sizeof sin6);
    out.length = sizeof sin6;
  }
  return out;
}

SocketAddress anyAddress(Family family, uint16_t port) {
  IpAddress any;
  any.family = family;
  return socketAddress(any, port);
}

bool addressOf(const sockaddr* sa, socklen_t length, IpAddress& out) {
  if (!sa || length < socklen_t{sizeof(sa_family_t)}) return false;
  if (sa->sa_family == AF_INET && length >= socklen_t{sizeof(sockaddr_in)}) {
    sockaddr_in sin;
    // Copied into a local struct rather than cast, so the read assumes nothing about the alignment
    // of sa.
    std::memcpy(&sin, sa, sizeof sin);
    out = IpAddress::fromBytes(Family::V4, reinterpret_cast<const uint8_t*>(&sin.sin_addr));
    return true;
  }
  if (sa->sa_family == AF_INET6 && length >= socklen_t{sizeof(sockaddr_in6)}) {
    sockaddr_in6 sin6;
    std::memcpy(&sin6, sa, sizeof sin6);
    out = IpAddress::fromBytes(Family::V6, sin6.sin6_addr.s6_addr);
    return true;
  }
  return false;
}

uint16_t portOf(const sockaddr* sa, socklen_t length) {
  if (!sa || length < socklen_t{sizeof(sa_family_t)}) return 0;
  if (sa->sa_family == AF_INET && length >= socklen_t{sizeof(sockaddr_in)}) {
    sockaddr_in sin;
    std::memcpy(&sin, sa, sizeof sin);
    return ntohs(sin.sin_port);
  }
  if (sa->sa_family == AF_INET6 && length >= socklen_t{sizeof(sockaddr_in6)}) {
    sockaddr_in6 sin6;
    std::memcpy(&sin6, sa, sizeof sin6);
    return ntohs(sin6.sin6_port);
  }
  return 0;
}

}  // namespace net
