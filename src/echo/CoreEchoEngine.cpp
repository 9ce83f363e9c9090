#include "echo/CoreEchoEngine.h"

#include <errno.h>

#include <QCoreApplication>
#include <algorithm>
#include <cstring>
#include <utility>

#include "echo/NodeHandoff.h"
#include "net/Clock.h"
#include "probe/RoundTrip.h"
#include "target/TargetChecks.h"

using net::Family;

namespace {

constexpr qint64 kMs = 1000000;

QString errnoText(int e) { return QString::fromLocal8Bit(std::strerror(e)); }

bool isLinkLocal(const net::IpAddress& ip) {
  return ip.family == Family::V6 && ip.bytes[0] == 0xfe && (ip.bytes[1] & 0xc0) == 0x80;
}

}  // namespace

CoreEchoEngine::CoreEchoEngine(QObject* parent)
    : EchoEngine(parent),
      life_(std::make_shared<Life>()),
      waits_(
          this, [this] { onTimer(); }, [this] { rearm(); }) {
  installTransport();
  connect(&core_, &probe::ProbeCore::settled, this,
          [this](const probe::ProbeOutcome& o) { onSettled(o); });
  waker_ = std::make_shared<names::Waker>([this] { waits_.wakeAll(); });
  if (auto* app = QCoreApplication::instance())
    connect(app, &QCoreApplication::aboutToQuit, this, [this] { onAboutToQuit(); });
}

CoreEchoEngine::~CoreEchoEngine() {
  // Whatever a handler does from here on must not wait again.
  quitting_ = true;
  if (echoActive_) {
    echoActive_ = false;
    Q_EMIT EchoTimeout();
  }
  life_->destroyed = true;
  echo::NodeHandoff::withdraw(this);
  // waits_ goes last: it ends the waits still on the stack.
}

// ---------------------------------------------------------------- target

void CoreEchoEngine::setHost(const QString& host) {
  const QString name = host;
  host_ = name;
  setLookupStopped(false);
  echo::NodeHandoff::withdraw(this);
  const quint64 serial = ++resolveSerial_;
  const std::optional<net::Family> family = wantedFamily();
  if (auto numeric = names::NameLookup::parseNumeric(name)) {
    if (const QString wrong = checks::familyMismatch(numeric->text, numeric->ip.family, family);
        !wrong.isEmpty()) {
      setTargetFailed(EAFNOSUPPORT, wrong);
      return;
    }
    setTargetReady(*numeric);
    return;
  }
  // The node another engine's Echo() has just named so: reached by its
  // address, never by looking its reverse name up.
  if (auto node = echo::NodeHandoff::take(this, name)) {
    setTargetReady(*node);
    return;
  }
  if (stopped()) {
    // Stopped before the lookup began: no lookup is started.
    setTargetFailed(ECANCELED, checks::lookupStopped(name));
    setLookupStopped(true);
    return;
  }
  auto result = names::NameLookup::resolve(name, waker_, family);
  if (result.status == names::NameLookup::Status::Pending && !quitting_) {
    targetState_ = TargetState::Resolving;
    target_ = {};
    address_.clear();
    const WaitResult w = waitFor(
        [&] {
          return serial != resolveSerial_ ||
                 names::NameLookup::resolve(name, waker_, family).status !=
                     names::NameLookup::Status::Pending;
        },
        std::max<qint64>(result.startedNs + qint64{checks::kLookupLimitSeconds} * 1000 * kMs, 1),
        true);
    if (w == WaitResult::Destroyed || serial != resolveSerial_) return;
    result = names::NameLookup::resolve(name, waker_, family);
    if (result.status == names::NameLookup::Status::Pending && stopped() && !quitting_) {
      // The lookup goes on on its worker (its answer is cached), unwaited.
      setTargetFailed(ECANCELED, checks::lookupStopped(name));
      setLookupStopped(true);
      return;
    }
  }
  switch (result.status) {
    case names::NameLookup::Status::Found: setTargetReady(result.address); break;
    case names::NameLookup::Status::NotFound: setTargetFailed(result.code, result.message); break;
    case names::NameLookup::Status::Pending:
      setTargetFailed(ETIMEDOUT, quitting_
                                     ? QStringLiteral("The lookup of %1 was abandoned.").arg(name)
                                     : checks::lookupTooSlow(name));
      break;
  }
}

