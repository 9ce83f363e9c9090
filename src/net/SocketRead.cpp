/*
 * Reads one message with recvmsg without blocking, from either the normal queue or the error
 * queue. It unpacks the ancillary data into a Received: the kernel receive stamp, the IPv6
 * destination from packet info, and a queued error with its offender. Both clocks are sampled
 * right before each attempt, so a stamp can be compared with the moment of the read. EINTR
 * retries; EAGAIN becomes Empty, and any other error becomes Failed with errno.
 */
#include "net/SocketRead.h"

#include <errno.h>
#include <linux/errqueue.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>

#include <cstring>

#include "net/Clock.h"
#include "net/SocketAddress.h"

namespace net {

bool QueuedError::fromNetwork() const {
  // Any other origin, such as SO_EE_ORIGIN_LOCAL, is an error raised on this host.
  return origin == SO_EE_ORIGIN_ICMP || origin == SO_EE_ORIGIN_ICMP6;
}

ReadStatus readMessage(int fd, Queue queue, std::span<uint8_t> data, Received& out, int& err) {
  // Room for a stamp, packet info and an extended error with an IPv6 offender address, all in one
  // message.
  alignas(cmsghdr) unsigned char control[512];
  sockaddr_storage name{};
  iovec iov{data.data(), data.size()};
  msghdr msg{};
  msg.msg_name = &name;
  msg.msg_namelen = sizeof name;
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  const int flags = MSG_DONTWAIT | (queue == Queue::Errors ? MSG_ERRQUEUE : 0);
  // Reset first, so that nothing from an earlier message survives when a control message is absent
  // from this one.
  out = Received{};
  ssize_t n;
  do {
    // The clocks are re-read on each retry, so they stay right before the recvmsg that succeeds.
    out.monotonicNs = monotonicNowNs();
    out.realtimeNs = realtimeNowNs();
    n = recvmsg(fd, &msg, flags);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK) return ReadStatus::Empty;
    err = errno;
    return ReadStatus::Failed;
  }
  out.length = static_cast<size_t>(n);
  out.truncated = (msg.msg_flags & MSG_TRUNC) != 0;
  // recvmsg sets msg_namelen to the real length of the address, and addressOf checks that length
  // against the family.
  out.hasPeer = addressOf(reinterpret_cast<const sockaddr*>(&name), msg.msg_namelen, out.peer);

  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
    // The payload length without header and padding; each branch requires its full structure
    // before copying.
    const size_t payload = c->cmsg_len - CMSG_LEN(0);
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS &&
        payload >= sizeof(timespec)) {
      timespec ts;
      std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
      out.kernelRealtimeNs = nanosecondsOf(ts);
    } else if (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_PKTINFO &&
               payload >= sizeof(in6_pktinfo)) {
      in6_pktinfo info;
      std::memcpy(&info, CMSG_DATA(c), sizeof info);
      out.destination.family = Family::V6;
      std::memcpy(out.destination.bytes.data(), &info.ipi6_addr, 16);
      out.hasDestination = true;
    } else if (((c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_RECVERR) ||
                (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_RECVERR)) &&
               payload >= sizeof(sock_extended_err)) {
      sock_extended_err ee;
      std::memcpy(&ee, CMSG_DATA(c), sizeof ee);
      QueuedError& e = out.error;
      out.hasError = true;
      e.origin = ee.ee_origin;
      e.type = ee.ee_type;
      e.code = ee.ee_code;
      e.info = ee.ee_info;
      e.extensionOffset =
          (ee.ee_rfc4884.flags & SO_EE_RFC4884_FLAG_INVALID) ? 0 : ee.ee_rfc4884.len;
      // The offender follows the extended error within the same message.
      const auto* offender =
          reinterpret_cast<const sockaddr*>(CMSG_DATA(c) + sizeof(sock_extended_err));
      // The offender's length is what remains of the payload after sock_extended_err, so a
      // missing, short or foreign-family offender leaves hasOffender false.
      e.hasOffender = addressOf(offender, static_cast<socklen_t>(payload - sizeof ee), e.offender);
    }
  }
  return ReadStatus::Message;
}

}  // namespace net
