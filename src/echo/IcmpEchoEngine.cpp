/*
 * Sends ICMP echo requests in two modes: a timed run (setEnabled) whose turns come from schedule_,
 * and a blocking Echo() that waits for its answer in a nested event loop. Every request is a Probe
 * in probes_, keyed by its wire number. onReadable reads arrivals, handleArrival matches them, and
 * settle routes each by owner: run probes become events, an Echo probe wakes the waits, and ahead
 * or spare probes stay until an Echo() claims them. rearm() folds probe timeouts, the next turn
 * and the wait bounds into one timer, and onTimer reads, expires, runs a turn and wakes due waits.
 * life_ is shared so that code after an emit can tell whether a handler destroyed the engine.
 */
#include "echo/IcmpEchoEngine.h"

#include <errno.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <algorithm>
#include <cstring>
#include <random>
#include <utility>

#include "echo/AnswerMatch.h"
#include "echo/NodeHandoff.h"
#include "echo/RoundTrip.h"

using icmp::Family;

namespace {

constexpr qint64 kMs = 1000000;
// Bounds one notifier callback; what is left is read when the notifier or the timer next fires.
constexpr int kReadsPerTurn = 256;

// V4 is slot 0 and any other family slot 1, in both sockets_ and notifiers_.
int indexOf(Family f) { return f == Family::V4 ? 0 : 1; }

QString errnoText(int e) { return QString::fromLocal8Bit(std::strerror(e)); }

bool isLinkLocal(const icmp::IpAddress& ip) {
  // fe80::/10: first byte 0xfe and the top two bits of the second byte 10; fe80 and febf match,
  // fec0 does not.
  return ip.family == Family::V6 && ip.bytes[0] == 0xfe && (ip.bytes[1] & 0xc0) == 0x80;
}

}  // namespace

IcmpEchoEngine::IcmpEchoEngine(QObject* parent)
    : EchoEngine(parent),
      life_(std::make_shared<Life>()),
      waits_(
          this, [this] { onTimer(); }, [this] { rearm(); }) {
  std::random_device rd;
  // The cookie is written into every payload by fillEchoData and checked by answersProbe on each
  // arrival.
  cookie_ = (quint64{rd()} << 32) | rd();
  // Wire numbers start at a random point; freeWire() searches from nextWire_.
  nextWire_ = static_cast<quint16>(rd());
  // Handed to NameLookup; calling it wakes every wait so pending lookups are checked again.
  waker_ = std::make_shared<echo::Waker>([this] { waits_.wakeAll(); });
  if (auto* app = QCoreApplication::instance())
    connect(app, &QCoreApplication::aboutToQuit, this, [this] { onAboutToQuit(); });
}

IcmpEchoEngine::~IcmpEchoEngine() {
  // Whatever a handler does from here on must not wait again.
  quitting_ = true;
  // An Echo() still waiting on the stack gets its closing event here, since it returns without
  // emitting once destroyed.
  if (echoActive_) {
    echoActive_ = false;
    Q_EMIT EchoTimeout();
  }
  // Frames still on the stack (onReadable, Echo(), loseUnsent, the waits) check this flag after
  // each emit.
  life_->destroyed = true;
  echo::NodeHandoff::withdraw(this);
  closeSockets();
  // waits_ goes last: it ends the waits still on the stack.
}

// ---------------------------------------------------------------- target

void IcmpEchoEngine::setHost(const QString& host) {
  const QString name = host;
  host_ = name;
  echo::NodeHandoff::withdraw(this);
  // A later setHost() or setAddress() bumps the serial, which ends the wait below and makes this
  // call return without touching the target.
  const quint64 serial = ++resolveSerial_;
  // A numeric address needs no lookup and no wait.
  if (auto numeric = echo::NameLookup::parseNumeric(name)) {
    setTargetReady(*numeric);
    return;
  }
  // The node another engine's Echo() has just named so: reached by its
  // address, never by looking its reverse name up.
  if (auto node = echo::NodeHandoff::take(this, name)) {
    setTargetReady(*node);
    return;
  }
  auto result = echo::NameLookup::resolve(name, waker_);
  if (result.status == echo::NameLookup::Status::Pending && !quitting_) {
    targetState_ = TargetState::Resolving;
    target_ = {};
    address_.clear();
    // Bounded at kResolveWaitMs after the lookup started; the max with 1 keeps the deadline
    // positive, since 0 means no deadline to wait().
    const WaitResult w = waitFor(
        [&] {
          return serial != resolveSerial_ || echo::NameLookup::resolve(name, waker_).status !=
                                                 echo::NameLookup::Status::Pending;
        },
        std::max<qint64>(result.startedNs + qint64{kResolveWaitMs} * kMs, 1));
    // Superseded: the newer call owns the target state.
    if (w == WaitResult::Destroyed || serial != resolveSerial_) return;
    result = echo::NameLookup::resolve(name, waker_);
  }
  switch (result.status) {
    case echo::NameLookup::Status::Found: setTargetReady(result.address); break;
    case echo::NameLookup::Status::NotFound: setTargetFailed(result.code, result.message); break;
    // Still pending after the wait: the deadline passed, or the wait was interrupted by quitting
    // or an abandon.
    case echo::NameLookup::Status::Pending:
      setTargetFailed(ETIMEDOUT, quitting_
                                     ? QStringLiteral("The lookup of %1 was abandoned.").arg(name)
                                     : QStringLiteral("Looking up %1 took longer than %2 "
                                                      "seconds; try again.")
                                           .arg(name)
                                           .arg(kResolveWaitMs / 1000));
      break;
  }
}

