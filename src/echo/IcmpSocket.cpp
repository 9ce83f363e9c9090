/*
 * Opens and drives a Linux ICMP or ICMPv6 echo socket. It prefers an unprivileged datagram (ping)
 * socket, falls back to a raw one, and builds a readable error message with remedies when neither
 * opens. send applies the hop limit and don't-fragment settings only when they change, then sends
 * an echo request carrying the socket's identifier, sending again when the failure may come from
 * an earlier packet's error. read goes to the normal queue or, for datagram sockets only, the
 * error queue. Both paths run through receive, which fills the shared buffer_ and control_
 * buffers, so an Arrival's data span stays valid only until the next read. Each discarded packet
 * bumps one counter in drops_.
 */
#include "echo/IcmpSocket.h"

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

namespace icmp {

namespace {

// Room for any datagram up to 64 KiB, plus 512 more bytes; a longer reception sets MSG_TRUNC and
// readNormal drops it as malformed.
constexpr size_t kBufferSize = 65536 + 512;
// Ancillary-data space used by every recvmsg: the timestamp, IPv6 packet info, or the extended
// error with its offender address.
constexpr size_t kControlSize = 512;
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

// The clock_gettime result is ignored, so a failing clock yields 0; for example, 2 s and 500 ns
// gives 2000000500.
int64_t clockNs(clockid_t id) {
  timespec ts{};
  clock_gettime(id, &ts);
  return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

// readlink writes no terminating NUL, so the returned length n bounds the string; a path longer
// than 4095 bytes is cut, and a failed or empty result gives the placeholder.
std::string programPath() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "PROGRAM";
  return std::string(buf, static_cast<size_t>(n));
}

// The setsockopt result is discarded, so options set through this helper are best-effort.
void setInt(int fd, int level, int name, int value) {
  setsockopt(fd, level, name, &value, sizeof value);
}

// Returns false for any other family and leaves out unchanged.
bool fromSockaddr(const sockaddr_storage& ss, IpAddress& out) {
  if (ss.ss_family == AF_INET) {
    const auto* sin = reinterpret_cast<const sockaddr_in*>(&ss);
    out = IpAddress::fromBytes(Family::V4, reinterpret_cast<const uint8_t*>(&sin->sin_addr));
    return true;
  }
  if (ss.ss_family == AF_INET6) {
    const auto* sin6 = reinterpret_cast<const sockaddr_in6*>(&ss);
    out = IpAddress::fromBytes(Family::V6, sin6->sin6_addr.s6_addr);
    return true;
  }
  return false;
}

// Copies only the family's own size into zeroed storage, so a sockaddr_in inside an error message
// is not read past its end.
bool fromSockaddr(const sockaddr* sa, IpAddress& out) {
  sockaddr_storage ss{};
  if (sa->sa_family == AF_INET)
    std::memcpy(&ss, sa, sizeof(sockaddr_in));
  else if (sa->sa_family == AF_INET6)
    std::memcpy(&ss, sa, sizeof(sockaddr_in6));
  else
    return false;
  return fromSockaddr(ss, out);
}

}  // namespace

int64_t monotonicNowNs() { return clockNs(CLOCK_MONOTONIC); }
int64_t realtimeNowNs() { return clockNs(CLOCK_REALTIME); }

// Both buffers are allocated once per socket and reused by every receive.
IcmpSocket::IcmpSocket(int fd, Family family, SocketKind kind)
    : fd_(fd), family_(family), kind_(kind), buffer_(kBufferSize), control_(kControlSize) {}

IcmpSocket::~IcmpSocket() {
  if (fd_ >= 0) close(fd_);
}

// Tries a datagram socket unless RawOnly, then a raw socket unless DatagramOnly, and returns the
// first that opens. On failure result.socket stays empty, and error and message describe why.
IcmpSocket::OpenResult IcmpSocket::open(Family family, SocketPreference preference) {
  const int domain = family == Family::V4 ? AF_INET : AF_INET6;
  const int proto = family == Family::V4 ? int{IPPROTO_ICMP} : int{IPPROTO_ICMPV6};
  OpenResult result;

  // Stays 0 when the datagram attempt is skipped, as does rawErrno below.
  int dgramErrno = 0;
  if (preference != SocketPreference::RawOnly) {
    const int fd = socket(domain, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, proto);
    if (fd >= 0) {
      std::unique_ptr<IcmpSocket> s(new IcmpSocket(fd, family, SocketKind::Datagram));
      // Bind now so the kernel picks our identifier before the first send.
      sockaddr_storage ss{};
      socklen_t len = 0;
      if (family == Family::V4) {
        auto* sin = reinterpret_cast<sockaddr_in*>(&ss);
        sin->sin_family = AF_INET;
        len = sizeof(sockaddr_in);
      } else {
        auto* sin6 = reinterpret_cast<sockaddr_in6*>(&ss);
        sin6->sin6_family = AF_INET6;
        len = sizeof(sockaddr_in6);
      }
      // Binding the wildcard address to port 0 lets the kernel choose; getsockname reads that port
      // back as the identifier. If either call fails, identifier_ keeps its default.
      if (bind(fd, reinterpret_cast<sockaddr*>(&ss), len) == 0 &&
          getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len) == 0) {
        s->identifier_ = family == Family::V4
                             ? ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port)
                             : ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port);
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
      // Each reception then carries an SCM_TIMESTAMPNS stamp, which the read paths store in
      // kernelRealtimeNs.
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
      // The kernel assigns no identifier to raw sockets, so a random one is taken: the low 16 bits
      // of rd().
      s->identifier_ = static_cast<uint16_t>(rd());
      if (family == Family::V4) {
        // Bits set here are blocked: let through only replies and errors.
        icmp_filter filter{};
        // Only bits 0, 3, 11 and 12 are left clear, so for example echo requests (type 8) are
        // blocked.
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
      // A raw socket receives every matching ICMP packet on the host, hence the larger request;
      // the kernel may cap it.
      setInt(fd, SOL_SOCKET, SO_RCVBUF, 1 << 20);
      result.socket = std::move(s);
      return result;
    }
    // EPERM: no cap_net_raw.
    rawErrno = errno;
  }

