#include "ping/PingRun.h"

#include "probe/RoundTrip.h"

#include <QCoreApplication>
#include <exception>

#include "common/Numbers.h"
#include "echo/EchoEngine.h"
#include "ping/PingTexts.h"
#include "ping/RunSummary.h"
#include "settings/PingSettings.h"
#include "target/CleanName.h"
#include "target/HostPort.h"
#include "target/TargetChecks.h"

namespace sonarello::ping {

PingRun::PingRun(EchoEngine& engine, const PingSettings& settings, PingRunEvents& events,
                 QObject* parent)
    : QObject(parent), engine_(engine), settings_(settings), events_(events) {
  connect(&engine_, &EchoEngine::RequestSent, this, &PingRun::onRequestSent);
  // A reply's line is written from its outcome, which comes first and
  // carries everything the line says (EchoReply repeats part of it).
  connect(&engine_, &EchoEngine::Outcome, this, &PingRun::onOutcome);
  connect(&engine_, &EchoEngine::EchoTimeout, this, &PingRun::onTimeout);
  connect(&engine_, &EchoEngine::EchoError, this,
          [this](int, const QString& message, qint16& flag) { onError(message, flag); });
}

PingRun::Click PingRun::click(const QString& hostText) { return handleClick(hostText, true); }

PingRun::Click PingRun::handleClick(const QString& hostText, bool byUser) {
  // A start in progress can be re-entered only by an engine error raised
  // while the host is being looked up; starting again from there would
  // recurse.
  if (starting_ || gone()) return Click::Ignored;
  QString host = hostText;
  CleanName(host);
  // The engine gets the name without surrounding blanks and without a
  // port; the test for an empty host is on the cleaned text.
  const HostPort target = SplitHostPort(EngineHostName(host));
  if (engine_.Enabled()) {
    if (byUser) stopRequested_ = true;
    stop(target.ok() ? target.host : EngineHostName(host));
    return Click::Stopped;
  }
  if (host.isEmpty()) return Click::NoHost;
  if (!target.ok()) {
    refusal_ = target.error;
    return Click::BadHost;
  }
  hostText_ = hostText;
  start(target.host, target.port ? target.port : port_);
  return Click::Started;
}

void PingRun::requestStop() {
  if (!on_ || gone()) return;
  stopRequested_ = true;
  // A start waits only for the host's lookup: the engine ends that wait,
  // and the start then ends the run (never the click handler, which would
  // find the engine off and start again).
  if (starting_)
    engine_.setStopped(true);
  else
    handleClick(hostText_, false);
}

void PingRun::start(const QString& host, quint16 port) {
  starting_ = true;
  runPort_ = port;
  on_ = true;
  stopRequested_ = false;
  lookupStopped_ = false;
  endedByError_ = false;
  endingError_.clear();
  events_.starting();
  events_.paneSet(QString());
  events_.locked();
  engine_.setDontFragment(false);
  // Written only when it changes, so an ICMP run writes what it always did.
  if (engine_.targetPort() != port) engine_.setTargetPort(port);
  // The last run's stop ends here (written only then, as the port).
  if (engine_.stopped()) engine_.setStopped(false);
  engine_.setHost(host);

  // The engine's members are read afresh for each use.
  const bool withAddress = host != engine_.Address();
  const QString header = headerLine(engine_.Host(), engine_.Address(), withAddress, port);
  events_.paneSet(header + kCrLf + kCrLf);
  events_.headerShown(header, engine_.Host(), engine_.Address());
  Q_EMIT targetShown(engine_.Address());
  if (engine_.lookupStopped()) {
    // Stopped while the name was looked up: said here, and the stop below
    // ends the run before any request.
    lookupStopped_ = true;
    events_.paneAppend(checks::lookupStopped(host) + kCrLf);
  }

  packetsLeft_ = settings_.PingCount;
  engine_.setStartRun(true);
  engine_.setPacketSize(settings_.PingSize);
  engine_.setTimeout(settings_.PingTimeout);
  engine_.setInterval(settings_.PingInterval);
  // A counted run sends its count and no more; otherwise, with a timeout
  // longer than the interval, requests keep leaving until the countdown of
  // replies and timeouts catches up. A count below 1 never ends the
  // countdown, so it sets no limit.
  engine_.setRequestLimit(settings_.PingContinuous ? 0 : qMax(0, settings_.PingCount));
  events_.ready();
  starting_ = false;
  engine_.setEnabled(true);
  events_.started();
  // A stop asked for while the name was being looked up.
  if (stopRequested_ && on_) handleClick(hostText_, false);
}

void PingRun::stop(const QString& host) {
  events_.stopping();
  on_ = false;
  engine_.setEnabled(false);
  events_.stopped();
  RunEnd end;
  end.sent = engine_.Sent();
  end.received = engine_.Received();
  // The summary goes to the end, also when nothing was sent.
  events_.paneAppend(kCrLf + kCrLf + runSummary(engine_, host, runPort_));
  events_.summarized();
  engine_.setAbandon(true);
  if (endedByError_) {
    end.why = RunEnd::Why::Error;
    end.error = endingError_;
    end.fatal = endingErrorFatal_;
  } else {
    end.why = stopRequested_ ? RunEnd::Why::Stopped : RunEnd::Why::Complete;
    end.lookupStopped = lookupStopped_;
  }
  end.stats = engine_.RunFigures();
  end.reached = end.received > 0;
  events_.ended(end);
  Q_EMIT runEnded(end);
}

StripFigures PingRun::figures() const {
  StripFigures f;
  f.received = engine_.Received();
  f.averageMs = engine_.AverageTime();
  f.sent = engine_.Sent();
  // A reply counted before any request (Sent still 0) has no loss figure.
  lossText(f.received, f.sent, &f.loss);
  return f;
}

void PingRun::countDown(bool processEventsAfter) {
  if (settings_.PingContinuous) return;
  if (--packetsLeft_ == 0) {
    handleClick(hostText_, false);
  } else if (processEventsAfter) {
    QCoreApplication::processEvents();
  }
}

void PingRun::onRequestSent() {
  if (gone()) return;
  events_.requestSent(engine_.Sent());
}

void PingRun::onOutcome(const EchoOutcome& o) {
  if (gone()) return;
  if (!starting_ && on_) events_.outcome(o);
  if (o.kind == EchoOutcome::Kind::Reply) onReply(o);
}

void PingRun::onReply(const EchoOutcome& o) {
  const qint32 ms = probe::roundMs(o.rttNs);
  events_.paneAppend(runPort_
                         ? tcpReplyLine(o.sequence, ms, o.portState != probe::PortState::Closed)
                         : replyLine(o.sequence, ms));
  StripFigures f;
  try {
    f = figures();
  } catch (const std::exception&) {
    // An engine that cannot report its statistics: start the pane afresh
    // rather than show half-updated figures; this reply is not counted.
    events_.paneSet(QString());
    events_.paneAppend(kOverflowLine);
    return;
  }
  events_.answered(f);
  countDown(true);
}

void PingRun::onTimeout() {
  if (gone()) return;
  events_.paneAppend(kTimeoutLine);
  events_.lost(figures());
  countDown(false);
}

void PingRun::onError(const QString& message, qint16& flag) {
  if (!gone()) {
    events_.paneAppend(message + kCrLf);
    if (on_) {
      if (!starting_) {
        // This error ends the run; -1: the engine cannot run at all.
        endedByError_ = true;
        endingError_ = message;
        endingErrorFatal_ = flag != 0;
      }
      handleClick(hostText_, false);
    }
  }
  flag = 0;
}

}  // namespace sonarello::ping