void IcmpEchoEngine::setAddress(const QString& address) {
  // Ends any lookup of an earlier setHost() still waiting.
  ++resolveSerial_;
  echo::NodeHandoff::withdraw(this);
  if (auto numeric = echo::NameLookup::parseNumeric(address)) {
    host_ = numeric->text;
    setTargetReady(*numeric);
    return;
  }
  host_ = address;
  if (address.isEmpty())
    setTargetFailed(EDESTADDRREQ, QStringLiteral("No host given."));
  else
    setTargetFailed(EINVAL, QStringLiteral("\"%1\" is not a numeric address.").arg(address));
}

void IcmpEchoEngine::setTargetReady(const echo::ResolvedAddress& address) {
  targetState_ = TargetState::Ready;
  target_ = address;
  address_ = address.text;
  targetErrorCode_ = 0;
  targetError_.clear();
}

void IcmpEchoEngine::setTargetFailed(int code, const QString& message) {
  targetState_ = TargetState::Failed;
  target_ = {};
  address_.clear();
  targetErrorCode_ = code;
  targetError_ = message;
}

std::optional<IcmpEchoEngine::Problem> IcmpEchoEngine::checkSettings() const {
  // Target state is checked first; the packet size range depends on the resolved family.
  switch (targetState_) {
    case TargetState::None: return Problem{EDESTADDRREQ, QStringLiteral("No host given.")};
    case TargetState::Resolving:
      return Problem{EINPROGRESS,
                     QStringLiteral("The address of %1 is still being looked up.").arg(host_)};
    case TargetState::Failed: return Problem{targetErrorCode_, targetError_};
    case TargetState::Ready: break;
  }
  const int maxData = icmp::maxData(target_.ip.family);
  if (packetSize_ < 1 || packetSize_ > maxData)
    return Problem{EINVAL, QStringLiteral("Packet size %1 is out of range: use 1 to %2 bytes.")
                               .arg(packetSize_)
                               .arg(maxData)};
  if (timeout_ < 1)
    return Problem{
        EINVAL, QStringLiteral("Timeout %1 ms is out of range: use at least 1 ms.").arg(timeout_)};
  if (hopLimit_ < 1 || hopLimit_ > 255)
    return Problem{EINVAL,
                   QStringLiteral("Hop limit %1 is out of range: use 1 to 255.").arg(hopLimit_)};
  // Without the timer no timeout, turn or wait bound could ever fire.
  if (!waits_.hasTimer())
    return Problem{EMFILE, QStringLiteral("The echo engine could not create its timer.")};
  return std::nullopt;
}

quint32 IcmpEchoEngine::scopeFor(const icmp::IpAddress& ip) const {
  // A link-local answer comes from the target's link.
  return isLinkLocal(ip) ? target_.scopeId : 0;
}

// ---------------------------------------------------------------- sockets

void IcmpEchoEngine::setSocketPreference(icmp::SocketPreference preference) {
  preference_ = preference;
  // The next socketFor() reopens with the new preference.
  closeSockets();
}

std::optional<icmp::SocketKind> IcmpEchoEngine::socketKind(Family family) const {
  const auto& s = sockets_[indexOf(family)];
  if (!s) return std::nullopt;
  return s->kind();
}

quint16 IcmpEchoEngine::identifier(Family family) const {
  const auto& s = sockets_[indexOf(family)];
  return s ? s->identifier() : 0;
}

quint64 IcmpEchoEngine::droppedPackets() const {
  // Packets that matched no probe, plus what each open socket discarded.
  quint64 n = foreignPackets_;
  for (const auto& s : sockets_) {
    if (!s) continue;
    n += s->drops().malformed + s->drops().badChecksum + s->drops().unusable;
  }
  return n;
}

