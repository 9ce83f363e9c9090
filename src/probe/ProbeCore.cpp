/*
 * Keeps every submitted probe in a table with its deadline, leaves the wire to one transport per
 * kind, and turns answers, timeouts, send failures and cancellations into outcomes queued in
 * ready_. Outcomes leave only through flush(), which emits settled() one at a time; it runs from
 * poll() on the timer, from a transport's sink call, or from the queued call postFlush() posts.
 * Each path that ends a probe goes through finish(), which drops it from the table and has its
 * transport release it. After any change to the table, rearm() points the single timer at the
 * earliest deadline.
 */
#include "probe/ProbeCore.h"

#include <errno.h>

#include <QPointer>
#include <algorithm>
#include <cstring>

#include "net/Clock.h"
#include "net/MonotonicTimer.h"
#include "probe/RoundTrip.h"
#include "probe/icmp/IcmpSocket.h"
#include "probe/icmp/IcmpTransport.h"
#include "probe/tcp/TcpTransport.h"

namespace probe {

namespace {
// Nanoseconds per millisecond, for turning timeoutMs into a monotonic deadline.
constexpr qint64 kMs = 1000000;
}

ProbeCore::ProbeCore(QObject* parent)
    : QObject(parent), timer_(std::make_unique<net::MonotonicTimer>(this, [this] { onTimer(); })) {}

ProbeCore::~ProbeCore() = default;

void ProbeCore::setTransport(TransportKind kind, std::unique_ptr<ProbeTransport> transport) {
  if (transport) transport->attach(this);
  transports_[kind] = std::move(transport);
}

ProbeTransport* ProbeCore::transport(TransportKind kind) {
  // A kind that has no entry, or whose entry setTransport() left null, gets a default transport
  // made here and attached before use.
  auto& t = transports_[kind];
  if (!t) {
    switch (kind) {
      case TransportKind::Icmp: t = std::make_unique<IcmpTransport>(); break;
      case TransportKind::Tcp: t = std::make_unique<TcpTransport>(); break;
    }
    t->attach(this);
  }
  return t.get();
}

int ProbeCore::prepare(TransportKind kind, net::Family family, QString& message) {
  // The timer is checked first, so a missing timer shows up as EMFILE before any transport opens a
  // socket.
  if (!timer_->valid()) {
    message = QStringLiteral("The echo engine could not create its timer.");
    return EMFILE;
  }
  return transport(kind)->prepare(family, message);
}

ProbeId ProbeCore::submit(const ProbeRequest& request, SendReport* report) {
  // Pre-increment from 0 makes the first id 1, so 0 never names a probe.
  const ProbeId id = ++nextId_;
  InFlight p;
  p.id = id;
  p.request = request;
  qint64 sentMono = 0, sentReal = 0;
  int err = timer_->valid() ? 0 : EMFILE;
  if (!err) err = transport(request.transport)->send(id, request, sentMono, sentReal);
  if (report) *report = SendReport{err, sentMono, sentReal};
  if (err) {
    // Told later, like every outcome: a handler never runs inside submit().
    p.sentMono = sentMono ? sentMono : net::monotonicNowNs();
    p.sentReal = sentReal ? sentReal : net::realtimeNowNs();
    ProbeOutcome o = outcomeFor(p);
    o.kind = ProbeOutcome::Kind::Unreachable;
    o.sendError = err;
    o.targetUnreachable = err == ENETUNREACH || err == EHOSTUNREACH;
    o.reason = QString::fromLocal8Bit(std::strerror(err));
    ready_.push_back(std::move(o));
    postFlush();
    return id;
  }
  p.sentMono = sentMono;
  p.sentReal = sentReal;
  // Sent at monotonic 1000000000 ns with timeoutMs 2000, the deadline is 1000000000 + 2000 *
  // 1000000 = 3000000000 ns.
  p.deadline = sentMono + qint64{request.timeoutMs} * kMs;
  table_.add(p);
  rearm();
  return id;
}

void ProbeCore::giveUpAt(ProbeId id, qint64 deadlineMonoNs) {
  const InFlight* p = table_.find(id);
  if (!p) return;
  // The own timeout is recomputed so that giveUpAt() can only bring the deadline forward: a later
  // deadlineMonoNs loses to the min().
  const qint64 own = p->sentMono + qint64{p->request.timeoutMs} * kMs;
  table_.setDeadline(id, std::min(deadlineMonoNs, own));
  rearm();
}

void ProbeCore::cancel(ProbeId id) {
  const InFlight* p = table_.find(id);
  if (!p) return;
  ProbeOutcome o = outcomeFor(*p);
  // The kind stays at its default, Lost; only the flag marks it as cancelled.
  o.cancelled = true;
  finish(std::move(o));
  postFlush();
  rearm();
}

bool ProbeCore::pending(ProbeId id) const { return table_.find(id) != nullptr; }

ProbeOutcome ProbeCore::outcomeFor(const InFlight& p) {
  ProbeOutcome o;
  o.id = p.id;
  o.request = p.request;
  o.sentMonoNs = p.sentMono;
  o.sentRealNs = p.sentReal;
  return o;
}

void ProbeCore::finish(ProbeOutcome outcome) {
  const ProbeId id = outcome.id;
  table_.erase(id);
  if (auto it = transports_.find(outcome.request.transport); it != transports_.end() && it->second)
    it->second->release(id);
  ready_.push_back(std::move(outcome));
}

void ProbeCore::answered(const TransportAnswer& a) {
  const InFlight* p = table_.find(a.id);
  if (!p) {
    ++late_;
    return;
  }
  // A transport's own measurement, when it gives one, wins; otherwise the round trip comes from
  // the send stamps and the read stamps.
  const qint64 rtt =
      a.measuredRttNs >= 0
          ? a.measuredRttNs
          : roundTripNs({p->sentMono, p->sentReal, a.readMonoNs, a.readRealNs, a.kernelRealNs});
  ProbeOutcome o = outcomeFor(*p);
  // The outcome is finished with no answer fields set, so it goes out as Lost; late_ counts only
  // answers whose probe is already gone from the table.
  if (p->sentMono + rtt > p->deadline) {
    // Read after its limit (the thread was busy): it had been given up.
    finish(std::move(o));
    return;
  }
  o.hasFrom = a.hasFrom;
  o.from = a.from;
  o.rttNs = rtt;
  o.portState = a.portState;
  switch (a.what) {
    case TransportAnswer::What::Reply: o.kind = ProbeOutcome::Kind::Reply; break;
    case TransportAnswer::What::HopLimit: o.kind = ProbeOutcome::Kind::HopReply; break;
    case TransportAnswer::What::Error: o.kind = ProbeOutcome::Kind::Unreachable; break;
  }
  // Only hop and error answers carry a code, reason, reachability and MPLS labels; a Reply leaves
  // them at their defaults.
  if (a.what != TransportAnswer::What::Reply) {
    o.errorCode = a.errorCode;
    o.reason = a.reason;
    o.targetUnreachable = a.targetUnreachable;
    o.mpls = a.mpls;
  }
  finish(std::move(o));
}

void ProbeCore::expire(qint64 now) {
  for (ProbeId id : table_.due(now)) {
    const InFlight* p = table_.find(id);
    // Each id from due() is looked up again and skipped if it is no longer in the table.
    if (!p) continue;
    finish(outcomeFor(*p));
  }
}

void ProbeCore::poll() {
  // A settled() handler run by flush() may destroy the core, so the guard keeps rearm() from
  // touching a dead object.
  QPointer<ProbeCore> self(this);
  // What has arrived counts before anything is taken to have timed out.
  for (auto& [kind, t] : transports_)
    if (t) t->poll();
  expire(net::monotonicNowNs());
  flush();
  if (self) rearm();
}

void ProbeCore::onTimer() { poll(); }

void ProbeCore::postFlush() {
  // Any number of calls before the queued one runs post only one flush.
  if (flushPosted_) return;
  flushPosted_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        flushPosted_ = false;
        flush();
      },
      Qt::QueuedConnection);
}

void ProbeCore::flush() {
  QPointer<ProbeCore> self(this);
  // One at a time: a handler may submit, cancel, flush again or destroy us.
  while (!ready_.empty()) {
    // The outcome is taken off the queue before emitting, so a handler that queues more or flushes
    // again sees a consistent queue.
    const ProbeOutcome o = std::move(ready_.front());
    ready_.pop_front();
    Q_EMIT settled(o);
    if (!self) return;
  }
  rearm();
}

void ProbeCore::rearm() {
  const auto next = table_.nextDeadline();
  // With nothing in flight the timer is armed with 0.
  timer_->arm(next ? *next : 0);
}

}  // namespace probe
