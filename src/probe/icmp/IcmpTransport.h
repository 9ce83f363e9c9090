#pragma once

// Probes as ICMP echo requests: the probing core's first transport.
//
// One socket per address family, opened on first use: an ICMP datagram
// socket where the system allows one, else a raw socket (or only the kind
// a preference asks for). Each probe leaves with the next free 16-bit
// sequence number and data that starts with this transport's random
// cookie; what is read counts only when AnswerMatch says it answers a
// probe still held here (see AnswerMatch.h). Those answers go to the
// sink with their receive stamps; everything else is dropped and counted.
//
// It keeps no deadline and never decides that a probe is lost: that is
// the core's. It never resolves names.

#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "probe/ProbeTransport.h"
#include "probe/icmp/IcmpSocket.h"

class QSocketNotifier;

namespace probe {

// The ICMP sequences in use, and the next free one.
class WireNumbers {
 public:
  // A number not in use, searching from `next` on and leaving `next` past
  // it; empty when all 65536 are taken. It is then in use.
  std::optional<quint16> take(quint16& next);
  void give(quint16 wire) { used_[wire] = false; }
  bool inUse(quint16 wire) const { return used_[wire]; }

 private:
  std::vector<bool> used_ = std::vector<bool>(65536, false);
};

class IcmpTransport final : public QObject, public ProbeTransport {
  Q_OBJECT

 public:
  explicit IcmpTransport(icmp::SocketPreference preference = icmp::SocketPreference::Auto,
                         QObject* parent = nullptr);
  ~IcmpTransport() override;

  void attach(ProbeSink* sink) override { sink_ = sink; }
  int prepare(net::Family family, QString& message) override;
  int send(ProbeId id, const ProbeRequest& request, qint64& sentMonoNs,
           qint64& sentRealNs) override;
  void release(ProbeId id) override;
  void poll() override;
  quint64 dropped() const override;

  // For tests, benchmarks and diagnostics.
  std::optional<icmp::SocketKind> socketKind(net::Family family) const;
  quint16 identifier(net::Family family) const;  // 0 before the family's first use
  quint64 cookie() const { return cookie_; }
  void setNextWireSequence(quint16 sequence) { nextWire_ = sequence; }

 private:
  // Something read, its data held in heldData_ until reported.
  struct Held {
    icmp::Arrival arrival;
    size_t offset = 0;
  };

  icmp::IcmpSocket* socketFor(net::Family family, QString* message, int* error);
  // Reads up to a turn's worth from one socket, reporting what matches in
  // the order it arrived.
  void read(int familyIndex);
  // Reads one queue of a socket into held_.
  void take(icmp::IcmpSocket& socket, icmp::IcmpSocket::Queue queue);
  void report(const icmp::Arrival& arrival);
  void onReadable(int familyIndex);

  icmp::SocketPreference preference_;
  ProbeSink* sink_ = nullptr;
  std::unique_ptr<icmp::IcmpSocket> sockets_[2];
  QSocketNotifier* notifiers_[2] = {nullptr, nullptr};
  quint64 cookie_ = 0;
  quint16 nextWire_ = 0;
  WireNumbers wires_;
  struct OnWire {
    ProbeId id = 0;
    ProbeRequest request;
  };
  std::unordered_map<quint16, OnWire> onWire_;  // by ICMP sequence
  std::unordered_map<ProbeId, quint16> wireOf_;
  std::vector<uint8_t> payload_;
  std::vector<Held> held_;
  std::vector<uint8_t> heldData_;
  quint64 foreign_ = 0;
};

}  // namespace probe
