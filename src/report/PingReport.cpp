#include "report/PingReport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>

#include "echo/EchoEngine.h"
#include "ping/CleanName.h"
#include "ping/PingController.h"
#include "ping/PingTexts.h"
#include "ping/RunSummary.h"
#include "settings/PingSettings.h"

namespace sonarello::report {

using ping::kCrLf;

PingReport::PingReport(EchoEngine& engine, const PingSettings& settings, ReportWriter& writer,
                       QObject* parent)
    : QObject(parent),
      ping1_(engine),
      settings_(settings),
      writer_(writer),
      pane_([this](const QString& text) { writer_.paneText(text); }) {
  connect(&ping1_, &EchoEngine::RequestSent, this, &PingReport::onRequestSent);
  connect(&ping1_, &EchoEngine::Outcome, this, &PingReport::onOutcome);
  connect(&ping1_, &EchoEngine::EchoReply, this,
          [this](qint64 sequence, const QString&, qint32 ms) { onEchoReply(sequence, ms); });
  connect(&ping1_, &EchoEngine::EchoTimeout, this, &PingReport::onEchoTimeout);
  connect(&ping1_, &EchoEngine::EchoError, this,
          [this](int, const QString& message, qint16& flag) { onEchoError(message, flag); });
}

RunEnd PingReport::run(const QString& hostText) {
  hostText_ = hostText;
  QString host = hostText;
  CleanName(host);
  if (host.isEmpty()) {
    end_.why = RunEnd::Why::Error;
    end_.fatal = true;
    end_.error = PingController::kNoHostMessage;
    return end_;
  }
  start(EngineHostName(host));
  if (!finished_) {
    QEventLoop loop;
    loop_ = &loop;
    loop.exec();
    loop_ = nullptr;
  }
  return end_;
}

void PingReport::requestStop() {
  if (finished_) return;
  stopRequested_ = true;
  if (!starting_) click();
}

void PingReport::start(const QString& host) {
  starting_ = true;
  stopCaption_ = true;
  pane_.clear();
  ping1_.setDontFragment(false);
  ping1_.setHost(host);

  // The engine's members are read afresh for each use, as the window does.
  const bool withAddress = host != ping1_.Address();
  pane_.setText(ping::headerLine(ping1_.Host(), ping1_.Address(), withAddress) + kCrLf + kCrLf);

  RunInfo info;
  info.kind = ReportKind::Ping;
  info.host = hostText_;
  info.name = ping1_.Host();
  info.address = ping1_.Address();
  info.count = settings_.PingContinuous ? 0 : settings_.PingCount;
  info.intervalMs = settings_.PingInterval;
  info.timeoutMs = settings_.PingTimeout;
  info.packetSize = settings_.PingSize;
  info.startUtcMs = QDateTime::currentMSecsSinceEpoch();
  writer_.started(info);

  packetsLeft_ = settings_.PingCount;
  ping1_.setStartRun(true);
  ping1_.setPacketSize(settings_.PingSize);
  ping1_.setTimeout(settings_.PingTimeout);
  ping1_.setInterval(settings_.PingInterval);
  ping1_.setRequestLimit(settings_.PingContinuous ? 0 : settings_.PingCount);
  starting_ = false;
  ping1_.setEnabled(true);
  // A stop asked for while the name was being looked up.
  if (stopRequested_) click();
}

// The Ping button's handler, stop direction: a start in progress cannot be
// re-entered, and a report never starts a second run.
void PingReport::click() {
  if (starting_ || finished_) return;
  QString host = hostText_;
  CleanName(host);
  if (ping1_.Enabled()) stop(EngineHostName(host));
}

void PingReport::stop(const QString& host) {
  stopCaption_ = false;
  ping1_.setEnabled(false);
  const QString text = ping::runSummary(ping1_, host);
  // The summary goes to the end, as in the window, also when nothing was
  // sent (the classic box put it wherever the caret was: before the header).
  const qint64 sent = ping1_.Sent();
  pane_.moveCaretToEnd();
  pane_.insertAtCaret(kCrLf + kCrLf + text);
  ping1_.setAbandon(true);

  end_.sent = sent;
  end_.received = ping1_.Received();
  finish();
}

void PingReport::finish() {
  finished_ = true;
  if (endedByError_) {
    end_.why = RunEnd::Why::Error;
    end_.fatal = endingErrorFatal_;
    end_.error = endingError_;
  } else if (stopRequested_) {
    end_.why = RunEnd::Why::Stopped;
  } else {
    end_.why = RunEnd::Why::Complete;
  }
  end_.stats = stats_;
  end_.reached = end_.received > 0;
  pane_.finish();
  writer_.finished(end_);
  if (loop_) loop_->quit();
}

void PingReport::countDown(bool processEventsAfter) {
  if (settings_.PingContinuous) return;
  if (--packetsLeft_ == 0) {
    click();
  } else if (processEventsAfter) {
    QCoreApplication::processEvents();
  }
}

void PingReport::onRequestSent() {
  if (finished_ || sentSeen_) return;
  sentSeen_ = true;
  // From the first request on, every writer moves the caret to the end
  // before it writes (the stop too, now that Sent is above 0), so the
  // header is final: let it out now rather than with the first answer.
  pane_.moveCaretToEnd();
}

void PingReport::onOutcome(const EchoOutcome& o) {
  if (finished_ || starting_) return;
  RequestRecord r;
  r.sequence = o.sequence;
  r.sentUtcMs = o.sentUtcMs;
  r.from = o.address;
  if (o.kind == EchoOutcome::Kind::Reply) {
    r.rttNs = o.rttNs;
    stats_.add(o.rttNs);
  } else if (!o.reason.isEmpty()) {
    r.reason = o.reason;
  } else {
    r.reason = o.kind == EchoOutcome::Kind::HopReply ? kHopLimitExceeded : kTimedOut;
  }
  writer_.request(r);
}

void PingReport::onEchoReply(qint64 sequence, qint32 ms) {
  if (finished_) return;
  pane_.moveCaretToEnd();
  pane_.insertAtCaret(ping::replyLine(sequence, ms));
  pane_.moveCaretToEnd();
  countDown(true);
}

void PingReport::onEchoTimeout() {
  if (finished_) return;
  pane_.moveCaretToEnd();
  pane_.insertAtCaret(ping::kTimeoutLine);
  countDown(false);
}

void PingReport::onEchoError(const QString& message, qint16& flag) {
  if (!finished_) {
    pane_.moveCaretToEnd();
    pane_.insertAtCaret(message + kCrLf);
    pane_.moveCaretToEnd();
    if (stopCaption_ && !starting_) {
      // This error ends the run; -1: the engine cannot run at all.
      endedByError_ = true;
      endingError_ = message;
      endingErrorFatal_ = flag != 0;
      click();
    }
  }
  flag = 0;
}

}  // namespace sonarello::report
