/*
 * Runs one ping without a window and reports it through a ReportWriter. run() starts the PingRun
 * and spins a local event loop until ended() quits it. Meanwhile the PingRunEvents callbacks pass
 * pane text through ReportPane to the writer, start the writer on headerShown() and turn each
 * outcome into a RequestRecord.
 */
#include "report/PingReport.h"

#include "report/RunDescription.h"

#include <QDateTime>
#include <QEventLoop>

#include "echo/EchoEngine.h"
#include "ping/PingTexts.h"
#include "settings/PingSettings.h"

namespace sonarello::report {

// run_ is declared last, so it is built after every member its callbacks reach.
PingReport::PingReport(EchoEngine& engine, const PingSettings& settings, ReportWriter& writer)
    : settings_(settings),
      writer_(writer),
      pane_([this](const QString& text) { writer_.paneText(text); }),
      run_(engine, settings, *this) {}

RunEnd PingReport::run(const QString& hostText) {
  hostText_ = hostText;
  const ping::PingRun::Click click = run_.click(hostText);
  // A host text that is empty or refused ends at once with a fatal error; the writer is never
  // started or finished.
  if (click == ping::PingRun::Click::NoHost || click == ping::PingRun::Click::BadHost) {
    end_.why = RunEnd::Why::Error;
    end_.fatal = true;
    end_.error = click == ping::PingRun::Click::NoHost ? ping::kNoHostMessage : run_.refusal();
    return end_;
  }
  // ended() may already have run during click(), and then no loop is needed.
  if (!finished_) {
    QEventLoop loop;
    loop_ = &loop;
    loop.exec();
    loop_ = nullptr;
  }
  return end_;
}

void PingReport::paneSet(const QString& text) { pane_.setText(text); }

void PingReport::paneAppend(const QString& text) {
  pane_.moveCaretToEnd();
  pane_.insertAtCaret(text);
}

void PingReport::headerShown(const QString&, const QString& name, const QString& address) {
  address_ = address;
  writer_.started(
      pingRunInfo(run_, settings_, hostText_, name, address, QDateTime::currentMSecsSinceEpoch()));
}

void PingReport::requestSent(qint64) {
  // From the first request on, everything is written at the end, so the
  // header is final: let it out now rather than with the first answer.
  if (!finished_) pane_.moveCaretToEnd();
}

void PingReport::outcome(const EchoOutcome& o) {
  if (finished_) return;
  RequestRecord r;
  r.sequence = o.sequence;
  r.sentUtcMs = o.sentUtcMs;
  r.from = o.address;
  if (o.kind == EchoOutcome::Kind::Reply) {
    r.rttNs = o.rttNs;
    r.portState = o.portState;
    // Compared only when both addresses are known, so a missing address never counts as different.
    r.differentAddress = !o.address.isEmpty() && !address_.isEmpty() && o.address != address_;
  } else if (!o.reason.isEmpty()) {
    r.reason = o.reason;
  } else {
    r.reason = o.kind == EchoOutcome::Kind::HopReply ? kHopLimitExceeded : kTimedOut;
  }
  writer_.request(r);
}

void PingReport::ended(const RunEnd& end) {
  finished_ = true;
  end_ = end;
  // The pane's held text reaches the writer before the writer finishes.
  pane_.finish();
  writer_.finished(end_);
  if (loop_) loop_->quit();
}

}  // namespace sonarello::report
