/*
 * Sends echo requests for probes over one socket per address family, opened on first use, and
 * matches what comes back to them. Each send takes a free 16-bit wire number as the echo sequence
 * and records the probe under it until release() returns the number. A readable socket, or poll(),
 * drains both queues, orders their arrivals by stamp, and matches each by sequence and
 * answersProbe() against the socket's identifier and this transport's cookie. Matches go to the
 * sink; everything else counts as foreign.
 */
#include "probe/icmp/IcmpTransport.h"

#include <errno.h>

#include <QSocketNotifier>
#include <algorithm>
#include <random>

#include "probe/icmp/AnswerMatch.h"

namespace probe {

namespace {

// At most this many reads per queue in one turn; anything left is read in a later turn.
constexpr int kReadsPerTurn = 256;

int indexOf(net::Family f) { return f == net::Family::V4 ? 0 : 1; }

}  // namespace

// Tries numbers from `next` upward, wrapping through all 65536 values once, and `next` moves past
// each one tried, so numbers go round-robin. With next = 65535 in use, the next try is 0. nullopt
// only when every number is taken.
std::optional<quint16> WireNumbers::take(quint16& next) {
  for (int i = 0; i < 65536; ++i) {
    const quint16 w = next++;
    if (!used_[w]) {
      used_[w] = true;
      return w;
    }
  }
  return std::nullopt;
}

IcmpTransport::IcmpTransport(icmp::SocketPreference preference, QObject* parent)
    : QObject(parent), preference_(preference) {
  // A 64-bit cookie from two draws, written into every echo payload, so answers to another
  // program's pings fail answersProbe(). The first wire number is random too.
  std::random_device rd;
  cookie_ = (quint64{rd()} << 32) | rd();
  nextWire_ = static_cast<quint16>(rd());
}

IcmpTransport::~IcmpTransport() {
  // The notifiers go before the sockets they watch, later: one of them may
  // be raising the signal that led here.
  for (auto*& n : notifiers_) {
    if (!n) continue;
    n->setEnabled(false);
    n->setParent(nullptr);
    n->deleteLater();
    n = nullptr;
  }
}

// A failed open leaves the slot empty, so the next call tries again; a successful one is kept and
// gets a notifier that calls onReadable() with its index.
icmp::IcmpSocket* IcmpTransport::socketFor(net::Family family, QString* message, int* error) {
  const int idx = indexOf(family);
  if (sockets_[idx]) return sockets_[idx].get();
  auto opened = icmp::IcmpSocket::open(family, preference_);
  if (!opened.socket) {
    if (message) *message = QString::fromStdString(opened.message);
    if (error) *error = opened.error;
    return nullptr;
  }
  sockets_[idx] = std::move(opened.socket);
  auto* n = new QSocketNotifier(sockets_[idx]->fd(), QSocketNotifier::Read, this);
  connect(n, &QSocketNotifier::activated, this, [this, idx] { onReadable(idx); });
  notifiers_[idx] = n;
  return sockets_[idx].get();
}

int IcmpTransport::prepare(net::Family family, QString& message) {
  int error = 0;
  // A failure that reports errno 0 still returns nonzero, so callers can treat 0 as success.
  return socketFor(family, &message, &error) ? 0 : (error ? error : EAFNOSUPPORT);
}

int IcmpTransport::send(ProbeId id, const ProbeRequest& r, qint64& sentMonoNs, qint64& sentRealNs) {
  int error = 0;
  icmp::IcmpSocket* socket = socketFor(r.target.family, nullptr, &error);
  if (!socket) return error ? error : EAFNOSUPPORT;
  // ENOBUFS when all 65536 wire numbers are held by unreleased probes.
  const auto wire = wires_.take(nextWire_);
  if (!wire) return ENOBUFS;
  // The cookie never changes, so the payload is rebuilt only when the requested size does.
  if (payload_.size() != static_cast<size_t>(r.size)) {
    payload_.assign(static_cast<size_t>(r.size), 0);
    icmp::fillEchoData(payload_, cookie_);
  }
  int64_t mono = 0, real = 0;
  const int err =
      socket->send(r.target, r.scopeId, *wire, payload_, r.hopLimit, r.dontFragment, mono, real);
  sentMonoNs = mono;
  sentRealNs = real;
  // Nothing went out, so the number is freed and no record is kept.
  if (err) {
    wires_.give(*wire);
    return err;
  }
  onWire_[*wire] = OnWire{id, r};
  wireOf_[id] = *wire;
  return 0;
}

// An unknown or already released id does nothing.
void IcmpTransport::release(ProbeId id) {
  auto it = wireOf_.find(id);
  if (it == wireOf_.end()) return;
  onWire_.erase(it->second);
  wires_.give(it->second);
  wireOf_.erase(it);
}

quint64 IcmpTransport::dropped() const {
  quint64 n = foreign_;
  for (const auto& s : sockets_) {
    if (!s) continue;
    n += s->drops().malformed + s->drops().badChecksum + s->drops().unusable;
  }
  return n;
}

std::optional<icmp::SocketKind> IcmpTransport::socketKind(net::Family family) const {
  const auto& s = sockets_[indexOf(family)];
  if (!s) return std::nullopt;
  return s->kind();
}

quint16 IcmpTransport::identifier(net::Family family) const {
  const auto& s = sockets_[indexOf(family)];
  return s ? s->identifier() : 0;
}

void IcmpTransport::poll() {
  for (int i = 0; i < 2; ++i)
    if (sockets_[i]) read(i);
}

void IcmpTransport::onReadable(int familyIndex) {
  read(familyIndex);
  // Last: the outcomes' handlers may destroy this transport.
  if (sink_) sink_->flush();
}

void IcmpTransport::read(int familyIndex) {
  icmp::IcmpSocket* s = sockets_[familyIndex].get();
  if (!s) return;
  // A datagram socket keeps errors apart from answers. Both queues are
  // read and what they held is taken in the order it arrived (by the
  // kernel's stamps): a probe answered and also named by an error is
  // settled by whichever came first, as on a raw socket.
  held_.clear();
  heldData_.clear();
  take(*s, icmp::IcmpSocket::Queue::Normal);
  const size_t normal = held_.size();
  take(*s, icmp::IcmpSocket::Queue::Errors);
  // Sorting is needed only when both queues yielded arrivals; the stable sort keeps each queue's
  // own order among equal stamps.
  if (normal > 0 && normal < held_.size()) {
    const auto stamp = [](const Held& h) {
      return h.arrival.kernelRealtimeNs ? h.arrival.kernelRealtimeNs : h.arrival.realtimeNs;
    };
    std::stable_sort(held_.begin(), held_.end(),
                     [&](const Held& a, const Held& b) { return stamp(a) < stamp(b); });
  }
  for (Held& h : held_) {
    // Data is re-pointed only now, because heldData_ may reallocate while arrivals are taken;
    // offsets survive that, pointers would not.
    h.arrival.data = std::span<const uint8_t>(heldData_.data() + h.offset, h.arrival.data.size());
    report(h.arrival);
  }
  held_.clear();
}

void IcmpTransport::take(icmp::IcmpSocket& socket, icmp::IcmpSocket::Queue queue) {
  for (int i = 0; i < kReadsPerTurn; ++i) {
    Held h;
    int err = 0;
    const auto status = socket.read(queue, h.arrival, err);
    if (status == icmp::IcmpSocket::ReadStatus::Empty ||
        status == icmp::IcmpSocket::ReadStatus::Failed)
      break;
    // Dropped messages still use up one of the turn's reads.
    if (status == icmp::IcmpSocket::ReadStatus::Dropped) continue;
    // The arrival's data lives in the socket's buffer only until its next
    // read.
    h.offset = heldData_.size();
    heldData_.insert(heldData_.end(), h.arrival.data.begin(), h.arrival.data.end());
    held_.push_back(h);
  }
}

void IcmpTransport::report(const icmp::Arrival& a) {
  // The sequence finds the candidate probe; answersProbe() decides whether the rest agrees.
  const auto found = onWire_.find(a.sequence);
  const icmp::IcmpSocket* s = sockets_[indexOf(a.family)].get();
  if (found == onWire_.end() || !s ||
      !answersProbe(a, found->second.request, found->first, s->identifier(), cookie_)) {
    ++foreign_;
    return;
  }
  TransportAnswer t;
  t.id = found->second.id;
  t.hasFrom = a.hasFrom;
  t.from = a.from;
  t.readMonoNs = a.monotonicNs;
  t.readRealNs = a.realtimeNs;
  t.kernelRealNs = a.kernelRealtimeNs;
  if (a.what == icmp::Arrival::What::Error) {
    // Type in the high byte, code in the low: IPv4 time exceeded (11, 0) gives 0x0B00 = 2816.
    t.errorCode = (a.type << 8) | a.code;
    QString text = QString::fromStdString(icmp::describe(a.family, a.type, a.code));
    const bool mtuError =
        a.kind == icmp::Kind::PacketTooBig ||
        (a.family == net::Family::V4 && a.kind == icmp::Kind::Unreachable && a.code == 4);
    if (mtuError && a.mtu) text += QStringLiteral(" (MTU %1)").arg(a.mtu);
    t.reason = text;
    t.targetUnreachable = a.kind == icmp::Kind::Unreachable || a.kind == icmp::Kind::PacketTooBig;
    t.mpls = a.mpls;
    // Only code 0 of time exceeded is a hop limit running out; any other code is reported as a
    // plain error.
    t.what = (a.kind == icmp::Kind::TimeExceeded && a.code == 0) ? TransportAnswer::What::HopLimit
                                                                 : TransportAnswer::What::Error;
  }
  // A probe is answered once: a duplicate of this answer is foreign.
  release(t.id);
  if (sink_) sink_->answered(t);
}

}  // namespace probe