icmp::IcmpSocket* IcmpEchoEngine::socketFor(Family family, Problem& problem) {
  const int idx = indexOf(family);
  // Opened lazily, once per family, on the first send.
  if (sockets_[idx]) return sockets_[idx].get();
  auto opened = icmp::IcmpSocket::open(family, preference_);
  if (!opened.socket) {
    problem = Problem{opened.error, QString::fromStdString(opened.message)};
    return nullptr;
  }
  sockets_[idx] = std::move(opened.socket);
  // Parented to this engine; closeSockets() releases it.
  auto* n = new QSocketNotifier(sockets_[idx]->fd(), QSocketNotifier::Read, this);
  connect(n, &QSocketNotifier::activated, this, [this, idx] { onReadable(idx); });
  notifiers_[idx] = n;
  return sockets_[idx].get();
}

void IcmpEchoEngine::closeSockets() {
  for (int i = 0; i < 2; ++i) {
    if (notifiers_[i]) {
      // It may be the notifier whose signal is being handled right now.
      notifiers_[i]->setEnabled(false);
      notifiers_[i]->deleteLater();
      notifiers_[i] = nullptr;
    }
    // Closes the socket; probes already in the table stay until they time out.
    sockets_[i].reset();
  }
}

void IcmpEchoEngine::onReadable(int familyIndex) {
  // handleArrival can reach signal handlers through settle(), which may destroy this engine.
  auto life = life_;
  for (int i = 0; i < kReadsPerTurn; ++i) {
    icmp::IcmpSocket* s = sockets_[familyIndex].get();
    if (!s) break;
    icmp::Arrival arrival;
    int err = 0;
    const auto status = s->read(arrival, err);
    if (status == icmp::IcmpSocket::ReadStatus::Empty ||
        status == icmp::IcmpSocket::ReadStatus::Failed)
      break;
    // A packet the socket rejected; reading goes on.
    if (status == icmp::IcmpSocket::ReadStatus::Dropped) continue;
    handleArrival(arrival);
    if (life->destroyed) return;
  }
  // Settled probes change the earliest deadline.
  rearm();
}

void IcmpEchoEngine::handleArrival(const icmp::Arrival& a) {
  // The arrival's echo sequence is the wire number the probe was sent with.
  Probe* found = probes_.find(a.sequence);
  const icmp::IcmpSocket* s = sockets_[indexOf(a.family)].get();
  if (!found || !s) {
    ++foreignPackets_;
    return;
  }
  Probe& p = *found;
  // Identifier and cookie must both match, else the packet counts as foreign.
  const bool ours = echo::answersProbe(a, p, s->identifier(), cookie_);
  if (!ours) {
    ++foreignPackets_;
    return;
  }

  const qint64 rtt =
      echo::roundTripNs({p.sentMono, p.sentReal, a.monotonicNs, a.realtimeNs, a.kernelRealtimeNs});
  // With a 1000 ms Timeout, an answer read at 1200 ms settles as TimedOut.
  if (rtt > qint64{p.timeoutMs} * kMs) {
    // Arrived after its deadline (read late): the request had timed out.
    settle(p, Probe::Outcome::TimedOut);
    return;
  }
  p.rttNs = rtt;
  p.hasFrom = a.hasFrom;
  p.from = a.from;
  Probe::Outcome outcome = Probe::Outcome::Reply;
  if (a.what == icmp::Arrival::What::Error) {
    // Type in the high byte, code in the low: type 11 code 0 gives 2816.
    p.errorCode = (a.type << 8) | a.code;
    QString text = QString::fromStdString(icmp::describe(a.family, a.type, a.code));
    // IPv4 Unreachable code 4 is "fragmentation needed", the IPv4 form of Packet Too Big.
    const bool mtuError =
        a.kind == icmp::Kind::PacketTooBig ||
        (a.family == Family::V4 && a.kind == icmp::Kind::Unreachable && a.code == 4);
    if (mtuError && a.mtu) text += QStringLiteral(" (MTU %1)").arg(a.mtu);
    // reason omits the reporter and goes into Outcome; errorText adds it for EchoError.
    p.reason = text;
    if (a.hasFrom)
      text += QStringLiteral(", reported by %1.")
                  .arg(echo::NameLookup::formatAddress(a.from, scopeFor(a.from)));
    else
      text += QLatin1Char('.');
    p.errorText = text;
    p.unreachable = a.kind == icmp::Kind::Unreachable || a.kind == icmp::Kind::PacketTooBig;
    // Only Time Exceeded in transit (code 0) is a hop's answer; reassembly time exceeded (code 1)
    // is an error.
    outcome = (a.kind == icmp::Kind::TimeExceeded && a.code == 0) ? Probe::Outcome::HopLimit
                                                                  : Probe::Outcome::Error;
  }
  settle(p, outcome);
}

