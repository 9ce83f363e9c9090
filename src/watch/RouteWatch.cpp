/*
 * Drives a route watch from the event loop. start() checks the host and settings and resolves the
 * target, with waitTimer_ bounding the lookup; begin() then opens the transport and starts
 * cycleTimer_, each tick of which sends one cycle through sendProbes(). Each submitted probe is
 * keyed in inFlight_ by its id. onSettled() turns the core's outcome into a WatchProbe, lets a
 * growing cycle's CycleHops send further hop limits, and settles the probe in the WatchTable. A
 * stop, or the last cycle, sets stopping_, and finishIfDone() ends the run once inFlight_ is empty
 * and the names are in or their wait is over.
 */
#include "watch/RouteWatch.h"

#include <time.h>

#include <algorithm>

#include "echo/RunSchedule.h"
#include "net/Clock.h"
#include "target/HostPort.h"
#include "target/TargetChecks.h"
#include "watch/TableVerdict.h"

namespace sonarello::watch {

namespace {

// Nanoseconds per millisecond: settings and timers use ms, the table and the clocks ns.
constexpr qint64 kMsNs = 1'000'000;

}  // namespace

const QString RouteWatch::kNoHostMessage = QStringLiteral("Please select a Host to Watch first.");

RouteWatch::RouteWatch(probe::ProbeCore& core, RouteWatchEvents& events, QObject* parent)
    : QObject(parent),
      core_(core),
      events_(events),
      table_(std::make_unique<WatchTable>(kDefaultMaxHops)) {
  // One timer serves two phases: while resolving_ it is the target lookup's deadline, and while
  // ending_ it is the end of the names' wait.
  cycleTimer_.setTimerType(Qt::PreciseTimer);
  connect(&cycleTimer_, &QTimer::timeout, this, &RouteWatch::sendCycle);
  waitTimer_.setSingleShot(true);
  connect(&waitTimer_, &QTimer::timeout, this, [this] {
    if (resolving_) {
      resolveTarget();
    } else if (ending_) {
      endingSinceNs_ = 0;  // the names' wait is over
      finishIfDone();
    }
  });
  connect(&core_, &probe::ProbeCore::settled, this, &RouteWatch::onSettled);
  // Lookups hold this shared waker and call it as results arrive, either for the target while
  // resolving or for node names afterwards.
  waker_ = std::make_shared<names::Waker>([this] {
    if (resolving_) {
      resolveTarget();
      return;
    }
    lookUpNames();
    if (ending_) finishIfDone();
  });
}

RouteWatch::~RouteWatch() {
  // Lookups may still call the waker: it must find nothing to do.
  *waker_ = [] {};
  for (const auto& [id, sent] : inFlight_) core_.cancel(id);
}

void RouteWatch::addListener(RouteWatchEvents& listener) {
  if (std::find(listeners_.begin(), listeners_.end(), &listener) == listeners_.end())
    listeners_.push_back(&listener);
}

void RouteWatch::removeListener(RouteWatchEvents& listener) { std::erase(listeners_, &listener); }

template <typename F>
void RouteWatch::tell(F f) {
  // The main events object always hears first.
  f(events_);
  // By index: a listener may be removed by an earlier one's event.
  for (size_t i = 0; i < listeners_.size(); ++i) f(*listeners_[i]);
}

void RouteWatch::start(const QString& hostText, const WatchSettings& settings) {
  if (on_) return;
  on_ = true;
  stopping_ = ending_ = resolving_ = interrupted_ = false;
  settings_ = settings;
  // The table is rebuilt before any check, so even after a failed start table() reads an empty
  // table of this run. The timeout becomes ns with a floor of 1 ms.
  table_ = std::make_unique<WatchTable>(std::clamp(settings.maxHops, 1, kMaxHopLimit),
                                        qint64{std::max(1, settings.timeoutMs)} * kMsNs);
  inFlight_.clear();
  growing_.clear();
  const HostPort target = HostTextTarget(hostText);
  name_ = target.host;
  if (!target.ok()) {
    fail(target.error);
    return;
  }
  if (name_.isEmpty()) {
    fail(kNoHostMessage);
    return;
  }
  // A port given in the host text overrides the settings' port; a nonzero port makes the watch use
  // TCP.
  if (target.port) settings_.port = target.port;
  for (const QString& wrong :
       {checks::maximumHops(settings.maxHops, kMaxHopLimit), checks::timeout(settings.timeoutMs)}) {
    if (!wrong.isEmpty()) {
      fail(wrong);
      return;
    }
  }
  // A numeric address needs no lookup, only a check that its family matches the one asked for.
  if (auto numeric = names::NameLookup::parseNumeric(name_)) {
    if (const QString wrong =
            checks::familyMismatch(numeric->text, numeric->ip.family, settings.family);
        !wrong.isEmpty()) {
      fail(wrong);
      return;
    }
    address_ = *numeric;
    begin();
    return;
  }
  resolving_ = true;
  // Zero means not yet started: the first Pending answer records when the lookup began.
  resolveStartedNs_ = 0;
  resolveTarget();
}

void RouteWatch::resolveTarget() {
  if (!resolving_) return;
  const auto found = names::NameLookup::resolve(name_, waker_, settings_.family);
  switch (found.status) {
    case names::NameLookup::Status::Found:
      resolving_ = false;
      waitTimer_.stop();
      address_ = found.address;
      begin();
      return;
    case names::NameLookup::Status::NotFound:
      resolving_ = false;
      waitTimer_.stop();
      fail(found.message);
      return;
    case names::NameLookup::Status::Pending: break;
  }
  if (resolveStartedNs_ == 0)
    resolveStartedNs_ = found.startedNs > 0 ? found.startedNs : net::monotonicNowNs();
  const qint64 leftNs = resolveStartedNs_ + qint64{checks::kLookupLimitSeconds} * 1000 * kMsNs -
                        net::monotonicNowNs();
  if (leftNs <= 0) {
    resolving_ = false;
    fail(checks::lookupTooSlow(name_));
    return;
  }
  // Rounded down to ms and then +1, so the timer fires just past the deadline. For example,
  // 2,500,000 ns left gives 2 + 1 = 3 ms.
  waitTimer_.start(static_cast<int>(leftNs / kMsNs) + 1);
}

void RouteWatch::begin() {
  const net::Family family = address_.ip.family;
  const bool tcp = settings_.port != 0;
  if (const QString wrong = checks::packetSize(settings_.packetSize, family, tcp);
      !wrong.isEmpty()) {
    fail(wrong);
    return;
  }
  QString message;
  if (core_.prepare(tcp ? probe::TransportKind::Tcp : probe::TransportKind::Icmp, family,
                    message) != 0) {
    fail(message);
    return;
  }
  tell([&](RouteWatchEvents& e) { e.started(name_, address_.text); });
  // If on_ was cleared while started() was told, no timer starts and no cycle leaves.
  if (!on_) return;
  const qint64 intervalMs = echo::RunSchedule::intervalNs(settings_.intervalMs) / kMsNs;
  cycleTimer_.start(static_cast<int>(std::max<qint64>(1, intervalMs)));
  sendCycle();
}

void RouteWatch::sendCycle() {
  if (!on_ || stopping_) return;
  // The cycles before this one whose end is overdue are judged first, so
  // that this one follows the path as it is now.
  const qint64 now = net::monotonicNowNs();
  table_->advance(now);
  // A fresh plan for each cycle; only a plan that grows is kept in growing_, keyed by cycle, so
  // later settlements can extend it.
  CycleHops plan(settings_.port != 0, table_->lengthKnown());
  const auto hops = plan.next(table_->probeHops());
  const qint64 cycle = table_->beginCycle(hops.second, now);
  if (plan.grows()) growing_.emplace(cycle, plan);
  sendProbes(cycle, hops);
  tell([&](RouteWatchEvents& e) { e.cycleSent(cycle); });
  // With cycles 5, sending cycle 5 sets stopping_. A count of 0 never stops here.
  if (settings_.cycles > 0 && cycle >= settings_.cycles) {
    stopping_ = true;
    cycleTimer_.stop();
  }
}

void RouteWatch::sendProbes(qint64 cycle, std::pair<int, int> hops) {
  for (int h = hops.first; h <= hops.second; ++h) {
    probe::ProbeRequest r;
    r.target = address_.ip;
    r.scopeId = address_.scopeId;
    r.hopLimit = h;
    r.size = settings_.packetSize;
    r.timeoutMs = settings_.timeoutMs;
    if (settings_.port) {
      r.transport = probe::TransportKind::Tcp;
      r.port = settings_.port;
    }
    // The core's probe id is the key onSettled() uses to find the probe's cycle and hop.
    inFlight_[core_.submit(r)] = Sent{cycle, h};
    // Events carry the wall clock, while the table keeps to the monotonic clock.
    const qint64 sentUtcMs = net::realtimeNowNs() / kMsNs;
    tell([&](RouteWatchEvents& e) { e.probeSent(cycle, h, sentUtcMs); });
  }
}

void RouteWatch::onSettled(const probe::ProbeOutcome& o) {
  const auto it = inFlight_.find(o.id);
  // An id not in inFlight_ is not one of this watch's outstanding probes, and it is ignored.
  if (it == inFlight_.end()) return;
  const Sent sent = it->second;
  inFlight_.erase(it);

  WatchProbe p;
  switch (o.kind) {
    case probe::ProbeOutcome::Kind::Reply:
      // An echo reply from another address (our data, sent back by someone
      // else) is never silently the target's: a further node at this hop.
      p.fate =
          !o.hasFrom || o.from == address_.ip ? WatchProbe::Fate::Target : WatchProbe::Fate::Node;
      break;
    case probe::ProbeOutcome::Kind::HopReply: p.fate = WatchProbe::Fate::Node; break;
    case probe::ProbeOutcome::Kind::Unreachable:
      // A node that says the probe cannot go on has answered at this hop,
      // and the path ends there for this cycle; this host's own refusal to
      // send is no answer.
      if (!o.hasFrom || o.sendError != 0)
        p.fate = WatchProbe::Fate::Lost;
      else
        p.fate = o.targetUnreachable ? WatchProbe::Fate::End : WatchProbe::Fate::Node;
      break;
    case probe::ProbeOutcome::Kind::Lost: p.fate = WatchProbe::Fate::Lost; break;
  }
  if (p.fate != WatchProbe::Fate::Lost) {
    p.from = o.from;
    // A scope id only belongs to the target's own address; other senders get 0.
    p.scopeId = o.from == address_.ip ? address_.scopeId : 0;
    p.address = names::NameLookup::formatAddress(p.from, p.scopeId);
    p.rttNs = o.rttNs;
    p.fromTarget = o.from == address_.ip;
    if (p.fate == WatchProbe::Fate::End) p.reason = o.reason;
  }
  // A growing cycle sends its next hop limits before this probe settles
  // in the table, which would otherwise count the cycle as complete.
  if (const auto g = growing_.find(sent.cycle); g != growing_.end()) {
    CycleHops::Answer answer = CycleHops::Answer::None;
    // Any Unreachable outcome stops the cycle's growth at this hop, even this host's own refusal
    // to send, which the table takes as Lost.
    if (o.kind == probe::ProbeOutcome::Kind::Unreachable)
      answer = CycleHops::Answer::End;
    else if (p.fate == WatchProbe::Fate::Target)
      answer = CycleHops::Answer::Target;
    else if (p.fate == WatchProbe::Fate::Node)
      answer = CycleHops::Answer::Node;
    g->second.settled(sent.hop, answer);
    // After requestStop() no cycle grows. A stop that comes from reaching the cycle count still
    // lets open cycles finish growing.
    if (!interrupted_) {
      const auto more = g->second.next(table_->probeHops());
      if (more.first <= more.second) {
        table_->extendCycle(sent.cycle, more.second);
        sendProbes(sent.cycle, more);
      }
    }
  }
  // As in sendCycle(), earlier cycles whose end is overdue are judged before this probe settles.
  table_->advance(net::monotonicNowNs());
  // Returns the highest cycle counted by this settlement, or 0 when none was.
  const qint64 counted = table_->settle(sent.cycle, sent.hop, p);
  tell([&](RouteWatchEvents& e) { e.probeSettled(sent.cycle, sent.hop, p); });
  if (counted) {
    // Counted cycles, this one and those before it, grow no more.
    growing_.erase(growing_.begin(), growing_.upper_bound(counted));
    if (settings_.names) lookUpNames();
    tell([&](RouteWatchEvents& e) { e.cycleCounted(counted); });
  }
  // Called after every settlement: the last probe in flight of a stopping watch is what ends it.
  finishIfDone();
}

void RouteWatch::setLookUpNames(bool on) {
  settings_.names = on;
  // Switching on looks up at once the nodes already in the table; switching off only stops further
  // calls.
  if (on && on_ && table_) lookUpNames();
}

void RouteWatch::requestStop() {
  // Repeated or late calls do nothing.
  if (!on_ || stopping_) return;
  stopping_ = interrupted_ = true;
  cycleTimer_.stop();
  tell([](RouteWatchEvents& e) { e.stopRequested(); });
  // Ends from the event loop, never from inside the caller.
  QTimer::singleShot(0, this, [this] {
    // While the target is being resolved no probe is out, so the watch ends at once as Stopped.
    if (resolving_) {
      resolving_ = false;
      waitTimer_.stop();
      RunEnd e;
      e.why = RunEnd::Why::Stopped;
      end(e);
      return;
    }
    finishIfDone();
  });
}

void RouteWatch::finishIfDone() {
  // Nothing ends while the watch runs on or while any probe is in flight.
  if (!on_ || !stopping_ || !inFlight_.empty()) return;
  if (!ending_) {
    ending_ = true;
    endingSinceNs_ = net::monotonicNowNs();
    // On first entry, pending names get kNameWaitMs before the end; the waker or the timer calls
    // back.
    if (settings_.names && namesPending()) {
      waitTimer_.start(kNameWaitMs);
      return;
    }
  } else if (endingSinceNs_ != 0 && settings_.names && namesPending()) {
    return;  // the waker or the timer comes back
  }
  waitTimer_.stop();
  RunEnd e;
  // With cycles 10 and 10 begun the end is Complete; stopped at cycle 4, or with cycles 0, it is
  // Stopped.
  e.why = settings_.cycles > 0 && table_->cyclesBegun() >= settings_.cycles ? RunEnd::Why::Complete
                                                                            : RunEnd::Why::Stopped;
  end(e);
}

void RouteWatch::end(const RunEnd& endIn) {
  RunEnd e = endIn;
  e.reached = table_->reached();
  const int target = table_->targetHop();
  // The end's figures are the target hop's row, and only when that row exists.
  if (target > 0 && target <= static_cast<int>(table_->rows().size())) {
    e.stats = table_->rows()[static_cast<size_t>(target - 1)].figures();
    e.sent = e.stats.sent();
    e.received = e.stats.received();
  }
  on_ = false;
  ending_ = stopping_ = false;
  growing_.clear();
  tell([&](RouteWatchEvents& l) { l.ended(e); });
}

void RouteWatch::fail(const QString& message) {
  RunEnd e;
  e.why = RunEnd::Why::Error;
  e.fatal = true;
  e.error = message;
  // on_ is cleared at once, so a second start() may proceed, while ended() comes later with its
  // own copy of e.
  on_ = false;
  // Told from the event loop, as every other event.
  QTimer::singleShot(0, this, [this, e] { tell([&](RouteWatchEvents& l) { l.ended(e); }); });
}

void RouteWatch::lookUpNames() {
  bool changed = false;
  for (WatchHop& row : table_->rows()) {
    for (WatchNode& node : row.nodes()) {
      if (node.named) continue;
      // A Pending node is left unnamed and retried on the next call, which the waker triggers.
      const auto found = names::NameLookup::reverse(node.ip, node.scopeId, waker_);
      if (found.status == names::NameLookup::Status::Pending) continue;
      // A finished lookup marks the node named even without a usable name, so it is never asked
      // again.
      node.named = true;
      if (found.status == names::NameLookup::Status::Found &&
          names::NameLookup::isUsableReverseName(found.name))
        node.name = found.name;
      changed = true;
    }
  }
  if (changed) tell([](RouteWatchEvents& e) { e.namesChanged(); });
}

// True while any node in the table still waits for its lookup; this is what holds the end in
// finishIfDone().
bool RouteWatch::namesPending() const {
  for (const WatchHop& row : table_->rows())
    for (const WatchNode& node : row.nodes())
      if (!node.named) return true;
  return false;
}

std::vector<VerdictHop> RouteWatch::verdictInput() const { return watch::verdictInput(*table_); }

WatchVerdict RouteWatch::verdict() const { return tableVerdict(*table_); }

}  // namespace sonarello::watch
