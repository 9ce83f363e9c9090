#include "probe/tcp/TcpTransport.h"

#include <errno.h>
#include <linux/errqueue.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cstring>
#include <vector>

#include "net/Clock.h"
#include "net/SocketAddress.h"
#include "net/SocketRead.h"
#include "probe/icmp/IcmpPacket.h"

namespace probe {

namespace {

constexpr qint64 kUs = 1000;

int setInt(int fd, int level, int name, int value) {
  return setsockopt(fd, level, name, &value, sizeof value);
}

// Whether the kernel had to send the SYN again: such a connection's time
// is not a round trip, and its first SYN was lost.
bool synSentAgain(int fd) {
  tcp_info info{};
  socklen_t len = sizeof info;
  if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) != 0) return false;
  return info.tcpi_total_retrans > 0;
}

// The kernel's SYN round trip, in ns; -1 when it has none.
qint64 synRoundTripNs(int fd) {
  tcp_info info{};
  socklen_t len = sizeof info;
  if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) != 0 || info.tcpi_rtt == 0) return -1;
  return qint64{info.tcpi_rtt} * kUs;
}

}  // namespace

TcpTransport::TcpTransport(QObject* parent) : QObject(parent) {}

TcpTransport::~TcpTransport() {
  for (auto& [id, flight] : flights_) close(flight);
}

int TcpTransport::prepare(net::Family family, QString& message) {
  const int fd = socket(family == net::Family::V4 ? AF_INET : AF_INET6,
                        SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    const int err = errno;
    message = QStringLiteral("Cannot open a TCP socket: %1.")
                  .arg(QString::fromLocal8Bit(std::strerror(err)));
    return err;
  }
  ::close(fd);
  return 0;
}