IcmpEchoEngine::Probe IcmpEchoEngine::makeProbe(Probe::Owner owner, int hopLimit) const {
  Probe p;
  p.owner = owner;
  p.runGeneration = runGeneration_;
  p.family = target_.ip.family;
  p.target = target_.ip;
  p.scopeId = target_.scopeId;
  p.hopLimit = hopLimit;
  p.size = packetSize_;
  p.timeoutMs = timeout_;
  p.dontFragment = dontFragment_;
  return p;
}

int IcmpEchoEngine::sendProbe(Probe& p, icmp::IcmpSocket* socket) {
  const auto wire = probes_.freeWire(nextWire_);
  // Every wire number is in use by a probe still in the table.
  if (!wire) return ENOBUFS;
  p.wire = *wire;
  // The payload is rebuilt only when the size changes.
  if (payload_.size() != static_cast<size_t>(p.size)) {
    payload_.assign(static_cast<size_t>(p.size), 0);
    icmp::fillEchoData(payload_, cookie_);
  }
  int64_t sentMono = 0, sentReal = 0;
  const int err = socket->send(p.target, p.scopeId, p.wire, payload_, p.hopLimit, p.dontFragment,
                               sentMono, sentReal);
  // Times are kept even on failure; loseUnsent() uses sentReal when it is set.
  p.sentMono = sentMono;
  p.sentReal = sentReal;
  if (err) return err;
  ++packetsOnWire_;
  highestHopOnWire_ = std::max(highestHopOnWire_, p.hopLimit);
  // The deadline counts from the actual send time.
  p.deadline = p.sentMono + qint64{p.timeoutMs} * kMs;
  // Requests sent ahead count once an Echo() takes them.
  if (p.owner == Probe::Owner::Run || p.owner == Probe::Owner::Echo) {
    p.sequence = stats_.countRequest();
  }
  // Only requests that left are added to the table.
  probes_.add(p);
  return 0;
}

void IcmpEchoEngine::settle(Probe& p, Probe::Outcome outcome) {
  probes_.settle(p, outcome);
  switch (p.owner) {
    case Probe::Owner::Run: {
      // Copied out because erase() frees the entry p refers to.
      const Probe done = p;
      probes_.erase(done.wire);
      deliverRun(done);
      return;
    }
    case Probe::Owner::Ahead:
      // Start the name early; the Echo() that claims this answer may want it.
      if (resolveNames_ && p.hasFrom && outcome != Probe::Outcome::TimedOut)
        echo::NameLookup::reverse(p.from, scopeFor(p.from), nullptr);
      return;
    case Probe::Owner::Spare: return;
    // waitForAnswer()'s condition now holds; every wait looks again.
    case Probe::Owner::Echo: waits_.wakeAll(); return;
  }
}

// ---------------------------------------------------------------- runs

void IcmpEchoEngine::setEnabled(bool on) {
  if (on == enabled_) return;
  enabled_ = on;
  // Bumping the generation makes deliverRun() and loseUnsent() ignore results of the old run still
  // in flight.
  ++runGeneration_;
  probes_.eraseOwner(Probe::Owner::Run);
  if (on) {
    // A run starts afresh; its first request leaves from the event loop,
    // never from inside this write.
    stats_.reset();
    // The first turn fires from the timer that rearm() sets below.
    schedule_.start(icmp::monotonicNowNs());
    // Started and stopped at once while quitting, so stats are reset but nothing is sent.
    if (quitting_) schedule_.stop();
  } else {
    schedule_.stop();
  }
  rearm();
}

void IcmpEchoEngine::setStartRun(bool on) {
  // Only a true write starts a run.
  if (!on) return;
  ++runGeneration_;
  dropOutstanding();
  rejection_ = {};
  firstEchoOfRun_ = true;
  stats_.reset();
  rearm();
  Q_EMIT RunStarted();
}

void IcmpEchoEngine::setRequestLimit(qint64 requests) {
  // Negative limits clamp to 0.
  requestLimit_ = std::max<qint64>(requests, 0);
  if (!underRequestLimit()) schedule_.stop();
  rearm();
}

void IcmpEchoEngine::setAbandon(bool on) {
  if (!on) return;
  // Ends every current wait: waitFor()'s interrupt check compares against this serial.
  ++abandonSerial_;
  dropOutstanding();
  waits_.wakeAll();
  rearm();
}

void IcmpEchoEngine::dropOutstanding() {
  probes_.eraseOwner(Probe::Owner::Run);
  probes_.eraseOwner(Probe::Owner::Ahead);
  probes_.eraseOwner(Probe::Owner::Spare);
  readAhead_.reset();
}

void IcmpEchoEngine::raiseError(int code, const QString& message, bool fatal) {
  // -1 marks the error fatal to the caller, 0 not.
  qint16 flag = fatal ? -1 : 0;
  Q_EMIT EchoError(code, message, flag);
}

