#include "report/TraceReport.h"

#include <QCoreApplication>
#include <QDateTime>

#include "ping/CleanName.h"
#include "settings/PingSettings.h"
#include "trace/HopLine.h"
#include "trace/TraceController.h"
#include "trace/TraceTexts.h"

namespace sonarello::report {

namespace {
using trace::kCrLf;

bool usable(qint16 status) {
  return status == EchoEngine::kStatusSuccess || status == EchoEngine::kStatusHopLimitExpired;
}
}  // namespace

TraceReport::TraceReport(EchoEngine& hopProber, EchoEngine& latencyProber,
                         const PingSettings& settings, ReportWriter& writer, QObject* parent)
    : QObject(parent),
      ping2_(hopProber),
      ping3_(latencyProber),
      settings_(settings),
      writer_(writer),
      pane_([this](const QString& text) { writer_.paneText(text); }) {
  connect(&ping3_, &EchoEngine::Outcome, this, [this](const EchoOutcome& o) { probeOutcome_ = o; });
  connect(&ping3_, &EchoEngine::EchoReply, this,
          [this](qint64, const QString&, qint32 ms) { onLatencyReply(ms); });
  connect(&ping3_, &EchoEngine::EchoTimeout, this, [this] { onLatencyNoAnswer(QString()); });
  connect(&ping3_, &EchoEngine::EchoError, this,
          [this](int, const QString& message, qint16&) { onLatencyNoAnswer(message); });
  // The flag is left as the engine passed it, as the window leaves it.
  connect(&ping2_, &EchoEngine::EchoError, this,
          [this](int, const QString& message, qint16& flag) { onHopError(message, flag != 0); });
}

RunEnd TraceReport::run(const QString& hostText) {
  RunEnd end;
  if (hostText.isEmpty()) {
    end.why = RunEnd::Why::Error;
    end.fatal = true;
    end.error = TraceController::kNoHostMessage;
    return end;
  }
  tracing_ = true;
  startTrace(hostText);
  endPhase();
  tracing_ = false;

  if (cannotProbe_) {
    end.why = RunEnd::Why::Error;
    end.fatal = true;
    end.error = hopErrorMessage_;
  } else {
    end.why = stopTrace_ != 0 ? RunEnd::Why::Stopped : RunEnd::Why::Complete;
  }
  end.reached = reached_;
  if (reached_) {
    // The target's own figures: the probes of the hop at which it answered.
    end.stats = statsOf(lastLine_.probes);
    end.sent = lastLine_.probes.size();
    end.received = end.stats.count();
  }
  pane_.finish();
  writer_.finished(end);
  return end;
}

void TraceReport::requestStop() {
  if (tracing_) stopTrace_ = -1;
}

void TraceReport::startTrace(const QString& hostText) {
  stopTrace_ = 0;
  cannotProbe_ = false;
  reached_ = false;
  QString target = hostText;
  target = EngineHostName(CleanName(target));
  pane_.clear();
  QCoreApplication::processEvents();
  ping2_.setDontFragment(false);
  ping3_.setDontFragment(false);
  ping2_.setResolveNames(true);
  ping2_.setStartRun(true);
  ping2_.setHost(target);

  // The engine's members are read afresh for each use, as the window does.
  const bool withAddress = target != ping2_.Address();
  pane_.setText(trace::headerLine(ping2_.Host(), ping2_.Address(), withAddress) + kCrLf + kCrLf);

  RunInfo info;
  info.kind = ReportKind::Trace;
  info.host = hostText;
  info.name = ping2_.Host();
  info.address = ping2_.Address();
  info.timeoutMs = settings_.PingTimeout;
  info.packetSize = settings_.PingSize;
  info.startUtcMs = QDateTime::currentMSecsSinceEpoch();
  writer_.started(info);

  pane_.moveCaretToEnd();
  pane_.insertAtCaret(trace::kColumnHeader + kCrLf);
  pane_.moveCaretToEnd();
  hopLoop(target);
}

void TraceReport::prepareLatencyProbes() {
  ping3_.setStartRun(true);
  ping3_.setPacketSize(settings_.PingSize);
  ping3_.setTimeout(settings_.PingTimeout);
}

QString TraceReport::nodeText(bool named) const { return named ? ping2_.Host() : ping2_.Address(); }

void TraceReport::hopLoop(const QString& target) {
  for (currentHop_ = 1; currentHop_ <= kMaxHops; ++currentHop_) {
    // The previous hop's Echo() left the answering node in Host.
    ping2_.setHost(target);
    ping2_.setHopLimit(currentHop_);
    hopErrorMessage_.clear();
    const qint16 status = ping2_.Echo();
    // The engine could not probe at all: the trace ends and says why.
    if (cannotProbe_) break;
    if (usable(status)) {
      ping3_.setHost(ping2_.Host());
      prepareLatencyProbes();
      beginHopLine(QString());
      pane_.insertAtCaret(trace::hopColumn(currentHop_));
      pane_.moveCaretToEnd();
      const bool named = ping2_.Host() != ping2_.Address();
      // Each probe's event writes its latency field at the caret.
      ping3_.Echo();
      QCoreApplication::processEvents();
      ping3_.Echo();
      QCoreApplication::processEvents();
      ping3_.Echo();
      pane_.insertAtCaret(trace::nodePart(nodeText(named)));
      endHopLine();
      QCoreApplication::processEvents();
      pane_.moveCaretToEnd();
      ping3_.setEnabled(false);
      // The target answered: the trace ends here, stop request or not.
      if (status == EchoEngine::kStatusSuccess) {
        reached_ = true;
        break;
      }
      QCoreApplication::processEvents();
    }
    if (stopTrace_ != 0) break;
  }
}

void TraceReport::endPhase() {
  pane_.moveCaretToEnd();
  if (cannotProbe_) {
    if (!hopErrorMessage_.isEmpty()) pane_.insertAtCaret(hopErrorMessage_ + kCrLf);
  } else if (stopTrace_ != 0) {
    pane_.insertAtCaret(trace::kStoppedLine);
  } else {
    pane_.insertAtCaret(trace::kCompleteLine);
  }
}

void TraceReport::beginHopLine(const QString& error) {
  HopRecord line;
  line.hop = currentHop_;
  line.name = ping2_.Host();
  line.address = ping2_.Address();
  line.error = error;
  lines_.append(line);
}

void TraceReport::endHopLine() {
  if (lines_.isEmpty()) return;
  lastLine_ = lines_.takeLast();
  writer_.hop(lastLine_);
}

void TraceReport::addProbe(const QString& errorMessage) {
  const std::optional<EchoOutcome> o = std::exchange(probeOutcome_, std::nullopt);
  if (lines_.isEmpty()) return;
  HopRecord& line = lines_.last();
  RequestRecord r;
  r.sequence = line.probes.size() + 1;
  if (o) {
    r.sentUtcMs = o->sentUtcMs;
    r.from = o->address;
    if (o->kind != EchoOutcome::Kind::Lost) {
      r.rttNs = o->rttNs;
    } else {
      r.reason = o->reason;
    }
  } else {
    // No request left (the engine could not send one): the error says why.
    r.reason = errorMessage;
  }
  if (r.lost() && r.reason.isEmpty()) r.reason = errorMessage.isEmpty() ? kTimedOut : errorMessage;
  line.probes.append(r);
}

void TraceReport::onLatencyReply(qint32 ms) {
  if (!tracing_) return;
  pane_.insertAtCaret(trace::latencyField(ms));
  addProbe(QString());
}

void TraceReport::onLatencyNoAnswer(const QString& errorMessage) {
  if (!tracing_) return;
  pane_.insertAtCaret(trace::kNoAnswerField);
  addProbe(errorMessage);
}

void TraceReport::onHopError(const QString& message, bool runStopped) {
  if (!tracing_) return;
  hopErrorMessage_ = message;
  if (runStopped) cannotProbe_ = true;
  pane_.moveCaretToEnd();
  // The node that reported the error, by its address.
  ping3_.setAddress(ping2_.Address());
  prepareLatencyProbes();
  beginHopLine(message);
  pane_.insertAtCaret(trace::hopColumn(currentHop_));
  pane_.moveCaretToEnd();
  const bool named = ping2_.Host() != ping2_.Address();
  for (int probe = 0; probe < 3; ++probe) ping3_.Echo();
  pane_.insertAtCaret(trace::nodePart(nodeText(named)));
  endHopLine();
  QCoreApplication::processEvents();
  pane_.moveCaretToEnd();
  ping3_.setEnabled(false);
}

}  // namespace sonarello::report
