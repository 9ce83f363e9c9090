/*
 * Plays a scripted echo engine for tests. Each setter and Echo() call is logged as text in calls
 * and passed to onCall. Echo() answers from a queue of EchoAnswer entries, falling back to
 * defaultAnswer_ once the queue is empty. While enabled with autoPlay_, a zero-interval timer
 * plays queued run steps one per tick. sent_, received_, avg_/min_/max_ and figures_ are updated
 * by Echo(), emitSent() and recordReply(), and setStartRun(true) resets them.
 */
#include "ScriptedEchoEngine.h"

#include <QCoreApplication>
#include <QDateTime>
#include <cerrno>
#include <stdexcept>

// A reply from an intermediate node: status hop-limit-expired with event Reply. target() reuses it
// and changes only the status to success.
ScriptedEchoEngine::EchoAnswer ScriptedEchoEngine::hop(const QString& host, const QString& address,
                                                       qint32 ms) {
  EchoAnswer a;
  a.status = kStatusHopLimitExpired;
  a.host = host;
  a.address = address;
  a.event = EchoAnswer::Reply;
  a.ms = ms;
  return a;
}

ScriptedEchoEngine::EchoAnswer ScriptedEchoEngine::target(const QString& host,
                                                          const QString& address, qint32 ms) {
  EchoAnswer a = hop(host, address, ms);
  a.status = kStatusSuccess;
  return a;
}

ScriptedEchoEngine::EchoAnswer ScriptedEchoEngine::silent() { return EchoAnswer{}; }

// Host and address stay null, so Echo() keeps the previously answering node for this error.
ScriptedEchoEngine::EchoAnswer ScriptedEchoEngine::failed(const QString& message) {
  EchoAnswer a;
  a.status = kStatusUnreachable;
  a.event = EchoAnswer::Error;
  a.message = message;
  return a;
}

ScriptedEchoEngine::ScriptedEchoEngine(QObject* parent) : EchoEngine(parent) {
  // Interval 0 makes playNext fire on each pass of the event loop, one step per pass.
  timer_.setInterval(0);
  connect(&timer_, &QTimer::timeout, this, &ScriptedEchoEngine::playNext);
}

void ScriptedEchoEngine::setHost(const QString& host) {
  record(QStringLiteral("Host=") + host);
  host_ = host;
  setLookupStopped(false);
  // For the slow host, the slowDuring_ hook runs while the lookup is pending. A stop arriving then
  // leaves the host text as the address, marks the lookup stopped and skips the resolve table.
  if (!slowHost_.isEmpty() && host == slowHost_) {
    if (!stopped() && slowDuring_) slowDuring_();
    if (stopped()) {
      address_ = host;
      setLookupStopped(true);
      return;
    }
  }
  if (resolve_.contains(host)) {
    address_ = resolve_.value(host);
  } else {
    // Without unknownToSelf_, an unknown host gets an empty address.
    address_ = unknownToSelf_ ? host : QString();
  }
}

void ScriptedEchoEngine::record(const QString& call) {
  calls << call;
  if (onCall) onCall(call);
}

qint64 ScriptedEchoEngine::Received() const {
  if (failCountReads_) throw std::runtime_error("scripted engine: counts cannot be read");
  return received_;
}

void ScriptedEchoEngine::setAddress(const QString& address) {
  record(QStringLiteral("Address=") + address);
  address_ = address;
}

void ScriptedEchoEngine::setInterval(qint32 ms) {
  record(QStringLiteral("Interval=%1").arg(ms));
  interval_ = ms;
}

void ScriptedEchoEngine::setPacketSize(qint32 bytes) {
  record(QStringLiteral("PacketSize=%1").arg(bytes));
  packetSize_ = bytes;
}

void ScriptedEchoEngine::setTimeout(qint32 ms) {
  record(QStringLiteral("Timeout=%1").arg(ms));
  timeout_ = ms;
}

void ScriptedEchoEngine::setHopLimit(qint16 hops) {
  record(QStringLiteral("HopLimit=%1").arg(hops));
  hopLimit_ = hops;
}