EchoOutcome IcmpEchoEngine::outcomeOf(const Probe& p, bool errorIsLoss) const {
  EchoOutcome o;
  switch (p.outcome) {
    case Probe::Outcome::Reply: o.kind = EchoOutcome::Kind::Reply; break;
    case Probe::Outcome::HopLimit:
      // Runs pass errorIsLoss, so a hop's answer to a run request counts as a loss.
      o.kind = errorIsLoss ? EchoOutcome::Kind::Lost : EchoOutcome::Kind::HopReply;
      break;
    default: o.kind = EchoOutcome::Kind::Lost; break;
  }
  o.sequence = p.sequence;
  o.hopLimit = p.hopLimit;
  const bool answered =
      p.outcome != Probe::Outcome::TimedOut && p.outcome != Probe::Outcome::Pending && p.hasFrom;
  if (answered) {
    o.address = echo::NameLookup::formatAddress(p.from, scopeFor(p.from));
    o.name = p.nodeName.isEmpty() ? o.address : p.nodeName;
  }
  if (o.kind != EchoOutcome::Kind::Lost) o.rttNs = p.rttNs;
  // Nanoseconds to milliseconds; integer division drops the rest.
  o.sentUtcMs = p.sentReal / kMs;
  if (o.kind == EchoOutcome::Kind::Lost && p.outcome != Probe::Outcome::TimedOut &&
      p.outcome != Probe::Outcome::Pending)
    o.reason = p.reason;
  return o;
}

void IcmpEchoEngine::runTurn(qint64 now) {
  // The next turn is fixed first: the handlers below may stop the run.
  schedule_.advance(now, interval_);
  if (!underRequestLimit()) {
    schedule_.stop();
    return;
  }
  if (auto problem = checkSettings()) {
    // Still resolving: this turn is skipped but the schedule keeps going.
    if (targetState_ == TargetState::Resolving) return;
    schedule_.stop();
    raiseError(problem->code, problem->message, true);
    return;
  }
  Problem problem;
  icmp::IcmpSocket* s = socketFor(target_.ip.family, problem);
  if (!s) {
    schedule_.stop();
    raiseError(problem.code, problem.message, true);
    return;
  }
  Probe p = makeProbe(Probe::Owner::Run, hopLimit_);
  const int err = sendProbe(p, s);
  if (err) {
    // A request that never left still gets a sequence number, so its loss can be reported.
    p.sequence = stats_.countRequest();
  }
  // The last request of a limited run: its answers still come in.
  if (!underRequestLimit()) schedule_.stop();
  if (err) {
    loseUnsent(p, err);
    return;
  }
  Q_EMIT RequestSent();
}

void IcmpEchoEngine::loseUnsent(const Probe& unsent, int err) {
  // The next request may well leave (a route comes back, a neighbour
  // answers again): this one is lost, the run goes on.
  Probe p = unsent;
  p.outcome = Probe::Outcome::Error;
  p.reason = errnoText(err);
  p.hasFrom = false;
  // sentReal is 0 when the send failed before stamping the time.
  if (p.sentReal == 0) p.sentReal = icmp::realtimeNowNs();
  auto life = life_;
  const quint64 generation = runGeneration_;
  // Each emit below may stop or restart the run, or destroy the engine; the next emit happens only
  // if none did.
  const auto runGoesOn = [&] {
    return !life->destroyed && generation == runGeneration_ && enabled_;
  };
  Q_EMIT RequestSent();
  if (!runGoesOn()) return;
  Q_EMIT Outcome(outcomeOf(p, true));
  if (!runGoesOn()) return;
  Q_EMIT EchoTimeout();
}

void IcmpEchoEngine::deliverRun(const Probe& p) {
  // A result of an earlier run or of a disabled engine raises nothing.
  if (p.runGeneration != runGeneration_ || !enabled_) return;
  auto life = life_;
  Q_EMIT Outcome(outcomeOf(p, true));
  // Checked again: an Outcome handler may have destroyed, restarted or disabled the run.
  if (life->destroyed || p.runGeneration != runGeneration_ || !enabled_) return;
  switch (p.outcome) {
    case Probe::Outcome::Reply:
      stats_.recordReply(p.rttNs);
      lastRttNs_ = p.rttNs;
      Q_EMIT EchoReply(p.sequence, echo::NameLookup::formatAddress(p.from, scopeFor(p.from)),
                       echo::roundMs(p.rttNs));
      return;
    case Probe::Outcome::HopLimit:
    case Probe::Outcome::Error:
    // An error about one request loses that request; Outcome said why.
    case Probe::Outcome::TimedOut:
    case Probe::Outcome::Pending: Q_EMIT EchoTimeout(); return;
  }
}

