/*
 * Turns a TraceRun's events into changes to the main window's controls. traceClick hands the host
 * box text to the run, and the run then calls back through the TraceRunEvents overrides as it
 * starts, locks the window, fills the pane and the strip, handles a stop and ends. One Trace
 * button serves as Stop while a run is on, so starting and ended swap its caption, and each sets
 * the enabled state of Ping, Setup and the host box. Every callback reaches the window only
 * through the copied WindowParts, and the run consults unloaded() so that it can return without
 * touching controls that are gone.
 */
#include "app/TraceController.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include "trace/TraceTexts.h"
#include "window/HostFocus.h"
#include "window/MessageBox.h"
#include "window/OutputPane.h"
#include "window/Pointer.h"
#include "window/StatisticsStrip.h"

namespace sonarello {

const QString TraceController::kTraceCaption = QStringLiteral("&Trace");
const QString TraceController::kStopCaption = QStringLiteral("Stop");
const QString TraceController::kNoHostMessage = trace::kNoHostMessage;
const QString TraceController::kCompleteLine = trace::kCompleteLine;
const QString TraceController::kStoppedLine = trace::kStoppedLine;

TraceController::TraceController(const WindowParts& parts, EchoEngine& ping2, EchoEngine& ping3,
                                 PingSettings& settings, QObject* parent)
    : QObject(parent), parts_(parts), run_(ping2, ping3, settings, *this) {
  // The run polls this to learn that the window has unloaded, so a trace still on the stack can
  // return without touching any control.
  run_.setGone([this] { return unloaded(); });
  hostFocus_ = new HostFocus(parts_, this);
  connect(parts_.Command4, &QPushButton::clicked, this, &TraceController::traceClick);
}

void TraceController::traceClick() {
  if (unloaded()) return;
  const trace::TraceRun::Click click = run_.click(parts_.PingHostname->currentText());
  // Only the two refusals need a message here; for any other click result the run reports through
  // the callbacks below.
  if (click == trace::TraceRun::Click::NoHost || click == trace::TraceRun::Click::BadHost) {
    showMessage(parts_.window,
                click == trace::TraceRun::Click::NoHost ? kNoHostMessage : run_.refusal(),
                MessageIcon::Critical);
    parts_.PingHostname->setFocus();
  }
}

void TraceController::starting() {
  hostFocus_->runStarted();
  parts_.Command4->setEnabled(false);
  parts_.Command4->setText(kStopCaption);
  // Before the start lets window events run: a Setup click queued by then
  // must find the button off, as a Ping click finds the trace on.
  parts_.Command2->setEnabled(false);
}

void TraceController::locked() {
  parts_.PingHostname->setEnabled(false);
  parts_.Command1->setEnabled(false);
}

void TraceController::setupShown(const QString& setupLine) {
  parts_.strip->hideStatistics();
  parts_.strip->Label8->setText(setupLine);
}

void TraceController::paneSet(const QString& text) { parts_.PingOutput->setText(text); }

void TraceController::paneAppend(const QString& text) { parts_.PingOutput->appendAtEnd(text); }

void TraceController::headerShown(const QString& headerLine, const QString&, const QString&) {
  parts_.statusText->setText(headerLine);
  // A stop that ended the lookup keeps the button off until the end.
  parts_.Command4->setEnabled(run_.stopFlag() == 0);
}

void TraceController::stopRequested() {
  parts_.Command4->setEnabled(false);
  pointer::setBusy();
}

void TraceController::stopAcknowledged() {
  parts_.Command4->setEnabled(true);
  pointer::setDefault();
}

void TraceController::ended(const RunEnd&) {
  parts_.Command4->setText(kTraceCaption);
  parts_.Command1->setEnabled(true);
  parts_.Command2->setEnabled(true);
  parts_.PingHostname->setEnabled(true);
  // The status bar goes back to the program title that headerShown replaced with the trace's
  // header line.
  parts_.statusText->setText(kAppTitle);
  hostFocus_->runEnded();
}

}  // namespace sonarello
