#pragma once

// One fuzz input through the reply parsers. Shared by the libFuzzer target
// and the test that replays the seed corpus under the normal build.
//
// Input: a mode byte (bit 0: IPv6; bit 1: an IPv4 header comes first, as on
// IPv4 raw sockets; bit 2: 32 bytes of IPv6 source and destination follow,
// for the checksum; bits 3-7: an RFC 4884 extension offset, in 8-byte
// units, for the error-queue parser), then the packet as a socket would
// deliver it.

#include <cstdint>
#include <cstdlib>
#include <span>

#include "probe/icmp/IcmpPacket.h"

inline void fuzzIcmpReply(const uint8_t* data, size_t size) {
  if (size < 1) return;
  const uint8_t mode = data[0];
  ++data;
  --size;
  const net::Family family = (mode & 1) ? net::Family::V6 : net::Family::V4;
  const icmp::Framing framing =
      (mode & 2) ? icmp::Framing::WithIpv4Header : icmp::Framing::IcmpOnly;
  net::IpAddress source, destination;
  bool addresses = false;
  if ((mode & 4) && size >= 32) {
    source = net::IpAddress::fromBytes(net::Family::V6, data);
    destination = net::IpAddress::fromBytes(net::Family::V6, data + 16);
    data += 32;
    size -= 32;
    addresses = true;
  }
  const std::span<const uint8_t> packet(data, size);
  const icmp::ParseResult r = icmp::parse(family, framing, packet, addresses ? &source : nullptr,
                                          addresses ? &destination : nullptr);
  if (r.ok()) {
    const icmp::Message& m = r.message;
    // What the parser points at must lie inside the input.
    if (m.dataOffset > size || m.dataLength > size - m.dataOffset) std::abort();
    (void)icmp::matchesEchoData(packet.subspan(m.dataOffset, m.dataLength), 0x0123456789abcdefULL,
                                0);
    (void)icmp::describe(family, m.type, m.code);
    if (m.hasQuotedDestination) (void)m.quotedDestination.toString();
    if (m.hasIpHeader) (void)m.source.toString();
  }
  icmp::Message quoted;
  if (icmp::parseQuotedEcho(family, packet, quoted) &&
      quoted.dataOffset + quoted.dataLength != size)
    std::abort();
  // As a datagram socket's error queue with an RFC 4884 offset the kernel
  // measured: the quote ends there.
  const size_t offset = (mode >> 3) * 8;
  if (icmp::parseQuotedEcho(family, packet, quoted, offset) &&
      quoted.dataOffset + quoted.dataLength > size)
    std::abort();
  icmp::MplsStack labels;
  (void)icmp::parseExtensions(packet, labels);
  if (labels.count > icmp::MplsStack::kCapacity) std::abort();
}