// ---------------------------------------------------------------- Echo()

qint16 IcmpEchoEngine::Echo() {
  // A handler run inside the nested wait could call Echo() again; the second call fails at once.
  if (echoActive_) {
    raiseError(EBUSY,
               QStringLiteral("This engine is already waiting for the answer to an echo request."),
               false);
    return kStatusFailed;
  }
  if (quitting_) {
    // While quitting no wait can run, so the call times out at once.
    Q_EMIT EchoTimeout();
    return kStatusTimedOut;
  }
  auto life = life_;
  echoActive_ = true;
  const EchoResult r = performEcho();
  // Destroyed while waiting: the destructor raised the call's event.
  if (r.destroyed || life->destroyed) return kStatusTimedOut;
  // Cleared only after a normal return; after destruction the member is gone.
  echoActive_ = false;
  rearm();
  if (r.outcome) {
    Q_EMIT Outcome(*r.outcome);
    if (life->destroyed) return r.status;
  }
  switch (r.event) {
    case EchoResult::Event::Reply: Q_EMIT EchoReply(r.sequence, r.address, r.ms); break;
    case EchoResult::Event::Timeout: Q_EMIT EchoTimeout(); break;
    case EchoResult::Event::Error: raiseError(r.code, r.message, r.fatal); break;
  }
  // Offered last, so that no handler of the events above that lets window
  // events run can withdraw it before the caller passes the name on.
  // Only while Host and Address still name that node.
  if (!life->destroyed && r.namedNode && host_ == r.nodeName && address_ == r.namedNode->text)
    echo::NodeHandoff::offer(this, r.nodeName, *r.namedNode);
  return r.status;
}

IcmpEchoEngine::EchoResult IcmpEchoEngine::performEcho() {
  EchoResult r;
  // Returns a copy of r with every error field set.
  const auto fail = [&r](const Problem& p) {
    r.event = EchoResult::Event::Error;
    r.status = p.status;
    r.code = p.code;
    r.message = p.message;
    r.fatal = true;
    return r;
  };
  if (auto problem = checkSettings()) return fail(*problem);
  Problem problem;
  icmp::IcmpSocket* s = socketFor(target_.ip.family, problem);
  if (!s) return fail(problem);

  const int hop = hopLimit_;
  if (hop == 1) rejection_ = {};  // a new trace: the path may have changed
  // Applies only to later hops of the same host, address and scope; hop 1 has already cleared it.
  if (rejection_.hop > 0 && hop > rejection_.hop && host_ == rejection_.host &&
      target_.ip == rejection_.target && target_.scopeId == rejection_.scopeId) {
    // A nearer hop said the target cannot be reached: farther hops would
    // only hear that again, as fast as the router's limit on its errors
    // allows. Nothing is sent and no node is named.
    r.event = EchoResult::Event::Timeout;
    r.status = rejection_.status;
    return r;
  }
  // Captured now: the wait and nameNode() below can change host_.
  const Rejection ifRejected{hop, kStatusUnreachable, host_, target_.ip, target_.scopeId};
  const Probe shape = makeProbe(Probe::Owner::Echo, hop);
  // Drops stale requests sent ahead and says whether this call reads ahead.
  const bool walking = readAhead_.begin(shape, icmp::monotonicNowNs(), probes_);

  int err = 0;
  const auto wire = sendForEcho(shape, s, err);
  if (!wire) {
    r.event = EchoResult::Event::Error;
    r.code = err;
    r.status = (err == ENETUNREACH || err == EHOSTUNREACH) ? kStatusUnreachable : kStatusFailed;
    r.message = QStringLiteral("Cannot send to %1: %2.").arg(target_.text, errnoText(err));
    // Pending is neither a timeout nor an answer: the silent run restarts at 0 and no stop hop is
    // set.
    readAhead_.finished(Probe::Outcome::Pending, 0);
    if (r.status == kStatusUnreachable) rejection_ = ifRejected;
    return r;
  }
  // The call's own request leaves first, then the ahead span.
  if (walking) sendAhead(readAhead_.nextSpan(probes_), s);
  // The new requests' deadlines must reach the timer before the wait.
  rearm();
  if (waitForAnswer(*wire, walking, s) == WaitResult::Destroyed) {
    r.destroyed = true;
    return r;
  }

  Probe p;
  // Copied out before the table entry is erased; a missing entry leaves p as constructed.
  if (const Probe* found = probes_.find(*wire)) p = *found;
  probes_.erase(*wire);
  if (p.outcome == Probe::Outcome::Pending) p.outcome = Probe::Outcome::TimedOut;  // interrupted
  readAhead_.finished(p.outcome, p.rttNs);
  r.sequence = p.sequence;
  switch (p.outcome) {
    case Probe::Outcome::Reply:
    case Probe::Outcome::HopLimit:
      // A hop's answer counts as a reply in the statistics.
      stats_.recordReply(p.rttNs);
      lastRttNs_ = p.rttNs;
      r.event = EchoResult::Event::Reply;
      r.status = p.outcome == Probe::Outcome::Reply ? kStatusSuccess : kStatusHopLimitExpired;
      r.ms = echo::roundMs(p.rttNs);
      r.address = echo::NameLookup::formatAddress(p.from, scopeFor(p.from));
      break;
    case Probe::Outcome::Error:
      r.event = EchoResult::Event::Error;
      r.status = p.unreachable ? kStatusUnreachable : kStatusFailed;
      r.code = p.errorCode;
      r.message = p.errorText;
      if (r.status == kStatusUnreachable) rejection_ = ifRejected;
      break;
    case Probe::Outcome::TimedOut:
    case Probe::Outcome::Pending:
      r.event = EchoResult::Event::Timeout;
      r.status = kStatusTimedOut;
      break;
  }
  // nameNode() fails only when the engine was destroyed during the reverse lookup.
  if (p.outcome != Probe::Outcome::TimedOut && p.hasFrom && !nameNode(p, r)) {
    r.destroyed = true;
    return r;
  }
  r.outcome = outcomeOf(p);
  return r;
}

