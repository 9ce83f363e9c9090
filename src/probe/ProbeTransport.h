#pragma once

// The seam between the probing core and the wire: what a transport does
// for the core, and what the core hears back from it.
//
// A transport puts one probe on the wire per send(), keyed by the core's
// ProbeId; how it finds that probe again in an answer (an ICMP sequence,
// a TCP port, ...) is its own business and never reaches the core. It
// reports each answer that matches a probe it still holds, with the stamps
// taken when the answer was read; timing out, round trips and delivering
// outcomes are the core's. A transport never decides that a probe is lost
// and never raises an outcome itself.
//
// The core calls it only from the user-interface thread; a transport calls
// its sink on that thread too, from its own socket notifiers or from poll().

#include <QString>
#include <QtGlobal>

#include "net/Address.h"
#include "probe/PortState.h"
#include "probe/icmp/IcmpPacket.h"

namespace probe {

// A probe's number in its probing core: unique for the core's life, never 0.
using ProbeId = quint64;

// The transports a probe may name. A new kind gets a transport of its own
// and leaves the core as it is.
enum class TransportKind : quint8 { Icmp, Tcp };

// One probe as its submitter asks for it.
struct ProbeRequest {
  net::IpAddress target;
  quint32 scopeId = 0;  // IPv6 link-local zone
  int hopLimit = 64;    // 1..255
  int size = 32;        // data bytes the probe carries
  int timeoutMs = 2000;
  bool dontFragment = false;
  TransportKind transport = TransportKind::Icmp;
  quint16 port = 0;  // Tcp: the target's port
};

// An answer a transport matched to one of its probes.
struct TransportAnswer {
  enum class What : quint8 {
    Reply,     // the target answered
    HopLimit,  // a node on the way said the hop limit ran out
    Error,     // a node said the probe cannot be delivered (or another error)
  };
  ProbeId id = 0;
  What what = What::Reply;
  bool hasFrom = false;
  net::IpAddress from;             // who answered or reported
  int errorCode = 0;               // HopLimit, Error: the transport's code of the error
  QString reason;                  // HopLimit, Error: readable, without the reporter
  bool targetUnreachable = false;  // Error: it says the target cannot be reached
  icmp::MplsStack mpls;            // HopLimit, Error: labels the reporter gave
  // Reply over a transport with ports: whether the target's port took the
  // connection or refused it.
  PortState portState = PortState::None;
  // The transport's own exact round trip (the kernel's measurement), used
  // in place of the stamps when it is 0 or more.
  qint64 measuredRttNs = -1;
  // When the answer was read (the clocks are read right before the read):
  // monotonic and wall clock, and the kernel's receive stamp (wall clock;
  // 0 when there is none).
  qint64 readMonoNs = 0;
  qint64 readRealNs = 0;
  qint64 kernelRealNs = 0;
};

// Where a transport reports. answered() may be called several times in a
// row; flush() follows once the transport is done for now and touches
// nothing of its own afterwards (handlers of the outcomes it releases may
// destroy it).
class ProbeSink {
 public:
  virtual void answered(const TransportAnswer& answer) = 0;
  virtual void flush() = 0;

 protected:
  ~ProbeSink() = default;
};

class ProbeTransport {
 public:
  virtual ~ProbeTransport() = default;

  virtual void attach(ProbeSink* sink) = 0;
  // Gets ready to send to a family (opening what it needs). 0, or an errno
  // with a message that says what to change.
  virtual int prepare(net::Family family, QString& message) = 0;
  // Puts the probe on the wire. 0, or an errno when it could not leave;
  // the two clocks are read right before it leaves.
  virtual int send(ProbeId id, const ProbeRequest& request, qint64& sentMonoNs,
                   qint64& sentRealNs) = 0;
  // The probe has its outcome: what answers it from now on is not ours.
  virtual void release(ProbeId id) = 0;
  // Reads what has arrived and reports it, without flush().
  virtual void poll() = 0;
  // Things read that were not counted: malformed, or answering no probe.
  virtual quint64 dropped() const = 0;
};

}  // namespace probe
