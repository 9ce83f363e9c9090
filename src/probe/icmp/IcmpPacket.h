#pragma once

// Building and parsing ICMP echo traffic, IPv4 and IPv6, as pure functions
// over byte spans. Nothing here touches a socket, a clock or Qt, so the
// parser can be table-tested and fuzzed on its own.
//
// The ICMP / ICMPv6 header of every message handled here is 8 bytes:
//
//   0        7 8       15 16                31
//  +----------+----------+-------------------+
//  |   type   |   code   |     checksum      |
//  +----------+----------+-------------------+
//  |     identifier      |     sequence      |   echo request / reply
//  |       unused        |  next-hop MTU     |   unreachable (IPv4)
//  |               MTU                       |   packet too big (IPv6)
//  +---------------------+-------------------+
//  |  echo data, or the quoted original packet (errors) ...
//
// All multi-byte fields are big-endian on the wire.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "net/Address.h"

namespace icmp {

using net::Family;
using net::IpAddress;

// Message types this module knows by name.
namespace v4 {
constexpr uint8_t kEchoReply = 0;
constexpr uint8_t kDestUnreachable = 3;
constexpr uint8_t kSourceQuench = 4;
constexpr uint8_t kRedirect = 5;
constexpr uint8_t kEchoRequest = 8;
constexpr uint8_t kTimeExceeded = 11;
constexpr uint8_t kParameterProblem = 12;
constexpr uint8_t kProtocol = 1;
}  // namespace v4
namespace v6 {
constexpr uint8_t kDestUnreachable = 1;
constexpr uint8_t kPacketTooBig = 2;
constexpr uint8_t kTimeExceeded = 3;
constexpr uint8_t kParameterProblem = 4;
constexpr uint8_t kEchoRequest = 128;
constexpr uint8_t kEchoReply = 129;
constexpr uint8_t kNextHeader = 58;
}  // namespace v6

constexpr size_t kHeaderSize = 8;
constexpr size_t kIpv4MinHeaderSize = 20;
constexpr size_t kIpv6HeaderSize = 40;
// Echo data that fits one IP datagram (no jumbograms): 65535 minus the IP
// header (IPv4 only; IPv6's payload length excludes it) and the ICMP header.
constexpr int kMaxDataV4 = 65535 - 20 - 8;
constexpr int kMaxDataV6 = 65535 - 8;
inline int maxData(Family f) { return f == Family::V4 ? kMaxDataV4 : kMaxDataV6; }

// RFC 1071 one's-complement sum, folded and complemented. `initial` lets a
// caller add a pseudo-header sum first.
uint16_t internetChecksum(std::span<const uint8_t> data, uint32_t initial = 0);
// The ICMPv6 checksum over the IPv6 pseudo-header and the message.
uint16_t icmpv6Checksum(const IpAddress& source, const IpAddress& destination,
                        std::span<const uint8_t> message);

// Fills echo data with our pattern: the 8-byte cookie (big-endian), then
// bytes counting up from 0x10. Short data holds a prefix of that.
void fillEchoData(std::span<uint8_t> data, uint64_t cookie);
// True when `data` is a prefix of the pattern fillEchoData() writes for
// `cookie`, at least `minLength` bytes long.
bool matchesEchoData(std::span<const uint8_t> data, uint64_t cookie, size_t minLength);

// An echo request: the 8-byte header followed by `data`. IPv4 gets its
// checksum. IPv6 gets it only when both addresses are given (the kernel
// computes it for ICMPv6 sockets); otherwise the field is 0.
std::vector<uint8_t> buildEchoRequest(Family family, uint16_t identifier, uint16_t sequence,
                                      std::span<const uint8_t> data,
                                      const IpAddress* source = nullptr,
                                      const IpAddress* destination = nullptr);

enum class Framing : uint8_t {
  IcmpOnly,        // datagram sockets, IPv6 raw sockets
  WithIpv4Header,  // IPv4 raw sockets: the IP header comes first
};

enum class Kind : uint8_t {
  EchoReply,
  EchoRequest,
  TimeExceeded,
  Unreachable,
  PacketTooBig,
  ParameterProblem,
  SourceQuench,
  Redirect,
  Other,
};

// The kind of message a type number stands for.
Kind kindOf(Family family, uint8_t type);

enum class ParseError : uint8_t {
  None,
  Truncated,    // shorter than a header or a length field says
  BadIpHeader,  // wrong version, header length or total length
  NotIcmp,      // the outer IP header carries another protocol
  Fragment,     // an IPv4 fragment (the kernel reassembles before us)
  BadChecksum,
};

// One entry of an MPLS label stack a router reported with its error
// (RFC 4950): what the packet carried on that router's link.
struct MplsEntry {
  uint32_t label = 0;  // 20 bits
  uint8_t trafficClass = 0;
  bool bottom = false;
  uint8_t ttl = 0;
  bool operator==(const MplsEntry&) const = default;
};

// The label stack of one error; entries beyond the capacity are left out.
struct MplsStack {
  static constexpr size_t kCapacity = 8;
  uint8_t count = 0;
  std::array<MplsEntry, kCapacity> entries{};
  bool operator==(const MplsStack&) const = default;
};

// The extension structure that follows an error's original datagram
// (RFC 4884: version 2, a checksum, then objects of length, class and
// type). Returns false when it is not one; labels are taken from an MPLS
// label stack object (class 1, type 1) when there is one.
bool parseExtensions(std::span<const uint8_t> extension, MplsStack& labels);

struct Message {
  Kind kind = Kind::Other;
  uint8_t type = 0;
  uint8_t code = 0;
  // Echo reply / request: its own identifier and sequence. Errors: those
  // of the quoted echo request, valid when quoteIsEcho is true.
  uint16_t identifier = 0;
  uint16_t sequence = 0;
  bool quoteIsEcho = false;
  // Errors: destination of the quoted packet (valid when hasQuotedDestination).
  bool hasQuotedDestination = false;
  IpAddress quotedDestination;
  // The outer IPv4 header, when the framing includes it.
  bool hasIpHeader = false;
  IpAddress source;
  IpAddress destination;
  uint8_t ttl = 0;
  // Unreachable "fragmentation needed" (IPv4) and packet too big (IPv6).
  uint32_t mtu = 0;
  // Echo: the echo data. Errors: whatever data of the quoted echo request
  // the reporting node included (often only part of it). Offsets into the
  // parsed span.
  size_t dataOffset = 0;
  size_t dataLength = 0;
  // Whether the checksum was verified (always for IPv4; for IPv6 only when
  // both addresses were given to parse()).
  bool checksumVerified = false;
  // Errors with an RFC 4884 length: the MPLS labels of its extension.
  MplsStack mpls;
};

struct ParseResult {
  ParseError error = ParseError::None;
  Message message;
  bool ok() const { return error == ParseError::None; }
};

// Parses one message as a socket delivers it. Every read is bounds-checked;
// malformed input gives an error, never a crash. For IPv6 the checksum is
// verified when both addresses are given.
ParseResult parse(Family family, Framing framing, std::span<const uint8_t> packet,
                  const IpAddress* v6Source = nullptr, const IpAddress* v6Destination = nullptr);

// A datagram socket's error queue hands back the quoted echo message alone
// (header and whatever data was quoted, then anything the error carried
// after it), without IP header or checksum worth checking. Returns false
// unless it is an echo request of `family`. `extensionOffset` is where an
// RFC 4884 extension begins, as the kernel measured it from the length
// field (0: none): the quote ends there, padding included, and the
// extension's labels go to out.mpls.
bool parseQuotedEcho(Family family, std::span<const uint8_t> quoted, Message& out,
                     size_t extensionOffset = 0);

// Readable text for an ICMP error type/code, e.g. "Destination host
// unreachable". Unknown values give a generic text with the numbers.
std::string describe(Family family, uint8_t type, uint8_t code);

}  // namespace icmp
