#pragma once

// One ICMP socket of one address family, datagram or raw, and what it reads
// turned into arrivals the engine can match against its requests. Linux
// only; no Qt.
//
// Datagram ("ping") sockets need no privilege where net.ipv4.ping_group_range
// admits the user's group; the kernel sets the echo identifier and delivers
// only the replies and errors of this socket (errors through the error queue,
// with IP_RECVERR). Raw sockets need cap_net_raw and see every ICMP message
// the host receives: a filter narrows that to the types we can use, and the
// engine matches the rest.

#include <sys/socket.h>
#include <sys/uio.h>

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "net/SocketRead.h"
#include "probe/icmp/IcmpPacket.h"

namespace icmp {

enum class SocketKind : uint8_t { Datagram, Raw };
enum class SocketPreference : uint8_t { Auto, DatagramOnly, RawOnly };

// Something read from the socket that may answer one of our requests.
struct Arrival {
  enum class What : uint8_t { Echo, Error };
  What what = What::Echo;
  Family family = Family::V4;
  IpAddress from;  // the replier, or the node that reported the error
  bool hasFrom = false;
  Kind kind = Kind::Other;
  uint8_t type = 0;
  uint8_t code = 0;
  uint16_t identifier = 0;  // of the reply, or of our quoted request
  uint16_t sequence = 0;
  std::span<const uint8_t> data;  // echo data; for errors what was quoted of it
  bool hasQuotedDestination = false;
  IpAddress quotedDestination;
  uint32_t mtu = 0;
  MplsStack mpls;                // errors: the labels a router reported
  int64_t kernelRealtimeNs = 0;  // receive stamp (CLOCK_REALTIME), 0 if none
  int64_t monotonicNs = 0;       // CLOCK_MONOTONIC right before the read
  int64_t realtimeNs = 0;        // CLOCK_REALTIME, read right after it
};

// Why packets were dropped before matching, for diagnostics and tests.
struct DropCounts {
  uint64_t malformed = 0;    // truncated, bad headers
  uint64_t badChecksum = 0;  // failed the ICMP (or IPv4 header) checksum
  uint64_t unusable = 0;     // well-formed but not an echo reply or error about an echo
};

class IcmpSocket {
 public:
  struct OpenResult {
    std::unique_ptr<IcmpSocket> socket;
    int error = 0;        // errno of the failure
    std::string message;  // what to change, for the user
  };
  static OpenResult open(Family family, SocketPreference preference);

  ~IcmpSocket();
  IcmpSocket(const IcmpSocket&) = delete;
  IcmpSocket& operator=(const IcmpSocket&) = delete;

  int fd() const { return fd_; }
  SocketKind kind() const { return kind_; }
  Family family() const { return family_; }
  // The identifier our requests carry on the wire (the kernel's choice on
  // datagram sockets).
  uint16_t identifier() const { return identifier_; }

  // Sends one echo request: it leaves once, or not at all and the errno
  // is returned. The two clocks are read right before it leaves.
  //
  // On a datagram socket an ICMP error about an earlier packet leaves a
  // pending error, and the kernel fails the next send with it, sending
  // nothing (our raw sockets, unconnected and without IP_RECVERR, keep
  // none; the same path serves both). That errno is not
  // this request's: the send is made again, a few times at most, while
  // such errors keep arriving. A failure of the request's own (no route,
  // a rejected route, a full buffer) fails every attempt alike.
  int send(const IpAddress& to, uint32_t scopeId, uint16_t sequence, std::span<const uint8_t> data,
           int hopLimit, bool dontFragment, int64_t& sentMonoNs, int64_t& sentRealNs);

  // A datagram socket keeps answers and errors in two queues; a raw socket
  // has every message in the normal one (its error queue stays empty).
  enum class Queue : uint8_t { Normal, Errors };
  enum class ReadStatus { Arrival, Dropped, Empty, Failed };
  // Reads the next message of a queue. Arrival: `out` is filled (its data
  // points into this socket's buffer until the next read). Dropped:
  // something was read and discarded. Empty: nothing left for now.
  // Failed: `err` holds errno.
  ReadStatus read(Queue queue, Arrival& out, int& err);

  const DropCounts& drops() const { return drops_; }

 private:
  IcmpSocket(int fd, Family family, SocketKind kind);
  // One message of `queue` into the socket's buffer; on an arrival, out is
  // reset and stamped.
  ReadStatus receive(net::Queue queue, net::Received& got, Arrival& out, int& err);
  ReadStatus readNormal(Arrival& out, int& err);
  ReadStatus readErrorQueue(Arrival& out, int& err);

  int fd_ = -1;
  Family family_;
  SocketKind kind_;
  uint16_t identifier_ = 0;
  int hopLimit_ = -1;
  int dontFragment_ = -1;
  std::vector<uint8_t> buffer_;
  std::vector<uint8_t> packet_;
  DropCounts drops_;
};

}  // namespace icmp