std::optional<quint16> IcmpEchoEngine::sendForEcho(const Probe& shape, icmp::IcmpSocket* socket,
                                                   int& err) {
  // Reads and clears the flag, so only the first Echo() after a run start sends spares.
  const bool firstOfRun = std::exchange(firstEchoOfRun_, false);
  // A spare or a request sent ahead for this shape replaces a new send.
  if (const auto claimed = claimSentAhead(shape)) return claimed;
  Probe p = shape;
  if ((err = sendProbe(p, socket)) != 0) return std::nullopt;
  // The latency prober's three probes of a node leave together, so a node
  // that ignores echo requests costs one Timeout instead of three. Hop
  // probers (which resolve names) walk hop limits instead.
  if (firstOfRun && !resolveNames_) {
    for (int i = 0; i < kSpareProbes; ++i) {
      Probe spare = makeProbe(Probe::Owner::Spare, shape.hopLimit);
      if (sendProbe(spare, socket) != 0) break;
    }
  }
  return p.wire;
}

IcmpEchoEngine::WaitResult IcmpEchoEngine::waitForAnswer(quint16 wire, bool walking,
                                                         icmp::IcmpSocket* socket) {
  // Also true once the probe is gone, as after an abandon.
  const auto answered = [this, wire] {
    const Probe* p = probes_.find(wire);
    return !p || p->outcome != Probe::Outcome::Pending;
  };
  for (;;) {
    // While a walk stays silent, more hop limits go out from inside the wait.
    const Probe* waited = probes_.find(wire);
    // 0 gives waitFor() no deadline, so it ends only on an answer or an interruption.
    const qint64 widen = walking && waited ? readAhead_.widenAt(*waited, probes_) : 0;
    if (widen > 0 && widen <= icmp::monotonicNowNs()) {
      // nextWave() moves lastWave_ to now, so widenAt() next returns a time silenceNs() later.
      sendAhead(readAhead_.nextWave(icmp::monotonicNowNs()), socket);
      rearm();
      continue;
    }
    const WaitResult w = waitFor(answered, widen);
    // Deadline means the widening time has come; the loop sends the wave.
    if (w != WaitResult::Deadline) return w;
  }
}

bool IcmpEchoEngine::nameNode(Probe& p, EchoResult& r) {
  const quint32 scope = scopeFor(p.from);
  const QString number = echo::NameLookup::formatAddress(p.from, scope);
  QString name = number;
  if (resolveNames_) {
    auto found = nodeName(p.from, scope);
    // nullopt only when the engine was destroyed while the lookup waited.
    if (!found) return false;
    name = *found;
  }
  // Host and Address now name the node that answered.
  host_ = name;
  address_ = number;
  p.nodeName = name;
  // A node is offered only when its reverse name differs from its numeric text.
  if (name != number) {
    r.namedNode = echo::ResolvedAddress{p.from, scope, number};
    r.nodeName = name;
  }
  return true;
}

std::optional<QString> IcmpEchoEngine::nodeName(const icmp::IpAddress& ip, quint32 scopeId) {
  const QString number = echo::NameLookup::formatAddress(ip, scopeId);
  auto found = echo::NameLookup::reverse(ip, scopeId, waker_);
  // Same bounded wait as setHost(), measured from when the lookup started.
  if (found.status == echo::NameLookup::Status::Pending && !quitting_) {
    const WaitResult w = waitFor(
        [&] {
          return echo::NameLookup::reverse(ip, scopeId, waker_).status !=
                 echo::NameLookup::Status::Pending;
        },
        std::max<qint64>(found.startedNs + qint64{kReverseWaitMs} * kMs, 1));
    if (w == WaitResult::Destroyed) return std::nullopt;
    found = echo::NameLookup::reverse(ip, scopeId, waker_);
  }
  // A failed or unfinished lookup falls back to the numeric text.
  return found.status == echo::NameLookup::Status::Found ? found.name : number;
}

