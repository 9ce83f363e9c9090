#include "trace/TraceRun.h"

#include <QCoreApplication>
#include <algorithm>

#include "common/Numbers.h"
#include "ping/PingTexts.h"
#include "settings/PingSettings.h"
#include "target/HostPort.h"
#include "trace/HopLine.h"
#include "trace/TraceShape.h"
#include "trace/TraceTexts.h"

namespace sonarello::trace {

namespace {
bool usable(qint16 status) {
  return status == EchoEngine::kStatusSuccess || status == EchoEngine::kStatusHopLimitExpired;
}
}  // namespace

QString TraceRun::setupLine(qint32 timeoutMs, qint32 packetSize) {
  return QStringLiteral("Trace Route Setup: Timeout= ") + plainDecimal(timeoutMs) +
         QStringLiteral(" ms - Packet Size= ") + plainDecimal(packetSize) +
         QStringLiteral(" bytes");
}

TraceRun::TraceRun(EchoEngine& hopProber, EchoEngine& latencyProber, const PingSettings& settings,
                   TraceRunEvents& events, QObject* parent)
    : QObject(parent),
      ping2_(hopProber),
      ping3_(latencyProber),
      settings_(settings),
      events_(events) {
  connect(&ping3_, &EchoEngine::Outcome, this, [this](const EchoOutcome& o) { probeOutcome_ = o; });
  connect(&ping3_, &EchoEngine::EchoReply, this, [this](qint64, const QString& address, qint32 ms) {
    // Over TCP the probe goes to the target: a node other than the
    // hop's answered for another hop (the path changed).
    if (tracePort_ && address != hopAddress_) {
      if (probeOutcome_) {
        probeOutcome_->kind = EchoOutcome::Kind::Lost;
        probeOutcome_->rttNs = -1;
        probeOutcome_->reason =
            QStringLiteral("Answered by %1, not by this hop's node").arg(address);
      }
      onLatencyAnswer(kNoAnswerField, {});
      return;
    }
    onLatencyAnswer(latencyField(ms), {});
  });
  connect(&ping3_, &EchoEngine::EchoTimeout, this, [this] { onLatencyAnswer(kNoAnswerField, {}); });
  connect(&ping3_, &EchoEngine::EchoError, this, [this](int, const QString& message, qint16&) {
    onLatencyAnswer(kNoAnswerField, message);
  });
  // The flag is left as the engine passed it.
  connect(&ping2_, &EchoEngine::EchoError, this,
          [this](int, const QString& message, qint16& flag) { onHopError(message, flag != 0); });
}

TraceRun::Click TraceRun::click(const QString& hostText) {
  if (gone()) return Click::Gone;
  if (on_) {
    requestStop();
    return Click::StopRequested;
  }
  if (hostText.isEmpty()) return Click::NoHost;
  const HostPort target = HostTextTarget(hostText);
  if (!target.ok()) {
    refusal_ = target.error;
    return Click::BadHost;
  }
  on_ = true;
  tracePort_ = target.port ? target.port : port_;
  // Over TCP the latency prober's hop limit changes per hop: put it back
  // for the next trace.
  const qint16 latencyHopLimit = tracePort_ ? ping3_.HopLimit() : 0;
  const bool whole = startTrace(target.host);
  if (whole) endPhase();
  if (tracePort_ && !gone()) ping3_.setHopLimit(latencyHopLimit);
  on_ = false;
  return whole ? Click::Traced : Click::Gone;
}

void TraceRun::requestStop() {
  if (!on_ || stopTrace_ != 0) return;
  // The loop sees the request at the end of the current hop; the hop line
  // keeps its three fields and its node. What would only make it wait
  // ends now: the latency probe still out, those still to come (they send
  // nothing), and the lookup of the target. The hop prober's own wait is
  // left to end: its answer decides whether this hop has a line.
  stopTrace_ = -1;
  events_.stopRequested();
  ping3_.setStopped(true);
  if (lookingUp_) ping2_.setStopped(true);
}

void TraceRun::setMaxHops(int hops) { maxHops_ = std::clamp(hops, 1, kMaxHops); }

bool TraceRun::processEvents() {
  QCoreApplication::processEvents();
  return !gone();
}

bool TraceRun::startTrace(const QString& target) {
  stopTrace_ = 0;
  cannotProbe_ = false;
  reached_ = false;
  lookupStopped_ = false;
  // The last trace's stop ends here (written only then), before events
  // run and a stop of this trace may come.
  for (EchoEngine* prober : {&ping2_, &ping3_})
    if (prober->stopped()) prober->setStopped(false);
  events_.starting();
  events_.paneSet(QString());
  if (!processEvents()) return false;
  events_.locked();
  ping2_.setDontFragment(false);
  ping3_.setDontFragment(false);
  ping2_.setResolveNames(true);
  ping2_.setStartRun(true);
  ping2_.setHopCeiling(static_cast<qint16>(maxHops_));
  ping2_.setEchoRole(EchoEngine::EchoRole::HopWalk);
  ping3_.setEchoRole(EchoEngine::EchoRole::NodeProbes);
  ping2_.setTargetPort(tracePort_);
  ping3_.setTargetPort(tracePort_);
  events_.setupShown(setupLine(settings_.PingTimeout, settings_.PingSize));
  // Resolving the name may let events run; a stop then ends the lookup.
  lookingUp_ = true;
  if (stopTrace_ != 0) ping2_.setStopped(true);
  ping2_.setHost(target);
  lookingUp_ = false;
  if (gone()) return false;

  // The engine's members are read afresh for each use.
  const bool withAddress = target != ping2_.Address();
  targetAddress_ = ping2_.Address();
  const QString header =
      headerLine(ping2_.Host(), ping2_.Address(), withAddress) + ping::portSuffix(tracePort_);
  events_.paneSet(header + kCrLf + kCrLf);
  events_.headerShown(header, ping2_.Host(), ping2_.Address());
  events_.paneAppend(kColumnHeader + kCrLf);
  // Stopped while the name was looked up: no hop is probed.
  lookupStopped_ = ping2_.lookupStopped();
  if (lookupStopped_) return true;
  return hopLoop(target);
}

void TraceRun::prepareLatencyProbes() {
  ping3_.setStartRun(true);
  ping3_.setPacketSize(settings_.PingSize);
  ping3_.setTimeout(settings_.PingTimeout);
}

void TraceRun::aimLatencyProbes(bool byName) {
  hopAddress_ = ping2_.Address();
  if (tracePort_) {
    ping3_.setAddress(targetAddress_);
    ping3_.setHopLimit(currentHop_);
  } else if (byName) {
    ping3_.setHost(ping2_.Host());
  } else {
    ping3_.setAddress(ping2_.Address());
  }
}

QString TraceRun::nodeText(bool named) const { return named ? ping2_.Host() : ping2_.Address(); }

bool TraceRun::hopLoop(const QString& target) {
  for (currentHop_ = 1; currentHop_ <= maxHops_; ++currentHop_) {
    // The previous hop's Echo() left the answering node in Host.
    ping2_.setHost(target);
    if (gone()) return false;
    ping2_.setHopLimit(currentHop_);
    hopErrorMessage_.clear();
    const qint16 status = ping2_.Echo();
    if (gone()) return false;
    // The engine could not probe at all (unknown host, no socket, bad
    // settings): every further hop would fail the same way, so the trace
    // ends here and says why instead of claiming to be complete.
    if (cannotProbe_) break;
    if (usable(status)) {
      const bool named = ping2_.Host() != ping2_.Address();
      aimLatencyProbes(true);
      if (gone()) return false;
      prepareLatencyProbes();
      events_.hopLineStarted(currentHop_, ping2_.Host(), ping2_.Address(), {});
      events_.paneAppend(hopColumn(currentHop_));
      // Each probe's event writes its latency field; events run between
      // probes, not after the last.
      for (int probe = 1; probe <= kProbesPerHop; ++probe) {
        ping3_.Echo();
        if (gone()) return false;
        if (probe < kProbesPerHop && !processEvents()) return false;
      }
      events_.paneAppend(nodePart(nodeText(named)));
      events_.hopLineEnded();
      if (!processEvents()) return false;
      ping3_.setEnabled(false);
      // The target answered: the trace ends here, stop request or not.
      if (status == EchoEngine::kStatusSuccess) {
        reached_ = true;
        break;
      }
      if (!processEvents()) return false;
    }
    if (stopTrace_ != 0) break;
  }
  return true;
}

void TraceRun::endPhase() {
  RunEnd end;
  end.reached = reached_;
  if (cannotProbe_) {
    if (!hopErrorMessage_.isEmpty()) events_.paneAppend(hopErrorMessage_ + kCrLf);
    if (stopTrace_ != 0) events_.stopAcknowledged();
    end.why = RunEnd::Why::Error;
    end.error = hopErrorMessage_;
    end.fatal = true;
  } else if (stopTrace_ != 0) {
    events_.paneAppend(kStoppedLine);
    events_.stopAcknowledged();
    end.why = RunEnd::Why::Stopped;
    end.lookupStopped = lookupStopped_;
  } else {
    events_.paneAppend(kCompleteLine);
  }
  events_.ended(end);
}

void TraceRun::onLatencyAnswer(const QString& field, const QString& error) {
  if (gone()) return;
  events_.paneAppend(field);
  events_.probed(std::exchange(probeOutcome_, std::nullopt), error);
}

void TraceRun::onHopError(const QString& message, bool runStopped) {
  if (gone()) return;
  hopErrorMessage_ = message;
  if (runStopped) cannotProbe_ = true;
  // The node that reported the error, by its address.
  aimLatencyProbes(false);
  prepareLatencyProbes();
  events_.hopLineStarted(currentHop_, ping2_.Host(), ping2_.Address(), message);
  events_.paneAppend(hopColumn(currentHop_));
  const bool named = ping2_.Host() != ping2_.Address();
  // Back to back: no events between these probes.
  for (int probe = 0; probe < kProbesPerHop; ++probe) {
    ping3_.Echo();
    if (gone()) return;
  }
  events_.paneAppend(nodePart(nodeText(named)));
  events_.hopLineEnded();
  if (!processEvents()) return;
  ping3_.setEnabled(false);
}

}  // namespace sonarello::trace
