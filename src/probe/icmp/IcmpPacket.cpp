/*
 * Builds ICMP and ICMPv6 echo requests and decodes what a socket reads: an optional IPv4 header,
 * the ICMP header, and for error messages the quoted original packet plus any RFC 4884 extension
 * carrying an MPLS label stack. parse() checks lengths, headers and checksums in turn, then
 * records identifier, sequence and the data's position for echo messages, or hands the quote to
 * parseQuoteV4 or parseQuoteV6 for errors; dataOffset always counts from the start of the span
 * passed to parse(). Echo data follows one pattern, the 8 cookie bytes then a counting run,
 * written by fillEchoData() and checked by matchesEchoData(). describe() turns a type and code
 * into text.
 */
#include "probe/icmp/IcmpPacket.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace icmp {

namespace {

uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
void putBe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

// Adds big-endian 16-bit words; an odd last byte counts as the high half of a word: {0x12, 0x34,
// 0x56} adds 0x1234 + 0x5600.
uint32_t sumWords(std::span<const uint8_t> data, uint32_t sum) {
  size_t i = 0;
  for (; i + 1 < data.size(); i += 2) sum += be16(data.data() + i);
  if (i < data.size()) sum += uint32_t{data[i]} << 8;
  return sum;
}

// Carries fold back into the low 16 bits until none remain, then the sum is complemented: 0x1FFFE
// folds to 0xFFFF and gives 0. A buffer that holds its correct checksum sums to 0xFFFF, which is
// why the callers test for a result of 0.
uint16_t fold(uint32_t sum) {
  while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

// Bytes 0 to 7 are the cookie, most significant byte first; from byte 8 on the value counts up
// from 0x10 (byte 9 is 0x11) and wraps through the uint8_t cast, byte 248 being 0x00.
uint8_t patternByte(size_t index, uint64_t cookie) {
  if (index < 8) return static_cast<uint8_t>(cookie >> (56 - 8 * index));
  return static_cast<uint8_t>(0x10 + (index - 8));
}

bool isErrorKind(Kind k) {
  // Source quench and redirect count as errors here so that their quote is parsed, but parse()
  // gives them no RFC 4884 length.
  return k == Kind::TimeExceeded || k == Kind::Unreachable || k == Kind::PacketTooBig ||
         k == Kind::ParameterProblem || k == Kind::SourceQuench || k == Kind::Redirect;
}

}  // namespace

// Any family other than V4 is decoded with the ICMPv6 type numbers.
Kind kindOf(Family f, uint8_t type) {
  if (f == Family::V4) {
    switch (type) {
      case v4::kEchoReply: return Kind::EchoReply;
      case v4::kEchoRequest: return Kind::EchoRequest;
      case v4::kTimeExceeded: return Kind::TimeExceeded;
      case v4::kDestUnreachable: return Kind::Unreachable;
      case v4::kParameterProblem: return Kind::ParameterProblem;
      case v4::kSourceQuench: return Kind::SourceQuench;
      case v4::kRedirect: return Kind::Redirect;
      default: return Kind::Other;
    }
  }
  switch (type) {
    case v6::kEchoReply: return Kind::EchoReply;
    case v6::kEchoRequest: return Kind::EchoRequest;
    case v6::kTimeExceeded: return Kind::TimeExceeded;
    case v6::kDestUnreachable: return Kind::Unreachable;
    case v6::kPacketTooBig: return Kind::PacketTooBig;
    case v6::kParameterProblem: return Kind::ParameterProblem;
    default: return Kind::Other;
  }
}

namespace {

// The quoted original IPv4 packet of an error: its destination and, when it
// was an echo request, its identifier, sequence and data.
void parseQuoteV4(std::span<const uint8_t> quote, size_t base, Message& m) {
  // The quoted destination is recorded as soon as the IP header is whole, even when the rest turns
  // out not to be an echo request.
  if (quote.size() < kIpv4MinHeaderSize || (quote[0] >> 4) != 4) return;
  const size_t ihl = size_t{quote[0] & 0x0fu} * 4;
  if (ihl < kIpv4MinHeaderSize || ihl > quote.size()) return;
  m.hasQuotedDestination = true;
  m.quotedDestination = IpAddress::fromBytes(Family::V4, quote.data() + 16);
  const uint16_t fragField = be16(quote.data() + 6);
  // Only the fragment offset (0x1fff) is tested, not the more-fragments flag: a first fragment
  // still starts with our ICMP header.
  if (quote[9] != v4::kProtocol || (fragField & 0x1fff) != 0) return;
  if (quote.size() < ihl + kHeaderSize || quote[ihl] != v4::kEchoRequest) return;
  m.quoteIsEcho = true;
  m.identifier = be16(quote.data() + ihl + 4);
  m.sequence = be16(quote.data() + ihl + 6);
  // Routers usually quote less than the original packet, so the data ends at whichever is shorter,
  // the quote or the quoted total length; ihl 20 with a 28-byte quote and total length 60 gives
  // end 28 and dataLength 0.
  size_t end = quote.size();
  const size_t total = be16(quote.data() + 2);
  if (total >= ihl + kHeaderSize) end = std::min(end, total);
  m.dataOffset = base + ihl + kHeaderSize;
  m.dataLength = end - (ihl + kHeaderSize);
}

void parseQuoteV6(std::span<const uint8_t> quote, size_t base, Message& m) {
  if (quote.size() < kIpv6HeaderSize || (quote[0] >> 4) != 6) return;
  m.hasQuotedDestination = true;
  m.quotedDestination = IpAddress::fromBytes(Family::V6, quote.data() + 24);
  // The quoted payload length bounds the quote the same way as the IPv4 total length.
  size_t end = std::min(quote.size(), kIpv6HeaderSize + be16(quote.data() + 4));
  uint8_t next = quote[6];
  size_t off = kIpv6HeaderSize;
  // Skip the extension headers a sender may have put before ICMPv6.
  for (int hops = 0; hops < 8; ++hops) {
    // Hop-by-hop (0), routing (43) and destination options (60) give their length in 8-byte units
    // not counting the first 8, so a length byte of 0 skips 8 bytes.
    if (next == 0 || next == 43 || next == 60) {
      if (off + 2 > end) return;
      const size_t len = (size_t{quote[off + 1]} + 1) * 8;
      next = quote[off];
      off += len;
    } else if (next == 44) {
      if (off + 8 > end) return;
      if ((be16(quote.data() + off + 2) & 0xfff8) != 0) return;  // not the first fragment
      next = quote[off];
      off += 8;
    } else {
      break;
    }
  }
  // An offset pushed past the end by a header length fails this bound, and so does a chain of more
  // than 8 extension headers that never reached ICMPv6.
  if (next != v6::kNextHeader || off + kHeaderSize > end) return;
  if (quote[off] != v6::kEchoRequest) return;
  m.quoteIsEcho = true;
  m.identifier = be16(quote.data() + off + 4);
  m.sequence = be16(quote.data() + off + 6);
  m.dataOffset = base + off + kHeaderSize;
  m.dataLength = end - (off + kHeaderSize);
}

// RFC 4884: an original datagram shorter than this is not followed by an
// extension, whatever the length field says.
constexpr size_t kMinOriginalDatagram = 128;
// The extension header is 4 bytes, version 2 in the top nibble and a checksum in bytes 2 and 3;
// each object header is a 16-bit length, then a class and a type byte.
constexpr size_t kExtensionHeaderSize = 4;
constexpr size_t kObjectHeaderSize = 4;
constexpr uint8_t kMplsClass = 1;
constexpr uint8_t kMplsIncomingStack = 1;

}  // namespace

bool parseExtensions(std::span<const uint8_t> ext, MplsStack& labels) {
  // Labels are cleared first, but on a later malformed object the function returns false while
  // keeping labels already read from earlier objects.
  labels = MplsStack{};
  if (ext.size() < kExtensionHeaderSize || (ext[0] >> 4) != 2) return false;
  // A zero checksum was not computed; any other must hold.
  if (be16(ext.data() + 2) != 0 && internetChecksum(ext) != 0) return false;
  size_t off = kExtensionHeaderSize;
  while (off + kObjectHeaderSize <= ext.size()) {
    const size_t length = be16(ext.data() + off);
    // off + 4 <= ext.size() holds here, so ext.size() - off cannot underflow; a length under 4
    // would never advance off.
    if (length < kObjectHeaderSize || length > ext.size() - off) return false;
    const uint8_t cls = ext[off + 2];
    const uint8_t type = ext[off + 3];
    // Only the first object that yields labels is read; entries beyond kCapacity are dropped.
    if (cls == kMplsClass && type == kMplsIncomingStack && labels.count == 0) {
      for (size_t e = off + kObjectHeaderSize; e + 4 <= off + length; e += 4) {
        if (labels.count == MplsStack::kCapacity) break;
        const uint32_t word = be32(ext.data() + e);
        MplsEntry& entry = labels.entries[labels.count++];
        // Each entry is 20 bits of label, 3 of traffic class, 1 bottom-of-stack bit and 8 of TTL:
        // 0x000641FF gives label 100, class 0, bottom 1, TTL 255.
        entry.label = word >> 12;
        entry.trafficClass = static_cast<uint8_t>((word >> 9) & 0x7);
        entry.bottom = (word >> 8) & 1;
        entry.ttl = static_cast<uint8_t>(word);
      }
    }
    off += length;
  }
  return true;
}

uint16_t internetChecksum(std::span<const uint8_t> data, uint32_t initial) {
  return fold(sumWords(data, initial));
}

// Sums the ICMPv6 pseudo-header (both addresses, the 32-bit length and the next-header value)
// before the message itself.
uint16_t icmpv6Checksum(const IpAddress& source, const IpAddress& destination,
                        std::span<const uint8_t> message) {
  uint32_t sum = 0;
  sum = sumWords(std::span<const uint8_t>(source.bytes.data(), 16), sum);
  sum = sumWords(std::span<const uint8_t>(destination.bytes.data(), 16), sum);
  const uint32_t length = static_cast<uint32_t>(message.size());
  sum += length >> 16;
  sum += length & 0xffff;
  sum += v6::kNextHeader;
  // Fold now and then so a maximal message cannot overflow the sum.
  sum = (sum & 0xffff) + (sum >> 16);
  return fold(sumWords(message, sum));
}

void fillEchoData(std::span<uint8_t> data, uint64_t cookie) {
  for (size_t i = 0; i < data.size(); ++i) data[i] = patternByte(i, cookie);
}

// The whole span must match the pattern; data shorter than minLength fails, and empty data with
// minLength 0 matches.
bool matchesEchoData(std::span<const uint8_t> data, uint64_t cookie, size_t minLength) {
  if (data.size() < minLength) return false;
  for (size_t i = 0; i < data.size(); ++i)
    if (data[i] != patternByte(i, cookie)) return false;
  return true;
}

std::vector<uint8_t> buildEchoRequest(Family family, uint16_t identifier, uint16_t sequence,
                                      std::span<const uint8_t> data, const IpAddress* source,
                                      const IpAddress* destination) {
  // The vector starts zeroed, so the code byte and the checksum field are 0 while the checksum is
  // summed over them.
  std::vector<uint8_t> out(kHeaderSize + data.size());
  out[0] = family == Family::V4 ? v4::kEchoRequest : v6::kEchoRequest;
  out[1] = 0;
  putBe16(out.data() + 4, identifier);
  putBe16(out.data() + 6, sequence);
  if (!data.empty()) std::memcpy(out.data() + kHeaderSize, data.data(), data.size());
  uint16_t sum = 0;
  // An ICMPv6 request built without both addresses keeps 0 in its checksum field.
  if (family == Family::V4)
    sum = internetChecksum(out);
  else if (source && destination)
    sum = icmpv6Checksum(*source, *destination, out);
  putBe16(out.data() + 2, sum);
  return out;
}

// Checks run in a fixed order and stop at the first failure, returning that error and an empty
// message; a checksum mismatch is reported only after the lengths are known to be whole.
ParseResult parse(Family family, Framing framing, std::span<const uint8_t> packet,
                  const IpAddress* v6Source, const IpAddress* v6Destination) {
  ParseResult r;
  Message& m = r.message;
  size_t base = 0;
  std::span<const uint8_t> msg = packet;

  if (framing == Framing::WithIpv4Header) {
    if (family != Family::V4) return {ParseError::BadIpHeader, {}};
    if (packet.size() < kIpv4MinHeaderSize) return {ParseError::Truncated, {}};
    if ((packet[0] >> 4) != 4) return {ParseError::BadIpHeader, {}};
    const size_t ihl = size_t{packet[0] & 0x0fu} * 4;
    if (ihl < kIpv4MinHeaderSize) return {ParseError::BadIpHeader, {}};
    if (ihl > packet.size()) return {ParseError::Truncated, {}};
    const size_t total = be16(packet.data() + 2);
    if (total < ihl) return {ParseError::BadIpHeader, {}};
    if (total > packet.size()) return {ParseError::Truncated, {}};
    if (internetChecksum(packet.first(ihl)) != 0) return {ParseError::BadChecksum, {}};
    // Unlike a quote, an outer packet with either the more-fragments flag or an offset is refused
    // as a fragment.
    if ((be16(packet.data() + 6) & 0x3fff) != 0) return {ParseError::Fragment, {}};
    if (packet[9] != v4::kProtocol) return {ParseError::NotIcmp, {}};
    m.hasIpHeader = true;
    m.ttl = packet[8];
    m.source = IpAddress::fromBytes(Family::V4, packet.data() + 12);
    m.destination = IpAddress::fromBytes(Family::V4, packet.data() + 16);
    base = ihl;
    // Bytes past the IPv4 total length are ignored; base keeps later offsets relative to the whole
    // packet.
    msg = packet.subspan(ihl, total - ihl);
  }

  if (msg.size() < kHeaderSize) return {ParseError::Truncated, {}};
  if (family == Family::V4) {
    if (internetChecksum(msg) != 0) return {ParseError::BadChecksum, {}};
    m.checksumVerified = true;
  } else if (v6Source && v6Destination) {
    if (icmpv6Checksum(*v6Source, *v6Destination, msg) != 0) return {ParseError::BadChecksum, {}};
    m.checksumVerified = true;
  }

  m.type = msg[0];
  m.code = msg[1];
  m.kind = kindOf(family, m.type);
  if (m.kind == Kind::EchoReply || m.kind == Kind::EchoRequest) {
    m.identifier = be16(msg.data() + 4);
    m.sequence = be16(msg.data() + 6);
    m.dataOffset = base + kHeaderSize;
    m.dataLength = msg.size() - kHeaderSize;
    return r;
  }
  // Kinds other than echo and error return with only type, code and kind filled in.
  if (!isErrorKind(m.kind)) return r;

  std::span<const uint8_t> quote = msg.subspan(kHeaderSize);
  if (family == Family::V4) {
    // For fragmentation needed (code 4) the next-hop MTU sits in bytes 6 and 7.
    if (m.kind == Kind::Unreachable && m.code == 4) m.mtu = be16(msg.data() + 6);
    // An extended message (RFC 4884) gives the quote's length in 32-bit
    // words; what follows it is not part of the original packet.
    size_t length = 0;
    // Byte 5 holds the RFC 4884 quote length in 32-bit words; redirect and source quench are left
    // out, since those bytes belong to other fields in them.
    if (m.kind != Kind::Redirect && m.kind != Kind::SourceQuench) length = size_t{msg[5]} * 4;
    if (length) quote = quote.first(std::min(quote.size(), length));
    parseQuoteV4(quote, base + kHeaderSize, m);
    // An extension is read only after a quote of at least 128 bytes with bytes left over: a length
    // byte of 32 means a 128-byte quote and an extension starting at message byte 136.
    if (length >= kMinOriginalDatagram && length < msg.size() - kHeaderSize)
      parseExtensions(msg.subspan(kHeaderSize + length), m.mpls);
  } else {
    // For packet too big the MTU is the whole 32-bit word at bytes 4 to 7.
    if (m.kind == Kind::PacketTooBig) m.mtu = be32(msg.data() + 4);
    size_t length = 0;
    // ICMPv6 gives the quote length in byte 4, in 64-bit words, for unreachable and time exceeded
    // only.
    if (m.kind == Kind::Unreachable || m.kind == Kind::TimeExceeded) length = size_t{msg[4]} * 8;
    if (length) quote = quote.first(std::min(quote.size(), length));
    parseQuoteV6(quote, base + kHeaderSize, m);
    if (length >= kMinOriginalDatagram && length < msg.size() - kHeaderSize)
      parseExtensions(msg.subspan(kHeaderSize + length), m.mpls);
  }
  return r;
}

bool parseQuotedEcho(Family family, std::span<const uint8_t> quoted, Message& out,
                     size_t extensionOffset) {
  // The span starts at a quoted ICMP header with no IP header, so dataOffset counts from the start
  // of `quoted`.
  out = Message{};
  // An offset inside the span splits off the extension; the labels are dropped again if what
  // remains is too short, but kept when only the type is wrong.
  if (extensionOffset >= kHeaderSize && extensionOffset < quoted.size()) {
    parseExtensions(quoted.subspan(extensionOffset), out.mpls);
    quoted = quoted.first(extensionOffset);
  }
  if (quoted.size() < kHeaderSize) {
    out.mpls = MplsStack{};
    return false;
  }
  const uint8_t want = family == Family::V4 ? v4::kEchoRequest : v6::kEchoRequest;
  if (quoted[0] != want) return false;
  out.kind = Kind::EchoRequest;
  out.type = quoted[0];
  out.code = quoted[1];
  out.quoteIsEcho = true;
  out.identifier = be16(quoted.data() + 4);
  out.sequence = be16(quoted.data() + 6);
  out.dataOffset = kHeaderSize;
  out.dataLength = quoted.size() - kHeaderSize;
  return true;
}

// Codes past the end of a table, and unknown types, fall through to a generic text that shows the
// numbers.
std::string describe(Family family, uint8_t type, uint8_t code) {
  if (family == Family::V4) {
    switch (type) {
      case v4::kDestUnreachable: {
        static const char* const texts[] = {
            "Destination network unreachable",
            "Destination host unreachable",
            "Destination protocol unreachable",
            "Destination port unreachable",
            "Packet needs to be fragmented but don't fragment is set",
            "Source route failed",
            "Destination network unknown",
            "Destination host unknown",
            "Source host isolated",
            "Destination network administratively prohibited",
            "Destination host administratively prohibited",
            "Destination network unreachable for the type of service",
            "Destination host unreachable for the type of service",
            "Communication administratively prohibited",
            "Host precedence violation",
            "Precedence cutoff in effect",
        };
        if (code < std::size(texts)) return texts[code];
        break;
      }
      case v4::kTimeExceeded:
        if (code == 0) return "Time to live exceeded in transit";
        if (code == 1) return "Fragment reassembly time exceeded";
        break;
      case v4::kParameterProblem: return "Parameter problem";
      case v4::kSourceQuench: return "Source quench";
      case v4::kRedirect: return "Redirect";
      default: break;
    }
    return "ICMP error (type " + std::to_string(type) + ", code " + std::to_string(code) + ")";
  }
  switch (type) {
    case v6::kDestUnreachable: {
      static const char* const texts[] = {
          "Destination unreachable: no route to destination",
          "Destination unreachable: communication administratively prohibited",
          "Destination unreachable: beyond scope of source address",
          "Destination address unreachable",
          "Destination port unreachable",
          "Destination unreachable: source address failed ingress/egress policy",
          "Destination unreachable: reject route to destination",
          "Destination unreachable: error in source routing header",
      };
      if (code < std::size(texts)) return texts[code];
      break;
    }
    case v6::kPacketTooBig: return "Packet too big";
    case v6::kTimeExceeded:
      if (code == 0) return "Hop limit exceeded in transit";
      if (code == 1) return "Fragment reassembly time exceeded";
      break;
    case v6::kParameterProblem: return "Parameter problem";
    default: break;
  }
  return "ICMPv6 error (type " + std::to_string(type) + ", code " + std::to_string(code) + ")";
}

}  // namespace icmp