std::optional<net::Family> CoreEchoEngine::wantedFamily() const {
  switch (addressFamily()) {
    case AddressFamily::V4: return net::Family::V4;
    case AddressFamily::V6: return net::Family::V6;
    case AddressFamily::Any: break;
  }
  return std::nullopt;
}

void CoreEchoEngine::setAddress(const QString& address) {
  ++resolveSerial_;
  setLookupStopped(false);
  echo::NodeHandoff::withdraw(this);
  if (auto numeric = names::NameLookup::parseNumeric(address)) {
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

void CoreEchoEngine::setTargetReady(const names::ResolvedAddress& address) {
  targetState_ = TargetState::Ready;
  target_ = address;
  address_ = address.text;
  targetErrorCode_ = 0;
  targetError_.clear();
}

void CoreEchoEngine::setTargetFailed(int code, const QString& message) {
  targetState_ = TargetState::Failed;
  target_ = {};
  // The name itself, so that a header naming the target and its address
  // shows no empty brackets.
  address_ = host_;
  targetErrorCode_ = code;
  targetError_ = message;
}

std::optional<CoreEchoEngine::Problem> CoreEchoEngine::checkSettings() const {
  switch (targetState_) {
    case TargetState::None: return Problem{EDESTADDRREQ, QStringLiteral("No host given.")};
    case TargetState::Resolving:
      return Problem{EINPROGRESS,
                     QStringLiteral("The address of %1 is still being looked up.").arg(host_)};
    case TargetState::Failed: return Problem{targetErrorCode_, targetError_};
    case TargetState::Ready: break;
  }
  for (const QString& wrong :
       {checks::packetSize(packetSize_, target_.ip.family, targetPort() != 0),
        checks::timeout(timeout_), checks::hopLimit(hopLimit_)}) {
    if (!wrong.isEmpty()) return Problem{EINVAL, wrong};
  }
  if (!waits_.hasTimer())
    return Problem{EMFILE, QStringLiteral("The echo engine could not create its timer.")};
  return std::nullopt;
}

quint32 CoreEchoEngine::scopeFor(const net::IpAddress& ip) const {
  // A link-local answer comes from the target's link.
  return isLinkLocal(ip) ? target_.scopeId : 0;
}

// ---------------------------------------------------------------- the core

void CoreEchoEngine::installTransport() {
  auto transport = std::make_unique<probe::IcmpTransport>(preference_);
  icmp_ = transport.get();
  core_.setTransport(probe::TransportKind::Icmp, std::move(transport));
}

void CoreEchoEngine::setSocketPreference(icmp::SocketPreference preference) {
  preference_ = preference;
  installTransport();
}

std::optional<icmp::SocketKind> CoreEchoEngine::socketKind(Family family) const {
  return icmp_->socketKind(family);
}

quint16 CoreEchoEngine::identifier(Family family) const { return icmp_->identifier(family); }

quint64 CoreEchoEngine::droppedPackets() const { return icmp_->dropped(); }

probe::TransportKind CoreEchoEngine::transportKind() const {
  return targetPort() ? probe::TransportKind::Tcp : probe::TransportKind::Icmp;
}

bool CoreEchoEngine::wireReady(Problem& problem) {
  QString message;
  const int err = core_.prepare(transportKind(), target_.ip.family, message);
  if (!err) return true;
  problem = Problem{err, message};
  return false;
}

void CoreEchoEngine::onSettled(const probe::ProbeOutcome& o) {
  Probe* found = probes_.find(o.id);
  // Requests this engine dropped (or could not send) are told no further.
  if (!found || found->outcome != Probe::Outcome::Pending) return;
  Probe& p = *found;
  Probe::Outcome outcome = Probe::Outcome::TimedOut;
  if (o.kind != probe::ProbeOutcome::Kind::Lost) {
    p.rttNs = o.rttNs;
    p.hasFrom = o.hasFrom;
    p.from = o.from;
  }
  switch (o.kind) {
    case probe::ProbeOutcome::Kind::Reply:
      outcome = Probe::Outcome::Reply;
      p.portState = o.portState;
      break;
    case probe::ProbeOutcome::Kind::HopReply:
    case probe::ProbeOutcome::Kind::Unreachable: {
      p.errorCode = o.errorCode;
      p.reason = o.reason;
      QString text = o.reason;
      if (o.hasFrom)
        text += QStringLiteral(", reported by %1.")
                    .arg(names::NameLookup::formatAddress(o.from, scopeFor(o.from)));
      else
        text += QLatin1Char('.');
      p.errorText = text;
      p.unreachable = o.targetUnreachable;
      outcome = o.kind == probe::ProbeOutcome::Kind::HopReply ? Probe::Outcome::HopLimit
                                                              : Probe::Outcome::Error;
      break;
    }
    case probe::ProbeOutcome::Kind::Lost: break;
  }
  settle(p, outcome);
}

void CoreEchoEngine::dropIf(const std::function<bool(const Probe&)>& drop) {
  std::vector<probe::ProbeId> ids;
  probes_.forEach([&](const Probe& p) {
    if (drop(p)) ids.push_back(p.id);
  });
  for (const probe::ProbeId id : ids) {
    probes_.erase(id);
    core_.cancel(id);
  }
}

void CoreEchoEngine::giveUpSilentHops() {
  for (const auto& [id, at] : readAhead_.silentHopLimits(probes_)) core_.giveUpAt(id, at);
}

CoreEchoEngine::Probe CoreEchoEngine::makeProbe(Probe::Owner owner, int hopLimit) const {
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
  p.port = targetPort();
  return p;
}

int CoreEchoEngine::sendProbe(Probe& p) {
  probe::ProbeRequest request;
  request.target = p.target;
  request.scopeId = p.scopeId;
  request.hopLimit = p.hopLimit;
  request.size = p.size;
  request.timeoutMs = p.timeoutMs;
  request.dontFragment = p.dontFragment;
  request.transport = p.port ? probe::TransportKind::Tcp : probe::TransportKind::Icmp;
  request.port = p.port;
  probe::SendReport sent;
  p.id = core_.submit(request, &sent);
  p.sentMono = sent.sentMonoNs;
  p.sentReal = sent.sentRealNs;
  // Not followed: the core's outcome of a request that never left is not
  // told; the caller says what became of it.
  if (sent.error) return sent.error;
  ++packetsOnWire_;
  highestHopOnWire_ = std::max(highestHopOnWire_, p.hopLimit);
  p.deadline = p.sentMono + qint64{p.timeoutMs} * kMs;
  // Requests sent ahead count once an Echo() takes them.
  if (p.owner == Probe::Owner::Run || p.owner == Probe::Owner::Echo) {
    p.sequence = stats_.countRequest();
  }
  probes_.add(p);
  return 0;
}

void CoreEchoEngine::settle(Probe& p, Probe::Outcome outcome) {
  probes_.settle(p, outcome);
  switch (p.owner) {
    case Probe::Owner::Run: {
      const Probe done = p;
      probes_.erase(done.id);
      deliverRun(done);
      return;
    }
    case Probe::Owner::Ahead:
    case Probe::Owner::Echo:
      // The name starts now, beside the others of the walk; the Echo()
      // that takes this answer waits only for what is left of it.
      if (resolveNames_ && lookUpNodeNames() && p.hasFrom && outcome != Probe::Outcome::TimedOut)
        names::NameLookup::reverse(p.from, scopeFor(p.from), nullptr);
      if (p.answered()) giveUpSilentHops();
      if (p.owner == Probe::Owner::Echo) waits_.wakeAll();
      return;
    case Probe::Owner::Spare: return;
  }
}

// ---------------------------------------------------------------- runs

void CoreEchoEngine::setEnabled(bool on) {
  if (on == enabled_) return;
  enabled_ = on;
  ++runGeneration_;
  dropOwner(Probe::Owner::Run);
  if (on) {
    // A run starts afresh; its first request leaves from the event loop,
    // never from inside this write.
    stats_.reset();
    schedule_.start(net::monotonicNowNs());
    if (quitting_) schedule_.stop();
  } else {
    schedule_.stop();
  }
  rearm();
}

void CoreEchoEngine::setStartRun(bool on) {
  if (!on) return;
  ++runGeneration_;
  dropOutstanding();
  rejection_ = {};
  firstEchoOfRun_ = true;
  stats_.reset();
  rearm();
  Q_EMIT RunStarted();
}

void CoreEchoEngine::setRequestLimit(qint64 requests) {
  requestLimit_ = std::max<qint64>(requests, 0);
  if (!underRequestLimit()) schedule_.stop();
  rearm();
}

void CoreEchoEngine::setAbandon(bool on) {
  if (!on) return;
  ++abandonSerial_;
  dropOutstanding();
  waits_.wakeAll();
  rearm();
}

void CoreEchoEngine::dropOutstanding() {
  dropIf([](const Probe& p) { return p.owner != Probe::Owner::Echo; });
  readAhead_.reset();
}

void CoreEchoEngine::raiseError(int code, const QString& message, bool fatal) {
  qint16 flag = fatal ? -1 : 0;
  Q_EMIT EchoError(code, message, flag);
}

EchoOutcome CoreEchoEngine::outcomeOf(const Probe& p, bool errorIsLoss) const {
  EchoOutcome o;
  switch (p.outcome) {
    case Probe::Outcome::Reply: o.kind = EchoOutcome::Kind::Reply; break;
    case Probe::Outcome::HopLimit:
      o.kind = errorIsLoss ? EchoOutcome::Kind::Lost : EchoOutcome::Kind::HopReply;
      break;
    default: o.kind = EchoOutcome::Kind::Lost; break;
  }
  o.sequence = p.sequence;
  o.hopLimit = p.hopLimit;
  if (o.kind == EchoOutcome::Kind::Reply && p.portState != probe::PortState::None)
    o.portState =
        p.portState == probe::PortState::Open ? probe::PortState::Open : probe::PortState::Closed;
  const bool answered =
      p.outcome != Probe::Outcome::TimedOut && p.outcome != Probe::Outcome::Pending && p.hasFrom;
  if (answered) {
    o.address = names::NameLookup::formatAddress(p.from, scopeFor(p.from));
    o.name = p.nodeName.isEmpty() ? o.address : p.nodeName;
  }
  if (o.kind != EchoOutcome::Kind::Lost) o.rttNs = p.rttNs;
  o.sentUtcMs = p.sentReal / kMs;
  if (o.kind == EchoOutcome::Kind::Lost && p.outcome != Probe::Outcome::TimedOut &&
      p.outcome != Probe::Outcome::Pending)
    o.reason = p.reason;
  return o;
}

void CoreEchoEngine::runTurn(qint64 now) {
  // The next turn is fixed first: the handlers below may stop the run.
  schedule_.advance(now, interval_);
  if (!underRequestLimit()) {
    schedule_.stop();
    return;
  }
  if (auto problem = checkSettings()) {
    if (targetState_ == TargetState::Resolving) return;
    schedule_.stop();
    raiseError(problem->code, problem->message, true);
    return;
  }
  Problem problem;
  if (!wireReady(problem)) {
    schedule_.stop();
    raiseError(problem.code, problem.message, true);
    return;
  }
  Probe p = makeProbe(Probe::Owner::Run, hopLimit_);
  const int err = sendProbe(p);
  if (err) {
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

void CoreEchoEngine::loseUnsent(const Probe& unsent, int err) {
  // The next request may well leave (a route comes back, a neighbour
  // answers again): this one is lost, the run goes on.
  Probe p = unsent;
  p.outcome = Probe::Outcome::Error;
  p.reason = errnoText(err);
  p.hasFrom = false;
  if (p.sentReal == 0) p.sentReal = net::realtimeNowNs();
  auto life = life_;
  const quint64 generation = runGeneration_;
  const auto runGoesOn = [&] {
    return !life->destroyed && generation == runGeneration_ && enabled_;
  };
  Q_EMIT RequestSent();
  if (!runGoesOn()) return;
  stats_.recordLoss();
  Q_EMIT Outcome(outcomeOf(p, true));
  if (!runGoesOn()) return;
  Q_EMIT EchoTimeout();
}

void CoreEchoEngine::deliverRun(const Probe& p) {
  if (p.runGeneration != runGeneration_ || !enabled_) return;
  auto life = life_;
  // Counted first: whoever hears the outcome reads the run's figures with
  // it included.
  if (p.outcome == Probe::Outcome::Reply)
    stats_.recordReply(p.rttNs);
  else
    stats_.recordLoss();
  Q_EMIT Outcome(outcomeOf(p, true));
  if (life->destroyed || p.runGeneration != runGeneration_ || !enabled_) return;
  switch (p.outcome) {
    case Probe::Outcome::Reply:
      lastRttNs_ = p.rttNs;
      Q_EMIT EchoReply(p.sequence, names::NameLookup::formatAddress(p.from, scopeFor(p.from)),
                       probe::roundMs(p.rttNs));
      return;
    case Probe::Outcome::HopLimit:
    case Probe::Outcome::Error:
    // An error about one request loses that request; Outcome said why.
    case Probe::Outcome::TimedOut:
    case Probe::Outcome::Pending: Q_EMIT EchoTimeout(); return;
  }
}

// ---------------------------------------------------------------- Echo()

qint16 CoreEchoEngine::Echo() {
  if (echoActive_) {
    raiseError(EBUSY,
               QStringLiteral("This engine is already waiting for the answer to an echo request."),
               false);
    return kStatusFailed;
  }
  if (quitting_) {
    Q_EMIT EchoTimeout();
    return kStatusTimedOut;
  }
  auto life = life_;
  if (stopped()) {
    // Nothing leaves after the driver's stop.
    EchoOutcome o;
    o.hopLimit = hopLimit_;
    o.stopped = true;
    Q_EMIT Outcome(o);
    if (!life->destroyed) raiseError(ECANCELED, echoStoppedMessage(), false);
    return kStatusFailed;
  }
  echoActive_ = true;
  const EchoResult r = performEcho();
  // Destroyed while waiting: the destructor raised the call's event.
  if (r.destroyed || life->destroyed) return kStatusTimedOut;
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

CoreEchoEngine::EchoResult CoreEchoEngine::performEcho() {
  EchoResult r;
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
  if (!wireReady(problem)) return fail(problem);

  const int hop = hopLimit_;
  if (hop == 1) rejection_ = {};  // a new trace: the path may have changed
  if (rejection_.hop > 0 && hop > rejection_.hop && host_ == rejection_.host &&
      target_.ip == rejection_.target && target_.scopeId == rejection_.scopeId) {
    // A nearer hop said the target cannot be reached: farther hops would
    // only hear that again, as fast as the router's limit on its errors
    // allows. Nothing is sent and no node is named.
    r.event = EchoResult::Event::Timeout;
    r.status = rejection_.status;
    return r;
  }
  const Rejection ifRejected{hop, kStatusUnreachable, host_, target_.ip, target_.scopeId};
  const Probe shape = makeProbe(Probe::Owner::Echo, hop);
  readAhead_.setCeiling(hopCeiling());
  // A TCP probe that reaches the target is a connection to its service:
  // the hop prober's walk is bounded, and the latency prober, which asks
  // one hop limit three times, sends nothing ahead at all.
  const bool tcp = transportKind() == probe::TransportKind::Tcp;
  readAhead_.setBounded(tcp);
  const bool walking = readAhead_.begin(shape, net::monotonicNowNs(), probes_) &&
                       (!tcp || echoRole() == EchoRole::HopWalk);

  int err = 0;
  const auto id = sendForEcho(shape, err);
  if (!id) {
    r.event = EchoResult::Event::Error;
    r.code = err;
    r.status = (err == ENETUNREACH || err == EHOSTUNREACH) ? kStatusUnreachable : kStatusFailed;
    r.message = QStringLiteral("Cannot send to %1: %2.").arg(target_.text, errnoText(err));
    readAhead_.finished(Probe::Outcome::Pending, 0);
    if (r.status == kStatusUnreachable) rejection_ = ifRejected;
    return r;
  }
  if (walking) {
    sendAhead(readAhead_.nextSpan(probes_));
    giveUpSilentHops();
  }
  rearm();
  if (waitForAnswer(*id, walking) == WaitResult::Destroyed) {
    r.destroyed = true;
    return r;
  }

  Probe p;
  if (const Probe* found = probes_.find(*id)) p = *found;
  probes_.erase(*id);
  if (p.outcome == Probe::Outcome::Pending) {  // interrupted
    p.outcome = Probe::Outcome::TimedOut;
    core_.cancel(*id);
    if (stopped() && !quitting_) {
      // The driver's stop: no timeout, the request is given up unanswered.
      readAhead_.finished(Probe::Outcome::Pending, 0);
      r.event = EchoResult::Event::Error;
      r.status = kStatusFailed;
      r.code = ECANCELED;
      r.message = echoStoppedMessage();
      r.sequence = p.sequence;
      r.outcome = outcomeOf(p);
      r.outcome->stopped = true;
      return r;
    }
  }
  readAhead_.finished(p.outcome, p.rttNs);
  r.sequence = p.sequence;
  switch (p.outcome) {
    case Probe::Outcome::Reply:
    case Probe::Outcome::HopLimit:
      stats_.recordReply(p.rttNs);
      lastRttNs_ = p.rttNs;
      r.event = EchoResult::Event::Reply;
      r.status = p.outcome == Probe::Outcome::Reply ? kStatusSuccess : kStatusHopLimitExpired;
      r.ms = probe::roundMs(p.rttNs);
      r.address = names::NameLookup::formatAddress(p.from, scopeFor(p.from));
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
  if (p.outcome != Probe::Outcome::TimedOut && p.hasFrom && !nameNode(p, r)) {
    r.destroyed = true;
    return r;
  }
  r.outcome = outcomeOf(p);
  return r;
}

std::optional<probe::ProbeId> CoreEchoEngine::sendForEcho(const Probe& shape, int& err) {
  const bool firstOfRun = std::exchange(firstEchoOfRun_, false);
  if (const auto claimed = claimSentAhead(shape)) return claimed;
  Probe p = shape;
  if ((err = sendProbe(p)) != 0) return std::nullopt;
  // The probes of a node leave together, so a node that ignores echo
  // requests costs one Timeout instead of three. Over TCP each probe leaves
  // once the one before it settled: three handshakes at once can fill a
  // small server's queue, and each would cost its service a connection it
  // did not need.
  if (firstOfRun && echoRole() == EchoRole::NodeProbes && shape.port == 0) {
    for (int i = 0; i < kSpareProbes; ++i) {
      Probe spare = makeProbe(Probe::Owner::Spare, shape.hopLimit);
      if (sendProbe(spare) != 0) break;
    }
  }
  return p.id;
}

CoreEchoEngine::WaitResult CoreEchoEngine::waitForAnswer(probe::ProbeId id, bool walking) {
  const auto answered = [this, id] {
    const Probe* p = probes_.find(id);
    return !p || p->outcome != Probe::Outcome::Pending;
  };
  for (;;) {
    // While a walk stays silent, more hop limits go out from inside the wait.
    const Probe* waited = probes_.find(id);
    const qint64 widen = walking && waited ? readAhead_.widenAt(*waited, probes_) : 0;
    if (widen > 0 && widen <= net::monotonicNowNs()) {
      sendAhead(readAhead_.nextWave(net::monotonicNowNs()));
      rearm();
      continue;
    }
    const WaitResult w = waitFor(answered, widen, true);
    if (w != WaitResult::Deadline) return w;
  }
}

bool CoreEchoEngine::nameNode(Probe& p, EchoResult& r) {
  const quint32 scope = scopeFor(p.from);
  const QString number = names::NameLookup::formatAddress(p.from, scope);
  QString name = number;
  if (resolveNames_ && lookUpNodeNames()) {
    auto found = nodeName(p.from, scope);
    if (!found) return false;
    name = *found;
  }
  host_ = name;
  address_ = number;
  p.nodeName = name;
  if (name != number) {
    r.namedNode = names::ResolvedAddress{p.from, scope, number};
    r.nodeName = name;
  }
  return true;
}

std::optional<QString> CoreEchoEngine::nodeName(const net::IpAddress& ip, quint32 scopeId) {
  const QString number = names::NameLookup::formatAddress(ip, scopeId);
  auto found = names::NameLookup::reverse(ip, scopeId, waker_);
  // Bounded from when the lookup began on its worker: one that waited in
  // the queue gets its whole bound once it begins.
  while (found.status == names::NameLookup::Status::Pending && !quitting_) {
    const qint64 began = found.startedNs;
    const WaitResult w = waitFor(
        [&] {
          return names::NameLookup::reverse(ip, scopeId, waker_).status !=
                 names::NameLookup::Status::Pending;
        },
        std::max<qint64>(began + qint64{kReverseWaitMs} * kMs, 1));
    if (w == WaitResult::Destroyed) return std::nullopt;
    found = names::NameLookup::reverse(ip, scopeId, waker_);
    if (w != WaitResult::Deadline || found.startedNs == began) break;
  }
  return found.status == names::NameLookup::Status::Found ? found.name : number;
}

// ---------------------------------------------------------------- sent ahead

void CoreEchoEngine::setReadAhead(bool on) {
  readAhead_.setEnabled(on);
  if (!on) {
    dropOwner(Probe::Owner::Ahead);
    readAhead_.reset();
    rearm();
  }
}

std::optional<probe::ProbeId> CoreEchoEngine::claimSentAhead(const Probe& shape) {
  const Probe* found =
      probes_.firstSent(Probe::Owner::Spare, [&](const Probe& p) { return p.sameShape(shape); });
  // Spares of another shape answer for nothing any more.
  if (!found) dropOwner(Probe::Owner::Spare);
  if (!found) found = readAhead_.claimable(probes_);
  if (!found) {
    // One sent ahead for this hop limit that may not be taken: ask again.
    dropIf([&](const Probe& p) { return p.owner == Probe::Owner::Ahead && p.sameShape(shape); });
    return std::nullopt;
  }
  Probe& p = *probes_.find(found->id);
  p.owner = Probe::Owner::Echo;
  p.sequence = stats_.countRequest();
  return p.id;
}

void CoreEchoEngine::sendAhead(std::pair<int, int> hops) {
  for (int h = hops.first; h <= hops.second; ++h) {
    if (readAhead_.hasAhead(h, probes_)) continue;
    Probe p = makeProbe(Probe::Owner::Ahead, h);
    if (sendProbe(p) != 0) break;
    readAhead_.sentAhead(h);
  }
}

// ---------------------------------------------------------------- time, waits

void CoreEchoEngine::onTimer() {
  auto life = life_;
  // What has arrived and is due counts before a wait ends or a turn is taken.
  core_.poll();
  if (life->destroyed) return;
  const qint64 now = net::monotonicNowNs();
  if (enabled_ && schedule_.due(now)) {
    runTurn(now);
    if (life->destroyed) return;
  }
  waits_.wakeDue(now);
  rearm();
}

void CoreEchoEngine::rearm() {
  qint64 next = 0;
  const auto consider = [&next](qint64 t) {
    if (t > 0 && (next == 0 || t < next)) next = t;
  };
  if (enabled_ && schedule_.sending()) consider(schedule_.nextTurn());
  consider(waits_.nextDeadline());
  waits_.arm(next);
}

CoreEchoEngine::WaitResult CoreEchoEngine::waitFor(const std::function<bool()>& done,
                                                   qint64 deadline, bool endsOnStop) {
  const quint64 abandon = abandonSerial_;
  return waits_.wait(done, deadline, [this, abandon, endsOnStop] {
    return quitting_ || abandon != abandonSerial_ || (endsOnStop && stopped());
  });
}

void CoreEchoEngine::stoppedChanged() {
  if (!stopped()) return;
  waits_.wakeAll();
  rearm();
}

void CoreEchoEngine::onAboutToQuit() {
  quitting_ = true;
  schedule_.stop();
  waits_.wakeAll();
  rearm();
}
