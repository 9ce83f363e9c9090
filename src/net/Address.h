#pragma once

// An IP address as the program passes it around: the family and the bytes
// in network order. A plain value: nothing here resolves a name, opens a
// socket or reads a clock.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace net {

enum class Family : uint8_t { V4, V6 };

// A bare IP address: the first 4 bytes hold an IPv4 address.
struct IpAddress {
  Family family = Family::V4;
  std::array<uint8_t, 16> bytes{};

  static IpAddress v4(uint8_t a, uint8_t b, uint8_t c, uint8_t d);
  static IpAddress fromBytes(Family family, const uint8_t* data);
  size_t size() const { return family == Family::V4 ? 4 : 16; }
  bool operator==(const IpAddress&) const = default;
  // Numeric text: dotted quad, or the compressed IPv6 form.
  std::string toString() const;
};

}  // namespace net
