/*
 * Runs a trace route from the window's Trace button, all inside one click. startTrace locks the
 * controls and resolves the target through ping2_. It then writes the header and hands off to
 * hopLoop. hopLoop asks ping2_ once per hop limit and has ping3_ measure each answering node three
 * times; ping3_'s signal handlers append the latency fields. endPhase writes the last line and
 * unlocks the window. A re-entrant click sets stopTrace_, and onHopError sets cannotProbe_ and
 * hopErrorMessage_. unloaded() is checked after every call that may run window events.
 */
#include "trace/TraceController.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>

#include "common/HostFocus.h"
#include "common/MessageBox.h"
#include "common/Numbers.h"
#include "common/OutputPane.h"
#include "common/Pointer.h"
#include "common/StatisticsStrip.h"
#include "echo/EchoEngine.h"
#include "ping/CleanName.h"
#include "settings/PingSettings.h"
#include "trace/HopLine.h"
#include "trace/TraceTexts.h"

namespace sonarello {

namespace {
using trace::kCrLf;

// Success means the target answered, and an expired hop limit means a node on the way answered.
// Only these give the loop a node to measure.
bool usable(qint16 status) {
  return status == EchoEngine::kStatusSuccess || status == EchoEngine::kStatusHopLimitExpired;
}
}  // namespace

const QString TraceController::kTraceCaption = QStringLiteral("&Trace");
const QString TraceController::kStopCaption = QStringLiteral("Stop");
const QString TraceController::kNoHostMessage =
    QStringLiteral("Please select a Host to Trace first.");
const QString TraceController::kCompleteLine = trace::kCompleteLine;
const QString TraceController::kStoppedLine = trace::kStoppedLine;

QString TraceController::setupLine(qint32 timeoutMs, qint32 packetSize) {
  return QStringLiteral("Trace Route Setup: Timeout= ") + plainDecimal(timeoutMs) +
         QStringLiteral(" ms - Packet Size= ") + plainDecimal(packetSize) +
         QStringLiteral(" bytes");
}

TraceController::TraceController(const WindowParts& parts, EchoEngine& ping2, EchoEngine& ping3,
                                 PingSettings& settings, QObject* parent)
    : QObject(parent), parts_(parts), ping2_(ping2), ping3_(ping3), settings_(settings) {
  hostFocus_ = new HostFocus(parts_, this);
  connect(parts_.Command4, &QPushButton::clicked, this, &TraceController::traceClick);
  // Each probe ends in exactly one of reply, timeout or error, and each handler appends one field.
  // So three Echo() calls give three fields.
  connect(&ping3_, &EchoEngine::EchoReply, this,
          [this](qint64, const QString&, qint32 ms) { onLatencyReply(ms); });
  connect(&ping3_, &EchoEngine::EchoTimeout, this, &TraceController::onLatencyNoAnswer);
  connect(&ping3_, &EchoEngine::EchoError, this,
          [this](int, const QString&, qint16&) { onLatencyNoAnswer(); });
  // The flag is left as the engine passed it.
  connect(&ping2_, &EchoEngine::EchoError, this,
          [this](int, const QString& message, qint16& flag) { onHopError(message, flag != 0); });
}

void TraceController::traceClick() {
  if (unloaded()) return;
  // The Stop caption means a trace is already on the stack below this call. This click came in
  // through processEvents.
  if (parts_.Command4->text() == kStopCaption) {
    // Only the request: the loop sees it at the end of the current hop.
    stopTrace_ = -1;
    // The button stays off until endPhase turns it back on and resets the pointer.
    parts_.Command4->setEnabled(false);
    pointer::setBusy();
    return;
  }
  if (parts_.PingHostname->currentText().isEmpty()) {
    showMessage(parts_.window, kNoHostMessage, MessageIcon::Critical);
    parts_.PingHostname->setFocus();
    return;
  }
  // A false return means the window unloaded, so endPhase must not touch its widgets.
  if (!startTrace()) return;
  endPhase();
}

bool TraceController::processEvents() {
  QCoreApplication::processEvents();
  return !unloaded();
}

bool TraceController::startTrace() {
  OutputPane& pane = *parts_.PingOutput;
  // Both flags are reset before any events can run, so a stop or error from the last trace cannot
  // end this one.
  stopTrace_ = 0;
  cannotProbe_ = false;
  hostFocus_->runStarted();
  // The button stays off until the header is written, so a stop cannot come while the name is
  // being resolved.
  parts_.Command4->setEnabled(false);
  parts_.Command4->setText(kStopCaption);
  QString target = parts_.PingHostname->currentText();
  target = EngineHostName(CleanName(target));
  pane.clear();
  if (!processEvents()) return false;
  parts_.PingHostname->setEnabled(false);
  parts_.Command1->setEnabled(false);
  parts_.Command2->setEnabled(false);
  ping2_.setDontFragment(false);
  ping3_.setDontFragment(false);
  ping2_.setResolveNames(true);
  ping2_.setStartRun(true);
  parts_.strip->hideStatistics();
  parts_.strip->Label8->setText(setupLine(settings_.PingTimeout, settings_.PingSize));
  // Resolving the name may let window events run.
  ping2_.setHost(target);
  if (unloaded()) return false;

  // The engine's members are read afresh for each use.
  const bool withAddress = target != ping2_.Address();
  // withAddress is false when the typed text already equals the resolved address.
  pane.setText(trace::headerLine(ping2_.Host(), ping2_.Address(), withAddress) + kCrLf + kCrLf);
  parts_.statusText->setText(trace::headerLine(ping2_.Host(), ping2_.Address(), withAddress));
  parts_.Command4->setEnabled(true);
  pane.appendAtEnd(trace::kColumnHeader + kCrLf);
  return hopLoop(target);
}

void TraceController::prepareLatencyProbes() {
  ping3_.setStartRun(true);
  ping3_.setPacketSize(settings_.PingSize);
  ping3_.setTimeout(settings_.PingTimeout);
}

QString TraceController::nodeText(bool named) const {
  return named ? ping2_.Host() : ping2_.Address();
}

bool TraceController::hopLoop(const QString& target) {
  OutputPane& pane = *parts_.PingOutput;
  // If no hop ends the loop, it runs to 255, and currentHop_ is left at 256.
  for (currentHop_ = 1; currentHop_ <= kMaxHops; ++currentHop_) {
    // The previous hop's Echo() left the answering node in Host.
    ping2_.setHost(target);
    if (unloaded()) return false;
    ping2_.setHopLimit(currentHop_);
    // onHopError fills this during Echo(), so it is cleared first. That way only this hop's error
    // is shown.
    hopErrorMessage_.clear();
    const qint16 status = ping2_.Echo();
    if (unloaded()) return false;
    // The engine could not probe at all (unknown host, no socket, bad
    // settings): every further hop would fail the same way, so the trace
    // ends here and says why instead of claiming to be complete.
    if (cannotProbe_) break;
    if (usable(status)) {
      ping3_.setHost(ping2_.Host());
      if (unloaded()) return false;
      prepareLatencyProbes();
      pane.appendAtEnd(trace::hopColumn(currentHop_));
      // Host differs from Address only when the answering node has a name, so the node part then
      // shows the name.
      const bool named = ping2_.Host() != ping2_.Address();
      // Each probe's event writes its latency field at the end.
      ping3_.Echo();
      if (unloaded() || !processEvents()) return false;
      ping3_.Echo();
      if (unloaded() || !processEvents()) return false;
      ping3_.Echo();
      if (unloaded()) return false;
      pane.appendAtEnd(trace::nodePart(nodeText(named)));
      if (!processEvents()) return false;
      ping3_.setEnabled(false);
      // The target answered: the trace ends here, stop request or not.
      if (status == EchoEngine::kStatusSuccess) break;
      if (!processEvents()) return false;
    }
    // The stop request is read once per hop. This happens even for hops that wrote no line.
    if (stopTrace_ != 0) break;
  }
  return true;
}

void TraceController::endPhase() {
  OutputPane& pane = *parts_.PingOutput;
  // An engine that cannot probe wins over a stop: neither the stopped nor the complete line is
  // written. The button is turned back on here only when a stop turned it off.
  if (cannotProbe_) {
    if (!hopErrorMessage_.isEmpty()) pane.appendAtEnd(hopErrorMessage_ + kCrLf);
    if (stopTrace_ != 0) {
      parts_.Command4->setEnabled(true);
      pointer::setDefault();
    }
  } else if (stopTrace_ != 0) {
    pane.appendAtEnd(trace::kStoppedLine);
    parts_.Command4->setEnabled(true);
    pointer::setDefault();
  } else {
    pane.appendAtEnd(trace::kCompleteLine);
  }
  parts_.Command4->setText(kTraceCaption);
  parts_.Command1->setEnabled(true);
  parts_.Command2->setEnabled(true);
  parts_.PingHostname->setEnabled(true);
  parts_.statusText->setText(kAppTitle);
  hostFocus_->runEnded();
}

void TraceController::onLatencyReply(qint32 ms) {
  if (unloaded()) return;
  parts_.PingOutput->appendAtEnd(trace::latencyField(ms));
}

void TraceController::onLatencyNoAnswer() {
  if (unloaded()) return;
  parts_.PingOutput->appendAtEnd(trace::kNoAnswerField);
}

// flag != 0 from the engine marks an error that stops the run. The hop still gets its line, and
// currentHop_ numbers it.
void TraceController::onHopError(const QString& message, bool runStopped) {
  if (unloaded()) return;
  hopErrorMessage_ = message;
  if (runStopped) cannotProbe_ = true;
  OutputPane& pane = *parts_.PingOutput;
  // The node that reported the error, by its address.
  ping3_.setAddress(ping2_.Address());
  prepareLatencyProbes();
  pane.appendAtEnd(trace::hopColumn(currentHop_));
  const bool named = ping2_.Host() != ping2_.Address();
  // The three probes run back to back with no events between them. Each still appends its field
  // through the ping3_ handlers.
  for (int probe = 0; probe < 3; ++probe) {
    ping3_.Echo();
    if (unloaded()) return;
  }
  pane.appendAtEnd(trace::nodePart(nodeText(named)));
  if (!processEvents()) return;
  ping3_.setEnabled(false);
}

}  // namespace sonarello