void ScriptedEchoEngine::setEnabled(bool on) {
  record(QStringLiteral("Enabled=%1").arg(on ? 1 : 0));
  enabled_ = on;
  // Enabling starts playback only with autoPlay_. Disabling always stops it.
  if (on && autoPlay_) {
    timer_.start();
  } else if (!on) {
    timer_.stop();
  }
}

void ScriptedEchoEngine::setStartRun(bool on) {
  record(QStringLiteral("StartRun=%1").arg(on ? 1 : 0));
  // Only true starts a run: statistics and figures are reset before RunStarted.
  if (!on) return;
  setStatistics(0, 0, 0, 0, 0);
  figures_ = {};
  Q_EMIT RunStarted();
}

void ScriptedEchoEngine::setRequestLimit(qint64 requests) {
  record(QStringLiteral("RequestLimit=%1").arg(requests));
  requestLimit_ = requests;
}

void ScriptedEchoEngine::setAbandon(bool on) {
  record(QStringLiteral("Abandon=%1").arg(on ? 1 : 0));
  if (on) timer_.stop();
}

void ScriptedEchoEngine::stoppedChanged() {
  record(QStringLiteral("Stopped=%1").arg(stopped() ? 1 : 0));
}

qint16 ScriptedEchoEngine::endStopped() {
  EchoOutcome o;
  o.hopLimit = hopLimit_;
  o.stopped = true;
  Q_EMIT Outcome(o);
  // The stopped outcome comes first, then the ECANCELED error with flag 0, and the call reports
  // kStatusFailed.
  emitError(echoStoppedMessage(), ECANCELED, 0);
  return kStatusFailed;
}

void ScriptedEchoEngine::setResolveNames(bool on) {
  record(QStringLiteral("ResolveNames=%1").arg(on ? 1 : 0));
}

void ScriptedEchoEngine::setDontFragment(bool on) {
  record(QStringLiteral("DontFragment=%1").arg(on ? 1 : 0));
}

void ScriptedEchoEngine::setStatistics(qint64 sent, qint64 received, qint32 avg, qint32 min,
                                       qint32 max) {
  sent_ = sent;
  received_ = received;
  // The total is rebuilt from the average so later replies continue it. Example: avg 20 over 3
  // replies gives 60; a reply of 40 makes 100 over 4, so avg 25.
  totalMs_ = static_cast<qint64>(avg) * received;
  avg_ = avg;
  min_ = min;
  max_ = max;
}

void ScriptedEchoEngine::recordReply(qint32 ms) {
  ++received_;
  totalMs_ += ms;
  avg_ = static_cast<qint32>(totalMs_ / received_);
  // The first reply sets min and max outright, whatever they held before.
  min_ = received_ == 1 ? ms : qMin(min_, ms);
  max_ = received_ == 1 ? ms : qMax(max_, ms);
}

bool ScriptedEchoEngine::emitSent() {
  // A limit of 0 or less means unlimited. At the limit nothing is counted and false is returned.
  if (requestLimit_ > 0 && sent_ >= requestLimit_) return false;
  ++sent_;
  figures_.addSent();
  Q_EMIT RequestSent();
  return true;
}

void ScriptedEchoEngine::emitReply(qint32 ms, qint64 sequence, qint64 rttNs, const QString& from) {
  recordReply(ms);
  // A sequence of 0 or less stands for the latest sent count.
  const qint64 seq = sequence > 0 ? sequence : sent_;
  EchoOutcome o;
  o.kind = EchoOutcome::Kind::Reply;
  o.sequence = seq;
  o.hopLimit = hopLimit_;
  o.address = from.isEmpty() ? address_ : from;
  o.name = o.address;
  // A negative rttNs means none was scripted, so ms is converted to nanoseconds. The send time is
  // backdated by the round trip.
  o.rttNs = rttNs >= 0 ? rttNs : qint64{ms} * 1000000;
  o.sentUtcMs = QDateTime::currentMSecsSinceEpoch() - o.rttNs / 1000000;
  figures_.addReply(o.rttNs);
  Q_EMIT Outcome(o);
  Q_EMIT EchoReply(seq, address_, ms);
}

