/*
 * Connects the Ping button and Enter in the host box to a PingRun, and carries out the run's
 * PingRunEvents callbacks by writing to the window's parts: the output pane, the statistics strip,
 * the status text and the buttons. The run decides when each callback comes; this class only shows
 * what it is told. Each entry point first checks parts_.unloaded, so nothing starts once the
 * window has shut down.
 */
#include "app/PingController.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "common/Numbers.h"
#include "ping/PingTexts.h"
#include "settings/PingSettings.h"
#include "window/HostFocus.h"
#include "window/HostHistory.h"
#include "window/MessageBox.h"
#include "window/OutputPane.h"
#include "window/Pointer.h"
#include "window/StatisticsStrip.h"

namespace sonarello {

namespace {
const QString kPingCaption = QStringLiteral("Pin&g");
// The ampersand makes Alt+S the button's access key during a run, the same key as the Setup menu's
// title.
const QString kStopCaption = QStringLiteral("&Stop");
// The Trace button's caption while a trace is on.
const QString kTraceStopCaption = QStringLiteral("Stop");
}  // namespace

const QString PingController::kTimeoutLine = ping::kTimeoutLine;
const QString PingController::kOverflowLine = ping::kOverflowLine;
const QString PingController::kNoHostMessage = ping::kNoHostMessage;

QString PingController::replyLine(qint64 sequence, qint32 ms) {
  return ping::replyLine(sequence, ms);
}

PingController::PingController(const WindowParts& parts, EchoEngine& ping1, PingSettings& settings,
                               QObject* parent)
    : QObject(parent), parts_(parts), settings_(settings), run_(ping1, settings, *this) {
  // Lets the run ask whether the window has been unloaded.
  run_.setGone([this] { return unloaded(); });
  hostFocus_ = new HostFocus(parts_, this);
  connect(parts_.Command1, &QPushButton::clicked, this, &PingController::pingClick);

  // Enter in the host box pings; Qt's own handling (adding the text to
  // the list) must not see the key.
  parts_.PingHostname->setInsertPolicy(QComboBox::NoInsert);
  // An editable combo box can deliver keys to itself or to its line edit, so both are filtered.
  parts_.PingHostname->installEventFilter(this);
  if (QLineEdit* edit = parts_.PingHostname->lineEdit()) edit->installEventFilter(this);
}

bool PingController::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Return and Enter start or stop a run whatever modifiers are held.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      pingClick();
      return true;  // the key is discarded
    }
  }
  return QObject::eventFilter(watched, event);
}

void PingController::pingClick() {
  // While a start looks the host up, a second click must not reach the run; that lookup is ended
  // through stopLookup instead.
  if (run_.isStarting() || unloaded()) return;
  // A click or Enter that waited while a trace started must not begin a
  // run inside it.
  if (parts_.Command4->text() == kTraceStopCaption) return;
  const ping::PingRun::Click click = run_.click(parts_.PingHostname->currentText());
  // Only a refused host needs an answer here. Any other outcome is reported through the callbacks
  // below.
  if (click == ping::PingRun::Click::NoHost || click == ping::PingRun::Click::BadHost) {
    showMessage(parts_.window,
                click == ping::PingRun::Click::NoHost ? kNoHostMessage : run_.refusal(),
                MessageIcon::Critical);
    parts_.PingHostname->setFocus();
  }
  // The pointer is reset on return, whatever the click did.
  pointer::setDefault();
}

void PingController::starting() {
  hostFocus_->runStarted();
  pointer::setBusy();
  CheckList(*parts_.PingHostname);
}

void PingController::locked() {
  StatisticsStrip& strip = *parts_.strip;
  strip.Label8->setText(QStringLiteral("Average Trip Time:"));
  // Trace and Setup stay disabled until ended(). The Ping button reads "&Stop" but stays disabled
  // until ready().
  parts_.Command4->setEnabled(false);
  parts_.Command2->setEnabled(false);
  strip.LossLabel->setText(QStringLiteral("0%"));
  strip.SendLabel->setText(QStringLiteral("0"));
  strip.RecvLabel->setText(QStringLiteral("0"));
  strip.Label9->setText(QStringLiteral("0 ms"));
  strip.showStatistics();
  parts_.Command1->setText(kStopCaption);
  parts_.Command1->setEnabled(false);
  parts_.PingHostname->setEnabled(false);
}

void PingController::paneSet(const QString& text) { parts_.PingOutput->setText(text); }

void PingController::paneAppend(const QString& text) { parts_.PingOutput->appendAtEnd(text); }

void PingController::headerShown(const QString& headerLine, const QString&, const QString&) {
  parts_.statusText->setText(headerLine);
}

void PingController::ready() { parts_.Command1->setEnabled(true); }

void PingController::started() { pointer::setDefault(); }

void PingController::requestSent(qint64 sent) {
  parts_.strip->SendLabel->setText(
      ping::sentLabel(sent, settings_.PingCount, settings_.PingContinuous));
}

// An answer updates the received count and the average. A loss updates the average and the sent
// count, because a lost request was still sent.
void PingController::showFigures(const ping::StripFigures& f, bool withReceived) {
  StatisticsStrip& strip = *parts_.strip;
  if (withReceived) {
    strip.RecvLabel->setText(plainDecimal(f.received));
    strip.Label9->setText(plainDecimal(f.averageMs) + QStringLiteral(" ms"));
  }
  // Without a loss figure the label keeps what it shows.
  if (!f.loss.isEmpty()) strip.LossLabel->setText(f.loss + QStringLiteral("%"));
  if (!withReceived) {
    strip.Label9->setText(plainDecimal(f.averageMs) + QStringLiteral(" ms"));
    strip.SendLabel->setText(
        ping::sentLabel(f.sent, settings_.PingCount, settings_.PingContinuous));
  }
}

void PingController::answered(const ping::StripFigures& f) { showFigures(f, true); }

void PingController::lost(const ping::StripFigures& f) { showFigures(f, false); }

void PingController::stopping() {
  pointer::setBusy();
  // The caption goes back to "Pin&g" at once. The busy pointer lasts until ended().
  parts_.Command1->setText(kPingCaption);
}

void PingController::stopped() { parts_.statusText->setText(kAppTitle); }

void PingController::summarized() { parts_.strip->showSettingsSummary(settings_.summary()); }

void PingController::ended(const RunEnd&) {
  // Undoes what locked() disabled. The Ping button was already re-enabled by ready().
  parts_.Command4->setEnabled(true);
  parts_.Command2->setEnabled(true);
  parts_.PingHostname->setEnabled(true);
  hostFocus_->runEnded();
  pointer::setDefault();
}

}  // namespace sonarello
