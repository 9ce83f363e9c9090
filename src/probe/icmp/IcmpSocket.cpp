#include "probe/icmp/IcmpSocket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <linux/errqueue.h>
#include <linux/icmp.h>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <random>

#include "net/Clock.h"
#include "net/SocketAddress.h"

namespace icmp {

namespace {

constexpr size_t kBufferSize = 65536 + 512;
// Sends of one request: the first, and more while each fails with an error
// an earlier packet left behind.
constexpr int kSendAttempts = 4;

// The errnos an ICMP error leaves pending on a socket (time exceeded,
// unreachable of every code, packet too big, parameter problem, both
// families): a send failing with one of these may have failed on an
// earlier packet's error.
bool mayBeEarlierError(int err) {
  switch (err) {
    case EHOSTUNREACH:
    case ENETUNREACH:
    case ECONNREFUSED:
    case EMSGSIZE:
    case EPROTO:
    case EACCES:
    case ENOPROTOOPT:
    case EOPNOTSUPP:
    case EHOSTDOWN:
    case ENONET: return true;
    default: return false;
  }
}

std::string programPath() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "PROGRAM";
  return std::string(buf, static_cast<size_t>(n));
}

void setInt(int fd, int level, int name, int value) {
  setsockopt(fd, level, name, &value, sizeof value);
}

}  // namespace

IcmpSocket::IcmpSocket(int fd, Family family, SocketKind kind)
    : fd_(fd), family_(family), kind_(kind), buffer_(kBufferSize) {}

IcmpSocket::~IcmpSocket() {
  if (fd_ >= 0) close(fd_);
}

