#pragma once

// One message read from a socket without waiting: from its normal queue,
// or from its error queue (IP_RECVERR / IPV6_RECVERR), where the kernel
// puts the ICMP errors about what the socket sent. The one place that
// reads either queue and takes the ancillary data apart; what a message
// means is the caller's.
//
// Both clocks are read right before the read: a kernel stamp later than
// them was taken by the read itself, not at arrival.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include "net/Address.h"

namespace net {

enum class Queue : uint8_t { Normal, Errors };

// What the kernel said of an error on the error queue (sock_extended_err).
struct QueuedError {
  uint8_t origin = 0;
  uint8_t type = 0;
  uint8_t code = 0;
  uint32_t info = 0;  // the MTU of "fragmentation needed" / "packet too big"
  // Where an RFC 4884 extension begins in the quote; 0 when there is none.
  size_t extensionOffset = 0;
  bool hasOffender = false;  // the node that sent the ICMP error
  IpAddress offender;

  // An ICMP or ICMPv6 message from the network, not a local error.
  bool fromNetwork() const;
};

struct Received {
  size_t length = 0;  // bytes in the caller's buffer
  bool truncated = false;
  int64_t monotonicNs = 0;       // right before the read
  int64_t realtimeNs = 0;        // likewise
  int64_t kernelRealtimeNs = 0;  // the kernel's receive stamp; 0 when none
  // The message's sender; on the error queue, the original destination.
  bool hasPeer = false;
  IpAddress peer;
  // The address it was sent to (IPv6 packet info); used for checksums.
  bool hasDestination = false;
  IpAddress destination;
  bool hasError = false;  // error queue only
  QueuedError error;
};

enum class ReadStatus : uint8_t { Message, Empty, Failed };

// Reads one message of `queue` into `data`; `err` is set on Failed.
ReadStatus readMessage(int fd, Queue queue, std::span<uint8_t> data, Received& out, int& err);

}  // namespace net