// ---------------------------------------------------------------- sent ahead

void IcmpEchoEngine::setReadAhead(bool on) {
  readAhead_.setEnabled(on);
  if (!on) {
    probes_.eraseOwner(Probe::Owner::Ahead);
    readAhead_.reset();
    rearm();
  }
}

std::optional<quint16> IcmpEchoEngine::claimSentAhead(const Probe& shape) {
  // Spares come first, and only one of the same shape.
  const Probe* found =
      probes_.firstSent(Probe::Owner::Spare, [&](const Probe& p) { return p.sameShape(shape); });
  // Spares of another shape answer for nothing any more.
  if (!found) probes_.eraseOwner(Probe::Owner::Spare);
  if (!found) found = readAhead_.claimable(probes_);
  if (!found) {
    // One sent ahead for this hop limit that may not be taken: ask again.
    probes_.eraseIf(
        [&](const Probe& p) { return p.owner == Probe::Owner::Ahead && p.sameShape(shape); });
    return std::nullopt;
  }
  // found is const; the entry is looked up again to be changed.
  Probe& p = *probes_.find(found->wire);
  p.owner = Probe::Owner::Echo;
  // Requests sent ahead get their sequence only when claimed.
  p.sequence = stats_.countRequest();
  return p.wire;
}

void IcmpEchoEngine::sendAhead(std::pair<int, int> hops, icmp::IcmpSocket* socket) {
  for (int h = hops.first; h <= hops.second; ++h) {
    // Hop limits already on the wire toward this target are skipped.
    if (readAhead_.hasAhead(h, probes_)) continue;
    Probe p = makeProbe(Probe::Owner::Ahead, h);
    // Stops at the first failed send, as when no wire number is free.
    if (sendProbe(p, socket) != 0) break;
    // Only sent hop limits raise top_.
    readAhead_.sentAhead(h);
  }
}

// ---------------------------------------------------------------- time, waits

void IcmpEchoEngine::onTimer() {
  auto life = life_;
  // Read what has arrived before deciding that anything timed out.
  for (int i = 0; i < 2; ++i) {
    if (!sockets_[i]) continue;
    onReadable(i);
    if (life->destroyed) return;
  }
  const qint64 now = icmp::monotonicNowNs();
  // Settling a timed-out Echo probe wakes its wait.
  expireProbes(now);
  if (life->destroyed) return;
  if (enabled_ && schedule_.due(now)) {
    runTurn(now);
    if (life->destroyed) return;
  }
  // A wait past its deadline returns Deadline after it resumes.
  waits_.wakeDue(now);
  rearm();
}

void IcmpEchoEngine::expireProbes(qint64 now) {
  auto life = life_;
  // probes_.due() is taken once; each entry is looked up again.
  for (quint16 wire : probes_.due(now)) {
    // Handlers of earlier timeouts may have changed the table.
    Probe* p = probes_.find(wire);
    // Skips entries already settled or erased, or whose deadline is still ahead.
    if (!p || p->outcome != Probe::Outcome::Pending || p->deadline > now) continue;
    settle(*p, Probe::Outcome::TimedOut);
    if (life->destroyed) return;
  }
}

void IcmpEchoEngine::rearm() {
  qint64 next = 0;
  const auto consider = [&next](qint64 t) {
    // Values of 0 or less mean none; the least positive one wins.
    if (t > 0 && (next == 0 || t < next)) next = t;
  };
  if (const auto deadline = probes_.nextDeadline()) consider(*deadline);
  if (enabled_ && schedule_.sending()) consider(schedule_.nextTurn());
  consider(waits_.nextDeadline());
  // 0 disarms the timer when nothing is due.
  waits_.arm(next);
}

IcmpEchoEngine::WaitResult IcmpEchoEngine::waitFor(const std::function<bool()>& done,
                                                   qint64 deadline) {
  // Only an abandon after the wait starts interrupts it.
  const quint64 abandon = abandonSerial_;
  return waits_.wait(done, deadline,
                     [this, abandon] { return quitting_ || abandon != abandonSerial_; });
}

void IcmpEchoEngine::onAboutToQuit() {
  quitting_ = true;
  schedule_.stop();
  // Every wait sees quitting_ through its interrupt check and returns.
  waits_.wakeAll();
  rearm();
}