void ScriptedEchoEngine::emitTimeout(const QString& reason, qint64 sequence) {
  EchoOutcome o;
  o.kind = EchoOutcome::Kind::Lost;
  o.sequence = sequence > 0 ? sequence : sent_;
  o.hopLimit = hopLimit_;
  // A lost request is backdated by the configured timeout.
  o.sentUtcMs = QDateTime::currentMSecsSinceEpoch() - timeout_;
  o.reason = reason;
  figures_.addLoss();
  Q_EMIT Outcome(o);
  Q_EMIT EchoTimeout();
}

qint16 ScriptedEchoEngine::emitError(const QString& message, int code, qint16 flag) {
  Q_EMIT EchoError(code, message, flag);
  return flag;
}

void ScriptedEchoEngine::playNext() {
  // Stops the timer once disabled or when the queue is drained, so playback does not spin.
  if (!enabled_ || run_.empty()) {
    timer_.stop();
    return;
  }
  const Step step = run_.front();
  run_.pop_front();
  switch (step.kind) {
    case Step::Sent: emitSent(); break;
    case Step::Reply: emitReply(step.ms, step.sequence, step.rttNs, step.from); break;
    case Step::Timeout: emitTimeout(step.message, step.sequence); break;
    case Step::Error: emitError(step.message); break;
  }
}

void ScriptedEchoEngine::queueRun(std::initializer_list<Step> steps) {
  for (const Step& s : steps) run_.push_back(s);
}

qint16 ScriptedEchoEngine::Echo() {
  record(QStringLiteral("Echo"));
  ++echoCalls_;
  // Nothing leaves after a stop.
  if (stopped()) return endStopped();
  // Queued answers are consumed in order; an empty queue repeats the default answer.
  EchoAnswer a = defaultAnswer_;
  if (!echo_.empty()) {
    a = echo_.front();
    echo_.pop_front();
  }
  // The request is counted before the during hook, so a stop inside the hook still leaves it
  // counted as sent.
  ++sent_;
  figures_.addSent();
  if (a.during) a.during();
  // Stopped while it waited: its answer never comes.
  if (stopped()) return endStopped();
  // A usable answer names the node that answered; an error may name the
  // node that reported it.
  if (a.status == kStatusSuccess || a.status == kStatusHopLimitExpired ||
      a.event == EchoAnswer::Error) {
    // Null keeps the current name, but an empty string replaces it.
    if (!a.host.isNull()) host_ = a.host;
    if (!a.address.isNull()) address_ = a.address;
  }
  EchoOutcome o;
  o.sequence = sent_;
  o.hopLimit = hopLimit_;
  o.sentUtcMs = QDateTime::currentMSecsSinceEpoch();
  if (a.event == EchoAnswer::Reply) {
    o.kind =
        a.status == kStatusHopLimitExpired ? EchoOutcome::Kind::HopReply : EchoOutcome::Kind::Reply;
    o.rttNs = a.rttNs >= 0 ? a.rttNs : qint64{a.ms} * 1000000;
  }
  if (a.event == EchoAnswer::Reply || a.event == EchoAnswer::Error) {
    o.address = address_;
    o.name = host_;
  }
  if (a.event == EchoAnswer::Error) o.reason = a.message;
  if (a.event == EchoAnswer::Reply)
    figures_.addReply(o.rttNs);
  else if (a.event != EchoAnswer::None)
    figures_.addLoss();
  // A fatal error gives no outcome, only EchoError with flag -1. A None event emits nothing at
  // all, yet still counts as sent.
  if (a.event != EchoAnswer::None && !(a.event == EchoAnswer::Error && a.fatal)) Q_EMIT Outcome(o);
  switch (a.event) {
    case EchoAnswer::Reply:
      recordReply(a.ms);
      Q_EMIT EchoReply(sent_, address_, a.ms);
      break;
    case EchoAnswer::Timeout: Q_EMIT EchoTimeout(); break;
    case EchoAnswer::Error: emitError(a.message, 0, a.fatal ? -1 : 0); break;
    case EchoAnswer::None: break;
  }
  return a.status;
}