IcmpSocket::OpenResult IcmpSocket::open(Family family, SocketPreference preference) {
  const int domain = family == Family::V4 ? AF_INET : AF_INET6;
  const int proto = family == Family::V4 ? int{IPPROTO_ICMP} : int{IPPROTO_ICMPV6};
  OpenResult result;

  int dgramErrno = 0;
  if (preference != SocketPreference::RawOnly) {
    const int fd = socket(domain, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, proto);
    if (fd >= 0) {
      std::unique_ptr<IcmpSocket> s(new IcmpSocket(fd, family, SocketKind::Datagram));
      // Bind now so the kernel picks our identifier before the first send.
      net::SocketAddress local = net::anyAddress(family);
      if (bind(fd, local.get(), local.length) == 0 &&
          getsockname(fd, local.get(), &local.length) == 0) {
        s->identifier_ = net::portOf(local.get(), local.length);
      }
      // ICMP errors about our requests arrive through the error queue.
      // With the RFC 4884 option the kernel says where an extension (MPLS
      // labels) begins after the quote, which it hands over without the
      // error's header and length field.
      if (family == Family::V4) {
        setInt(fd, IPPROTO_IP, IP_RECVERR, 1);
        setInt(fd, IPPROTO_IP, IP_RECVERR_RFC4884, 1);
      } else {
        setInt(fd, IPPROTO_IPV6, IPV6_RECVERR, 1);
        setInt(fd, IPPROTO_IPV6, IPV6_RECVERR_RFC4884, 1);
      }
      setInt(fd, SOL_SOCKET, SO_TIMESTAMPNS, 1);
      result.socket = std::move(s);
      return result;
    }
    // EACCES: the user's group is outside net.ipv4.ping_group_range.
    // EPROTONOSUPPORT / ESOCKTNOSUPPORT: a kernel without ping sockets.
    // EAFNOSUPPORT: no IPv6 at all; raw will fail the same way.
    dgramErrno = errno;
  }

  int rawErrno = 0;
  if (preference != SocketPreference::DatagramOnly) {
    const int fd = socket(domain, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, proto);
    if (fd >= 0) {
      std::unique_ptr<IcmpSocket> s(new IcmpSocket(fd, family, SocketKind::Raw));
      std::random_device rd;
      s->identifier_ = static_cast<uint16_t>(rd());
      if (family == Family::V4) {
        // Bits set here are blocked: let through only replies and errors.
        icmp_filter filter{};
        filter.data = ~((1u << ICMP_ECHOREPLY) | (1u << ICMP_DEST_UNREACH) |
                        (1u << ICMP_TIME_EXCEEDED) | (1u << ICMP_PARAMETERPROB));
        setsockopt(fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
      } else {
        icmp6_filter filter;
        ICMP6_FILTER_SETBLOCKALL(&filter);
        ICMP6_FILTER_SETPASS(ICMP6_ECHO_REPLY, &filter);
        ICMP6_FILTER_SETPASS(ICMP6_DST_UNREACH, &filter);
        ICMP6_FILTER_SETPASS(ICMP6_PACKET_TOO_BIG, &filter);
        ICMP6_FILTER_SETPASS(ICMP6_TIME_EXCEEDED, &filter);
        ICMP6_FILTER_SETPASS(ICMP6_PARAM_PROB, &filter);
        setsockopt(fd, IPPROTO_ICMPV6, ICMP6_FILTER, &filter, sizeof filter);
        // The destination lets us check the ICMPv6 checksum ourselves.
        setInt(fd, IPPROTO_IPV6, IPV6_RECVPKTINFO, 1);
      }
      setInt(fd, SOL_SOCKET, SO_TIMESTAMPNS, 1);
      setInt(fd, SOL_SOCKET, SO_RCVBUF, 1 << 20);
      result.socket = std::move(s);
      return result;
    }
    // EPERM: no cap_net_raw.
    rawErrno = errno;
  }

  const bool v6 = family == Family::V6;
  if (dgramErrno == EAFNOSUPPORT || rawErrno == EAFNOSUPPORT) {
    result.error = EAFNOSUPPORT;
    result.message = "IPv6 is not available on this system.";
    return result;
  }
  const std::string fixSysctl =
      "allow ICMP datagram sockets for your group (as root: sysctl -w "
      "net.ipv4.ping_group_range=\"0 2147483647\", and put that line in "
      "/etc/sysctl.d/ to keep it)";
  const std::string fixCap =
      "give the program the cap_net_raw capability (as root: setcap cap_net_raw+ep " +
      programPath() + ")";
  const std::string what = std::string("Cannot send ICMP") + (v6 ? "v6" : "") + " echo requests: ";
  switch (preference) {
    case SocketPreference::DatagramOnly:
      result.error = dgramErrno;
      result.message = what + "ICMP datagram sockets are refused (" + std::strerror(dgramErrno) +
                       "). To fix it, " + fixSysctl + ".";
      break;
    case SocketPreference::RawOnly:
      result.error = rawErrno;
      result.message = what + "raw sockets are refused (" + std::strerror(rawErrno) +
                       "). To fix it, " + fixCap + ".";
      break;
    case SocketPreference::Auto:
      result.error = rawErrno ? rawErrno : dgramErrno;
      result.message = what + "this user may not open ICMP datagram sockets (" +
                       std::strerror(dgramErrno) + ") nor raw sockets (" + std::strerror(rawErrno) +
                       "). To fix it, either " + fixSysctl + ", or " + fixCap + ".";
      break;
  }
  return result;
}

int IcmpSocket::send(const IpAddress& to, uint32_t scopeId, uint16_t sequence,
                     std::span<const uint8_t> data, int hopLimit, bool dontFragment,
                     int64_t& sentMonoNs, int64_t& sentRealNs) {
  const bool v4 = family_ == Family::V4;
  if (hopLimit != hopLimit_) {
    const int rc =
        v4 ? setsockopt(fd_, IPPROTO_IP, IP_TTL, &hopLimit, sizeof hopLimit)
           : setsockopt(fd_, IPPROTO_IPV6, IPV6_UNICAST_HOPS, &hopLimit, sizeof hopLimit);
    if (rc != 0) return errno;
    hopLimit_ = hopLimit;
  }
  if (int{dontFragment} != dontFragment_) {
    int rc;
    if (v4) {
      const int mode = dontFragment ? IP_PMTUDISC_DO : IP_PMTUDISC_DONT;
      rc = setsockopt(fd_, IPPROTO_IP, IP_MTU_DISCOVER, &mode, sizeof mode);
    } else {
      const int on = dontFragment ? 1 : 0;
      rc = setsockopt(fd_, IPPROTO_IPV6, IPV6_DONTFRAG, &on, sizeof on);
    }
    if (rc != 0) return errno;
    dontFragment_ = dontFragment;
  }

  packet_ = buildEchoRequest(family_, identifier_, sequence, data);

  const net::SocketAddress target = net::socketAddress(to, 0, scopeId);
  int err = 0;
  for (int attempt = 0; attempt < kSendAttempts;) {
    if (attempt > 0) {
      // Take any error that arrived since: the send must not fail on it.
      int pending = 0;
      socklen_t size = sizeof pending;
      getsockopt(fd_, SOL_SOCKET, SO_ERROR, &pending, &size);
    }
    sentRealNs = net::realtimeNowNs();
    sentMonoNs = net::monotonicNowNs();
    const ssize_t n = sendto(fd_, packet_.data(), packet_.size(), 0, target.get(), target.length);
    if (n >= 0) return 0;
    err = errno;
    if (err == EINTR) continue;
    ++attempt;
    if (!mayBeEarlierError(err)) break;
  }
  return err;
}

IcmpSocket::ReadStatus IcmpSocket::read(Queue queue, Arrival& out, int& err) {
  if (queue == Queue::Normal) return readNormal(out, err);
  if (kind_ == SocketKind::Raw) return ReadStatus::Empty;
  return readErrorQueue(out, err);
}

IcmpSocket::ReadStatus IcmpSocket::receive(net::Queue queue, net::Received& got, Arrival& out,
                                           int& err) {
  switch (net::readMessage(fd_, queue, buffer_, got, err)) {
    case net::ReadStatus::Empty: return ReadStatus::Empty;
    case net::ReadStatus::Failed: return ReadStatus::Failed;
    case net::ReadStatus::Message: break;
  }
  out = Arrival{};
  out.monotonicNs = got.monotonicNs;
  out.realtimeNs = got.realtimeNs;
  out.kernelRealtimeNs = got.kernelRealtimeNs;
  out.family = family_;
  return ReadStatus::Arrival;
}

IcmpSocket::ReadStatus IcmpSocket::readNormal(Arrival& out, int& err) {
  net::Received got;
  ReadStatus status = receive(net::Queue::Normal, got, out, err);
  // A pending error (an ICMP error now on the error queue) fails the read
  // that meets it and is cleared by it; what waits behind it is read now.
  if (status == ReadStatus::Failed && kind_ == SocketKind::Datagram)
    status = receive(net::Queue::Normal, got, out, err);
  if (status != ReadStatus::Arrival) return status;
  if (got.truncated) {
    ++drops_.malformed;
    return ReadStatus::Dropped;
  }

  const IpAddress& source = got.peer;
  const bool haveSource = got.hasPeer;
  const IpAddress& destination = got.destination;
  const bool haveDestination = got.hasDestination;
  const std::span<const uint8_t> bytes(buffer_.data(), got.length);
  const Framing framing = (family_ == Family::V4 && kind_ == SocketKind::Raw)
                              ? Framing::WithIpv4Header
                              : Framing::IcmpOnly;
  const bool checkV6 = family_ == Family::V6 && haveSource && haveDestination;
  const ParseResult r =
      parse(family_, framing, bytes, checkV6 ? &source : nullptr, checkV6 ? &destination : nullptr);
  if (!r.ok()) {
    if (r.error == ParseError::BadChecksum)
      ++drops_.badChecksum;
    else
      ++drops_.malformed;
    return ReadStatus::Dropped;
  }
  const Message& m = r.message;
  out.kind = m.kind;
  out.type = m.type;
  out.code = m.code;
  if (m.hasIpHeader) {
    out.from = m.source;
    out.hasFrom = true;
  } else if (haveSource) {
    out.from = source;
    out.hasFrom = true;
  }
  out.data = bytes.subspan(m.dataOffset, m.dataLength);
  if (m.kind == Kind::EchoReply) {
    out.what = Arrival::What::Echo;
    out.identifier = m.identifier;
    out.sequence = m.sequence;
    return ReadStatus::Arrival;
  }
  const bool error = m.kind == Kind::TimeExceeded || m.kind == Kind::Unreachable ||
                     m.kind == Kind::PacketTooBig || m.kind == Kind::ParameterProblem;
  if (!error || !m.quoteIsEcho) {
    ++drops_.unusable;
    return ReadStatus::Dropped;
  }
  out.what = Arrival::What::Error;
  out.identifier = m.identifier;
  out.sequence = m.sequence;
  out.hasQuotedDestination = m.hasQuotedDestination;
  out.quotedDestination = m.quotedDestination;
  out.mtu = m.mtu;
  out.mpls = m.mpls;
  return ReadStatus::Arrival;
}

IcmpSocket::ReadStatus IcmpSocket::readErrorQueue(Arrival& out, int& err) {
  net::Received got;
  if (const ReadStatus r = receive(net::Queue::Errors, got, out, err); r != ReadStatus::Arrival)
    return r;
  // Local errors (a send that failed here) were already reported by send().
  if (!got.hasError || !got.error.fromNetwork()) {
    ++drops_.unusable;
    return ReadStatus::Dropped;
  }
  const net::QueuedError& ee = got.error;
  Message m;
  const std::span<const uint8_t> bytes(buffer_.data(), got.length);
  if (!parseQuotedEcho(family_, bytes, m, ee.extensionOffset)) {
    ++drops_.malformed;
    return ReadStatus::Dropped;
  }
  out.what = Arrival::What::Error;
  out.type = ee.type;
  out.code = ee.code;
  out.identifier = m.identifier;
  out.sequence = m.sequence;
  out.data = bytes.subspan(m.dataOffset, m.dataLength);
  out.hasFrom = ee.hasOffender;
  out.from = ee.offender;
  out.hasQuotedDestination = got.hasPeer;
  out.quotedDestination = got.peer;
  // The kernel hands the MTU of "fragmentation needed" / "packet too big"
  // in ee_info.
  out.mtu = ee.info;
  out.mpls = m.mpls;
  out.kind = kindOf(family_, ee.type);
  return ReadStatus::Arrival;
}

}  // namespace icmp
