#pragma once

// Probes as TCP connection attempts: a transport for hosts and networks
// that drop ICMP echo, with no privilege needed.
//
// Each probe is a non-blocking socket of its own whose hop limit is set
// before connect(), with IP_RECVERR / IPV6_RECVERR on, so that a router's
// time-exceeded or unreachable message arrives on the socket's error queue
// with the router as its offender. The outcome is read from the error
// queue's ICMP type and code where there is one (SO_ERROR reads
// EHOSTUNREACH for a time-exceeded and an unreachable alike); otherwise a
// completed connection is the target answering with its port open, a
// reset (ECONNREFUSED) the target answering with its port closed. A
// connection whose SYN had to be sent again is not reported, whoever
// answered (the target or a router): half the SYNs or half the routers'
// messages dropped must read as loss, not as one-second round trips; the
// core times such a probe out.
//
// The round trip of an open port is the kernel's SYN round trip from
// TCP_INFO; a router's message has its receive stamp; a reset, the moment
// it was read. Every socket is closed with a reset (SO_LINGER 0): no data
// is ever sent, and no TIME-WAIT or half-open socket is left on either
// side. Probes of one flow (target, port, hop limit) leave from one source
// port while they do not overlap, so load-balanced paths route them alike,
// except after a completed handshake (see readAnswer()).

#include <QByteArray>
#include <QObject>
#include <QString>
#include <map>
#include <unordered_map>

#include "probe/ProbeTransport.h"

class QSocketNotifier;

namespace probe {

class TcpTransport final : public QObject, public ProbeTransport {
  Q_OBJECT

 public:
  explicit TcpTransport(QObject* parent = nullptr);
  ~TcpTransport() override;

  void attach(ProbeSink* sink) override { sink_ = sink; }
  int prepare(net::Family family, QString& message) override;
  int send(ProbeId id, const ProbeRequest& request, qint64& sentMonoNs,
           qint64& sentRealNs) override;
  void release(ProbeId id) override;
  void poll() override;
  quint64 dropped() const override { return dropped_; }

  // Sockets still open (tests).
  size_t openSockets() const { return flights_.size(); }

 private:
  struct Flight {
    int fd = -1;
    net::Family family = net::Family::V4;
    net::IpAddress target;
    QByteArray flow;  // its flow's key (flowPorts_)
    QSocketNotifier* readable = nullptr;
    QSocketNotifier* writable = nullptr;
  };

  void onEvent(ProbeId id);
  // Reads what the socket says; true when it reported an answer or knows
  // the probe is done (it is then released).
  bool readAnswer(ProbeId id, Flight& flight);
  void close(Flight& flight);

  ProbeSink* sink_ = nullptr;
  std::unordered_map<ProbeId, Flight> flights_;
  // Each flow's source port (see send()).
  std::map<QByteArray, quint16> flowPorts_;
  quint64 dropped_ = 0;
};

}  // namespace probe