  const bool v6 = family == Family::V6;
  // A missing address family on either attempt is reported ahead of the permission hints, since
  // neither remedy would help.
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
  // For IPv6 this reads "Cannot send ICMPv6 echo requests: ".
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
      // Auto prefers the raw socket's errno when it was set, else the datagram one.
      result.error = rawErrno ? rawErrno : dgramErrno;
      result.message = what + "this user may not open ICMP datagram sockets (" +
                       std::strerror(dgramErrno) + ") nor raw sockets (" + std::strerror(rawErrno) +
                       "). To fix it, either " + fixSysctl + ", or " + fixCap + ".";
      break;
  }
  return result;
}

// Returns 0 or an errno. The sent times are taken just before the sendto of the last attempt, so
// on success they describe the send that went out.
int IcmpSocket::send(const IpAddress& to, uint32_t scopeId, uint16_t sequence,
                     std::span<const uint8_t> data, int hopLimit, bool dontFragment,
                     int64_t& sentMonoNs, int64_t& sentRealNs) {
  const bool v4 = family_ == Family::V4;
  // hopLimit_ caches the last applied value; on failure it is left alone, so the next send tries
  // again.
  if (hopLimit != hopLimit_) {
    const int rc =
        v4 ? setsockopt(fd_, IPPROTO_IP, IP_TTL, &hopLimit, sizeof hopLimit)
           : setsockopt(fd_, IPPROTO_IPV6, IPV6_UNICAST_HOPS, &hopLimit, sizeof hopLimit);
    if (rc != 0) return errno;
    hopLimit_ = hopLimit;
  }
  // IP_PMTUDISC_DO sets DF and refuses to fragment locally; IP_PMTUDISC_DONT allows fragmentation.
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

  // Rebuilt on every send and kept in a member.
  packet_ = buildEchoRequest(family_, identifier_, sequence, data);

  sockaddr_storage ss{};
  socklen_t len;
  if (v4) {
    auto* sin = reinterpret_cast<sockaddr_in*>(&ss);
    sin->sin_family = AF_INET;
    // to must be of the socket's family: 4 or 16 bytes are copied from its bytes.
    std::memcpy(&sin->sin_addr, to.bytes.data(), 4);
    len = sizeof(sockaddr_in);
  } else {
    auto* sin6 = reinterpret_cast<sockaddr_in6*>(&ss);
    sin6->sin6_family = AF_INET6;
    std::memcpy(&sin6->sin6_addr, to.bytes.data(), 16);
    // Needed for link-local destinations; ignored for IPv4.
    sin6->sin6_scope_id = scopeId;
    len = sizeof(sockaddr_in6);
  }
  int err = 0;
  // EINTR repeats without counting; an error in mayBeEarlierError counts and repeats; any other
  // error stops. For example, EHOSTUNREACH three times then success returns 0 after four sends,
  // while four EHOSTUNREACH return that errno.
  for (int attempt = 0; attempt < kSendAttempts;) {
    if (attempt > 0) {
      // Take any error that arrived since: the send must not fail on it.
      int pending = 0;
      socklen_t size = sizeof pending;
      // Reading SO_ERROR clears the pending error, so the next sendto reports only its own
      // failure.
      getsockopt(fd_, SOL_SOCKET, SO_ERROR, &pending, &size);
    }
    sentRealNs = realtimeNowNs();
    sentMonoNs = monotonicNowNs();
    const ssize_t n =
        sendto(fd_, packet_.data(), packet_.size(), 0, reinterpret_cast<sockaddr*>(&ss), len);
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
  // Raw sockets never enabled RECVERR, so they have no error queue to read.
  if (kind_ == SocketKind::Raw) return ReadStatus::Empty;
  return readErrorQueue(out, err);
}

// Returns Empty on EAGAIN and Failed with err set for other failures. out is reset only when a
// packet arrives, with the user-space clocks set.
IcmpSocket::ReadStatus IcmpSocket::receive(int flags, sockaddr_storage& from, msghdr& msg,
                                           ssize_t& n, Arrival& out, int& err) {
  // iov_ is a member because msg still points at it after return; readNormal and readErrorQueue
  // read through msg.
  iov_ = iovec{buffer_.data(), buffer_.size()};
  msg = msghdr{};
  msg.msg_name = &from;
  // Set to the full storage size; the kernel shrinks it to the sender's address length.
  msg.msg_namelen = sizeof from;
  msg.msg_iov = &iov_;
  msg.msg_iovlen = 1;
  msg.msg_control = control_.data();
  msg.msg_controllen = control_.size();
  // The clocks are read before the read: a kernel stamp later than them
  // was taken by the read itself, not at arrival (RoundTrip.h).
  int64_t mono, real;
  do {
    mono = monotonicNowNs();
    real = realtimeNowNs();
    n = recvmsg(fd_, &msg, flags | MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK) return ReadStatus::Empty;
    err = errno;
    return ReadStatus::Failed;
  }
  // Clears fields left from an earlier arrival before the read paths fill in theirs.
  out = Arrival{};
  out.monotonicNs = mono;
  out.realtimeNs = real;
  out.family = family_;
  return ReadStatus::Arrival;
}

IcmpSocket::ReadStatus IcmpSocket::readNormal(Arrival& out, int& err) {
  sockaddr_storage from{};
  msghdr msg;
  ssize_t n;
  ReadStatus status = receive(0, from, msg, n, out, err);
  // A pending error (an ICMP error now on the error queue) fails the read
  // that meets it and is cleared by it; what waits behind it is read now.
  if (status == ReadStatus::Failed && kind_ == SocketKind::Datagram)
    status = receive(0, from, msg, n, out, err);
  if (status != ReadStatus::Arrival) return status;
  // The datagram did not fit in buffer_, so its bytes cannot be parsed whole.
  if (msg.msg_flags & MSG_TRUNC) {
    ++drops_.malformed;
    return ReadStatus::Dropped;
  }

  bool haveDestination = false;
  IpAddress destination;
  // Only IPv6 packet info fills destination, so its family is fixed to V6 up front.
  destination.family = Family::V6;
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
      timespec ts;
      std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
      out.kernelRealtimeNs = int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
    } else if (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_PKTINFO) {
      in6_pktinfo info;
      std::memcpy(&info, CMSG_DATA(c), sizeof info);
      std::memcpy(destination.bytes.data(), &info.ipi6_addr, 16);
      haveDestination = true;
    }
  }

  IpAddress source;
  const bool haveSource = fromSockaddr(from, source);
  const std::span<const uint8_t> bytes(buffer_.data(), static_cast<size_t>(n));
  // Raw IPv4 sockets deliver the IP header before the ICMP message; raw IPv6 and datagram sockets
  // deliver the ICMP message alone.
  const Framing framing = (family_ == Family::V4 && kind_ == SocketKind::Raw)
                              ? Framing::WithIpv4Header
                              : Framing::IcmpOnly;
  // The ICMPv6 checksum covers a pseudo-header with both addresses, so parse checks it only when
  // both are known, and gets null pointers otherwise.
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
  // With an IPv4 header, the sender comes from that header; otherwise it comes from the recvmsg
  // source address.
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
  // Other message kinds, and errors quoting something other than an echo request, are counted as
  // unusable.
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

