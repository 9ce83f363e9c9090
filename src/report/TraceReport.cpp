/*
 * Drives one TraceRun without a window and turns its events into report calls. Pane text goes
 * through a ReportPane to paneText, and the header becomes started. Each hop line gathers its
 * latency probes into a HopRecord that is handed over when the line ends. ended passes the run's
 * end, with the target's figures, to finished.
 */
#include "report/TraceReport.h"

#include "report/RunDescription.h"

#include <QDateTime>

#include "settings/PingSettings.h"
#include "trace/TraceTexts.h"

namespace sonarello::report {

TraceReport::TraceReport(EchoEngine& hopProber, EchoEngine& latencyProber,
                         const PingSettings& settings, ReportWriter& writer)
    : settings_(settings),
      writer_(writer),
      pane_([this](const QString& text) { writer_.paneText(text); }),
      run_(hopProber, latencyProber, settings, *this) {}

RunEnd TraceReport::run(const QString& hostText) {
  hostText_ = hostText;
  // State from a previous trace is cleared, so the same object can run again.
  end_ = RunEnd{};
  lines_.clear();
  lastLine_ = HopRecord{};
  const trace::TraceRun::Click click = run_.click(hostText);
  // A host text turned down at the click never starts; the end is a fatal error with the no-host
  // message or the run's refusal.
  if (click == trace::TraceRun::Click::NoHost || click == trace::TraceRun::Click::BadHost) {
    end_.why = RunEnd::Why::Error;
    end_.fatal = true;
    end_.error = click == trace::TraceRun::Click::NoHost ? trace::kNoHostMessage : run_.refusal();
  }
  return end_;
}

void TraceReport::paneSet(const QString& text) { pane_.setText(text); }

void TraceReport::paneAppend(const QString& text) {
  pane_.moveCaretToEnd();
  pane_.insertAtCaret(text);
}

void TraceReport::headerShown(const QString&, const QString& name, const QString& address) {
  writer_.started(
      traceRunInfo(run_, settings_, hostText_, name, address, QDateTime::currentMSecsSinceEpoch()));
}

void TraceReport::hopLineStarted(int hop, const QString& name, const QString& address,
                                 const QString& error) {
  HopRecord line;
  line.hop = hop;
  line.name = name;
  line.address = targetAddress(name, address);
  line.error = error;
  lines_.append(line);
}

void TraceReport::probed(const std::optional<EchoOutcome>& o, const QString& error) {
  // A probe that arrives while no hop line is open is dropped.
  if (lines_.isEmpty()) return;
  HopRecord& line = lines_.last();
  RequestRecord r;
  r.sequence = line.probes.size() + 1;
  if (o && o->stopped) {
    // Ended or refused by the stop: when it left, if it did, and why it
    // has no answer.
    r.sentUtcMs = o->sentUtcMs;
    r.stopped = true;
    r.reason = kStopped;
  } else if (o) {
    r.sentUtcMs = o->sentUtcMs;
    r.from = o->address;
    if (o->kind != EchoOutcome::Kind::Lost) {
      r.rttNs = o->rttNs;
      r.portState = o->portState;
    } else {
      r.reason = o->reason;
    }
  } else {
    // No request left (the engine could not send one): the error says why.
    r.reason = error;
  }
  // A loss with no reason takes the engine's error, or kTimedOut when there is none.
  if (r.lost() && r.reason.isEmpty()) r.reason = error.isEmpty() ? kTimedOut : error;
  line.probes.append(r);
}

void TraceReport::hopLineEnded() {
  if (lines_.isEmpty()) return;
  // The finished line is kept so ended can take the target's figures from the final hop.
  lastLine_ = lines_.takeLast();
  writer_.hop(lastLine_);
}

void TraceReport::ended(const RunEnd& end) {
  end_ = end;
  if (end.reached) {
    // The target's own figures: the probes of the hop at which it answered.
    end_.stats = statsOf(lastLine_.probes);
    end_.sent = end_.stats.sent();
    end_.received = end_.stats.received();
  }
  pane_.finish();
  writer_.finished(end_);
}

}  // namespace sonarello::report