namespace {

// A socket for one probe, hop limit and error queue set; -1 with errno.
int probeSocket(bool v4, int hopLimit) {
  const int fd = socket(v4 ? AF_INET : AF_INET6, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const linger reset{1, 0};
  const bool ready = (v4 ? setInt(fd, IPPROTO_IP, IP_TTL, hopLimit) == 0 &&
                               setInt(fd, IPPROTO_IP, IP_RECVERR, 1) == 0
                         : setInt(fd, IPPROTO_IPV6, IPV6_UNICAST_HOPS, hopLimit) == 0 &&
                               setInt(fd, IPPROTO_IPV6, IPV6_RECVERR, 1) == 0) &&
                     setInt(fd, SOL_SOCKET, SO_TIMESTAMPNS, 1) == 0 &&
                     setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset) == 0 &&
                     // Lets the flow's next probe bind this one's port while
                     // it is still out (its connect() then says so).
                     setInt(fd, SOL_SOCKET, SO_REUSEADDR, 1) == 0;
  if (!ready) {
    const int err = errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

// Binds a probe socket to the flow's source port (on any address). Both
// sockets of a reuse must ask for it, so another program's socket on that
// port still makes the bind fail.
bool bindSourcePort(int fd, net::Family family, quint16 port) {
  const net::SocketAddress local = net::anyAddress(family, port);
  return bind(fd, local.get(), local.length) == 0;
}

quint16 sourcePort(int fd) {
  net::SocketAddress local;
  local.length = sizeof local.storage;
  if (getsockname(fd, local.get(), &local.length) != 0) return 0;
  return net::portOf(local.get(), local.length);
}

// A flow: the target, its port and the hop limit.
QByteArray flowKey(const ProbeRequest& r) {
  QByteArray key(reinterpret_cast<const char*>(r.target.bytes.data()),
                 r.target.family == net::Family::V4 ? 4 : 16);
  key.append(char(r.port >> 8)).append(char(r.port & 0xff)).append(char(r.hopLimit));
  return key;
}

// Flows remembered at most; a process that probes ever new targets starts
// afresh rather than grow.
constexpr size_t kMostFlows = 4096;

}  // namespace

int TcpTransport::send(ProbeId id, const ProbeRequest& r, qint64& sentMonoNs, qint64& sentRealNs) {
  const bool v4 = r.target.family == net::Family::V4;
  sentMonoNs = net::monotonicNowNs();
  sentRealNs = net::realtimeNowNs();
  int fd = probeSocket(v4, r.hopLimit);
  if (fd < 0) return errno;
  // The same flow leaves from the same source port while that port is
  // free (the probe before it is done): routers that spread flows over
  // several paths by their ports then send every probe of a hop the same
  // way. Probes in flight together cannot share a port (a connection is
  // its four addresses and ports), so those take a port of their own.
  const QByteArray key = flowKey(r);
  const auto known = flowPorts_.find(key);
  const bool bound =
      known != flowPorts_.end() && bindSourcePort(fd, r.target.family, known->second);
  if (known != flowPorts_.end() && !bound) {
    ::close(fd);
    fd = probeSocket(v4, r.hopLimit);
    if (fd < 0) return errno;
  }
  Flight f;
  f.fd = fd;
  f.family = r.target.family;
  f.target = r.target;
  f.flow = key;

  const net::SocketAddress to = net::socketAddress(r.target, r.port, r.scopeId);
  sentMonoNs = net::monotonicNowNs();
  sentRealNs = net::realtimeNowNs();
  int rc;
  do {
    rc = ::connect(fd, to.get(), to.length);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0 && errno == EADDRNOTAVAIL && bound) {
    // The flow's connection is still in flight: this probe goes on its own.
    ::close(fd);
    fd = probeSocket(v4, r.hopLimit);
    if (fd < 0) return errno;
    f.fd = fd;
    sentMonoNs = net::monotonicNowNs();
    sentRealNs = net::realtimeNowNs();
    do {
      rc = ::connect(fd, to.get(), to.length);
    } while (rc != 0 && errno == EINTR);
  }
  if (rc != 0 && errno != EINPROGRESS) {
    // Refused here (no route, no address, no descriptors): the core makes
    // it an outcome with this reason.
    const int err = errno;
    ::close(fd);
    return err;
  }
  // A new flow, or one whose port was taken by another socket meanwhile,
  // goes on from this probe's port.
  if (known == flowPorts_.end() || !bound) {
    if (known == flowPorts_.end() && flowPorts_.size() >= kMostFlows) flowPorts_.clear();
    if (const quint16 port = sourcePort(fd)) flowPorts_[key] = port;
  }
  // Completion shows as writable; an error, as readable and writable.
  f.readable = new QSocketNotifier(fd, QSocketNotifier::Read, this);
  f.writable = new QSocketNotifier(fd, QSocketNotifier::Write, this);
  connect(f.readable, &QSocketNotifier::activated, this, [this, id] { onEvent(id); });
  connect(f.writable, &QSocketNotifier::activated, this, [this, id] { onEvent(id); });
  flights_.emplace(id, f);
  return 0;
}

void TcpTransport::release(ProbeId id) {
  auto it = flights_.find(id);
  if (it == flights_.end()) return;
  close(it->second);
  flights_.erase(it);
}

void TcpTransport::close(Flight& f) {
  for (QSocketNotifier* n : {f.readable, f.writable}) {
    if (!n) continue;
    // Not deleted here: it may be raising the signal that led here.
    n->setEnabled(false);
    n->deleteLater();
  }
  f.readable = f.writable = nullptr;
  if (f.fd >= 0) ::close(f.fd);  // a reset: SO_LINGER 0
  f.fd = -1;
}

void TcpTransport::poll() {
  std::vector<ProbeId> ready;
  for (const auto& [id, f] : flights_) {
    pollfd p{f.fd, POLLIN | POLLOUT, 0};
    if (::poll(&p, 1, 0) > 0 && p.revents) ready.push_back(id);
  }
  for (ProbeId id : ready) {
    auto it = flights_.find(id);
    if (it != flights_.end()) readAnswer(id, it->second);
  }
}

void TcpTransport::onEvent(ProbeId id) {
  auto it = flights_.find(id);
  if (it == flights_.end()) return;
  if (!readAnswer(id, it->second)) return;
  // Last: the outcomes' handlers may destroy this transport.
  if (sink_) sink_->flush();
}

bool TcpTransport::readAnswer(ProbeId id, Flight& f) {
  TransportAnswer a;
  a.id = id;

  // A router's message first: it names who answered and why.
  char data[256];
  net::Received got;
  int readErr = 0;
  const net::ReadStatus read =
      net::readMessage(f.fd, net::Queue::Errors,
                       std::span(reinterpret_cast<uint8_t*>(data), sizeof data), got, readErr);
  a.readMonoNs = got.monotonicNs;
  a.readRealNs = got.realtimeNs;
  if (read == net::ReadStatus::Message) {
    a.kernelRealNs = got.kernelRealtimeNs;
    if (got.hasError && got.error.fromNetwork()) {
      const net::QueuedError& ee = got.error;
      if (synSentAgain(f.fd)) {
        // A router's word about a SYN sent again: no round trip, and the
        // answer to the first SYN was lost. The core times the probe out.
        ++dropped_;
        close(f);
        return false;
      }
      a.hasFrom = ee.hasOffender;
      a.from = ee.offender;
      const icmp::Kind kind = icmp::kindOf(f.family, ee.type);
      a.errorCode = (ee.type << 8) | ee.code;
      a.reason = QString::fromStdString(icmp::describe(f.family, ee.type, ee.code));
      if (kind == icmp::Kind::TimeExceeded && ee.code == 0) {
        a.what = TransportAnswer::What::HopLimit;
      } else {
        a.what = TransportAnswer::What::Error;
        a.targetUnreachable = kind == icmp::Kind::Unreachable || kind == icmp::Kind::PacketTooBig;
      }
      release(id);
      if (sink_) sink_->answered(a);
      return true;
    }
    // A local error on the queue: what SO_ERROR says below tells it.
  }

  int err = 0;
  socklen_t len = sizeof err;
  if (getsockopt(f.fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
  if (err == 0) {
    // Writable without an error: connected, unless still connecting.
    sockaddr_storage peer{};
    socklen_t peerLen = sizeof peer;
    if (getpeername(f.fd, reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0) return false;
    if (synSentAgain(f.fd)) {
      // Its first SYN was lost: the core times the probe out.
      ++dropped_;
      close(f);
      return false;
    }
    a.what = TransportAnswer::What::Reply;
    a.portState = PortState::Open;
    a.hasFrom = true;
    a.from = f.target;
    a.measuredRttNs = synRoundTripNs(f.fd);
    // The service's end of this connection may still be closing (its
    // close after accept crosses our reset): a SYN from the same port now
    // would meet that socket, get an ACK instead of a SYN-ACK and be sent
    // again a second later, a loss that is not on the path. The flow's
    // next probe takes a fresh port.
    if (const auto it = flowPorts_.find(f.flow);
        it != flowPorts_.end() && it->second == sourcePort(f.fd))
      flowPorts_.erase(it);
  } else if (err == ECONNREFUSED) {
    if (synSentAgain(f.fd)) {
      ++dropped_;
      close(f);
      return false;
    }
    a.what = TransportAnswer::What::Reply;
    a.portState = PortState::Closed;
    a.hasFrom = true;
    a.from = f.target;
  } else if (err == ETIMEDOUT) {
    // The kernel gave up on its own: a loss, which the core reports.
    close(f);
    return false;
  } else {
    a.what = TransportAnswer::What::Error;
    a.errorCode = err;
    a.reason = QString::fromLocal8Bit(std::strerror(err));
    a.targetUnreachable = err == EHOSTUNREACH || err == ENETUNREACH;
  }
  release(id);
  if (sink_) sink_->answered(a);
  return true;
}

}  // namespace probe