// For an error-queue read, msg_name holds the destination of the packet that failed, and the
// payload is that quoted packet.
IcmpSocket::ReadStatus IcmpSocket::readErrorQueue(Arrival& out, int& err) {
  sockaddr_storage original{};
  msghdr msg;
  ssize_t n;
  if (const ReadStatus r = receive(MSG_ERRQUEUE, original, msg, n, out, err);
      r != ReadStatus::Arrival) {
    return r;
  }

  const sock_extended_err* ee = nullptr;
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
      timespec ts;
      std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
      out.kernelRealtimeNs = int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
    } else if ((c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_RECVERR) ||
               (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_RECVERR)) {
      // ee points into control_, so it is valid only until the next receive.
      ee = reinterpret_cast<const sock_extended_err*>(CMSG_DATA(c));
    }
  }
  // Local errors (a send that failed here) were already reported by send().
  if (!ee || (ee->ee_origin != SO_EE_ORIGIN_ICMP && ee->ee_origin != SO_EE_ORIGIN_ICMP6)) {
    ++drops_.unusable;
    return ReadStatus::Dropped;
  }
  Message m;
  const std::span<const uint8_t> bytes(buffer_.data(), static_cast<size_t>(n));
  // ee_rfc4884.len is where the extension begins after the quote; 0 is passed when the kernel
  // flags that length as invalid.
  const size_t extension =
      (ee->ee_rfc4884.flags & SO_EE_RFC4884_FLAG_INVALID) ? 0 : ee->ee_rfc4884.len;
  if (!parseQuotedEcho(family_, bytes, m, extension)) {
    ++drops_.malformed;
    return ReadStatus::Dropped;
  }
  out.what = Arrival::What::Error;
  out.type = ee->ee_type;
  out.code = ee->ee_code;
  out.identifier = m.identifier;
  out.sequence = m.sequence;
  out.data = bytes.subspan(m.dataOffset, m.dataLength);
  // The offender is the node that sent the ICMP error, stored just after ee in the same control
  // message.
  out.hasFrom = fromSockaddr(SO_EE_OFFENDER(ee), out.from);
  out.hasQuotedDestination = fromSockaddr(original, out.quotedDestination);
  // The kernel hands the MTU of "fragmentation needed" / "packet too big"
  // in ee_info.
  out.mtu = ee->ee_info;
  out.mpls = m.mpls;
  // The kind is derived from the type, since the kernel delivers no ICMP header here.
  out.kind = kindOf(family_, ee->ee_type);
  return ReadStatus::Arrival;
}

}  // namespace icmp
