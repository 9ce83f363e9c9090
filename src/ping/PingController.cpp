#include "ping/PingController.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <exception>

#include "common/HostFocus.h"
#include "common/MessageBox.h"
#include "common/Numbers.h"
#include "common/OutputPane.h"
#include "common/Pointer.h"
#include "common/StatisticsStrip.h"
#include "echo/EchoEngine.h"
#include "ping/CleanName.h"
#include "ping/PingTexts.h"
#include "ping/RunSummary.h"
#include "settings/PingSettings.h"

namespace sonarello {

namespace {
using ping::kCrLf;
const QString kPingCaption = QStringLiteral("Pin&g");
const QString kStopCaption = QStringLiteral("&Stop");
// The Trace button's caption while a trace is on.
const QString kTraceStopCaption = QStringLiteral("Stop");
}  // namespace

const QString PingController::kTimeoutLine = ping::kTimeoutLine;
const QString PingController::kOverflowLine = ping::kOverflowLine;
const QString PingController::kNoHostMessage =
    QStringLiteral("Please select a Host to Ping first.");

QString PingController::replyLine(qint64 sequence, qint32 ms) {
  return ping::replyLine(sequence, ms);
}

PingController::PingController(const WindowParts& parts, EchoEngine& ping1, PingSettings& settings,
                               QObject* parent)
    : QObject(parent), parts_(parts), ping1_(ping1), settings_(settings) {
  hostFocus_ = new HostFocus(parts_, this);
  connect(parts_.Command1, &QPushButton::clicked, this, &PingController::pingClick);
  connect(&ping1_, &EchoEngine::RequestSent, this, &PingController::onRequestSent);
  connect(&ping1_, &EchoEngine::EchoReply, this,
          [this](qint64 sequence, const QString&, qint32 ms) { onEchoReply(sequence, ms); });
  connect(&ping1_, &EchoEngine::EchoTimeout, this, &PingController::onEchoTimeout);
  connect(&ping1_, &EchoEngine::EchoError, this,
          [this](int, const QString& message, qint16& flag) { onEchoError(message, flag); });

  // Enter in the host box pings; Qt's own handling (adding the text to
  // the list) must not see the key.
  parts_.PingHostname->setInsertPolicy(QComboBox::NoInsert);
  parts_.PingHostname->installEventFilter(this);
  if (QLineEdit* edit = parts_.PingHostname->lineEdit()) edit->installEventFilter(this);
}

bool PingController::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      pingClick();
      return true;  // the key is discarded
    }
  }
  return QObject::eventFilter(watched, event);
}

void PingController::pingClick() {
  // A start in progress can be re-entered only by an engine error raised
  // while the host is being set; starting again from there would recurse.
  if (starting_ || unloaded()) return;
  // A click or Enter that waited while a trace started must not begin a
  // run inside it.
  if (parts_.Command4->text() == kTraceStopCaption) return;
  QString host = parts_.PingHostname->currentText();
  CleanName(host);
  // The engine gets the name without surrounding blanks; the test for an
  // empty host is on the cleaned text.
  if (ping1_.Enabled()) {
    stopRun(EngineHostName(host));
  } else if (!host.isEmpty()) {
    startRun(EngineHostName(host));
  } else {
    showMessage(parts_.window, kNoHostMessage, MessageIcon::Critical);
    parts_.PingHostname->setFocus();
  }
  pointer::setDefault();
}

void PingController::startRun(const QString& host) {
  starting_ = true;
  hostFocus_->runStarted();
  pointer::setBusy();
  CheckList(*parts_.PingHostname);
  OutputPane& pane = *parts_.PingOutput;
  StatisticsStrip& strip = *parts_.strip;
  pane.clear();
  strip.Label8->setText(QStringLiteral("Average Trip Time:"));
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
  ping1_.setDontFragment(false);
  ping1_.setHost(host);

  // The engine's members are read afresh for each use.
  const bool withAddress = host != ping1_.Address();
  pane.setText(ping::headerLine(ping1_.Host(), ping1_.Address(), withAddress) + kCrLf + kCrLf);
  parts_.statusText->setText(ping::headerLine(ping1_.Host(), ping1_.Address(), withAddress));

  packetsLeft_ = settings_.PingCount;
  ping1_.setStartRun(true);
  ping1_.setPacketSize(settings_.PingSize);
  ping1_.setTimeout(settings_.PingTimeout);
  ping1_.setInterval(settings_.PingInterval);
  // A counted run sends its count and no more; otherwise, with a timeout
  // longer than the interval, requests keep leaving until the countdown of
  // replies and timeouts catches up. A count below 1 never ends the
  // countdown, so it sets no limit.
  ping1_.setRequestLimit(settings_.PingContinuous ? 0 : qMax(0, settings_.PingCount));
  parts_.Command1->setEnabled(true);
  starting_ = false;
  ping1_.setEnabled(true);
  pointer::setDefault();
}

void PingController::stopRun(const QString& host) {
  pointer::setBusy();
  parts_.Command1->setText(kPingCaption);
  ping1_.setEnabled(false);
  parts_.statusText->setText(kAppTitle);

  OutputPane& pane = *parts_.PingOutput;
  const QString text = summary(host);
  pane.appendAtEnd(kCrLf + kCrLf + text);

  parts_.strip->showSettingsSummary(settings_.summary());
  ping1_.setAbandon(true);
  parts_.Command4->setEnabled(true);
  parts_.Command2->setEnabled(true);
  parts_.PingHostname->setEnabled(true);
  hostFocus_->runEnded();
  pointer::setDefault();
}

QString PingController::summary(const QString& host) const {
  return ping::runSummary(ping1_, host);
}

QString PingController::sentLabelText() const {
  if (settings_.PingContinuous) return plainDecimal(ping1_.Sent());
  return plainDecimal(ping1_.Sent()) + QStringLiteral(" / ") + plainDecimal(settings_.PingCount);
}

void PingController::countDown(bool processEventsAfter) {
  if (settings_.PingContinuous) return;
  if (--packetsLeft_ == 0) {
    pingClick();
  } else if (processEventsAfter) {
    QCoreApplication::processEvents();
  }
}

void PingController::onRequestSent() {
  if (unloaded()) return;
  parts_.strip->SendLabel->setText(sentLabelText());
}

void PingController::onEchoReply(qint64 sequence, qint32 ms) {
  if (unloaded()) return;
  OutputPane& pane = *parts_.PingOutput;
  StatisticsStrip& strip = *parts_.strip;
  try {
    pane.appendAtEnd(replyLine(sequence, ms));
    strip.RecvLabel->setText(plainDecimal(ping1_.Received()));
    strip.Label9->setText(plainDecimal(ping1_.AverageTime()) + QStringLiteral(" ms"));
    // A reply counted before any request (Sent still 0) has no loss
    // figure yet: the label keeps what it shows and the results stay.
    QString loss;
    if (lossText(ping1_.Received(), ping1_.Sent(), &loss)) {
      strip.LossLabel->setText(loss + QStringLiteral("%"));
    }
  } catch (const std::exception&) {
    // An engine that cannot report its statistics: start the pane afresh
    // rather than show half-updated figures; this reply is not counted.
    pane.clear();
    pane.appendAtEnd(kOverflowLine);
    return;
  }
  countDown(true);
}

void PingController::onEchoTimeout() {
  if (unloaded()) return;
  OutputPane& pane = *parts_.PingOutput;
  StatisticsStrip& strip = *parts_.strip;
  pane.appendAtEnd(kTimeoutLine);
  QString loss;
  if (lossText(ping1_.Received(), ping1_.Sent(), &loss)) {
    strip.LossLabel->setText(loss + QStringLiteral("%"));
  }
  strip.Label9->setText(plainDecimal(ping1_.AverageTime()) + QStringLiteral(" ms"));
  strip.SendLabel->setText(sentLabelText());
  countDown(false);
}

void PingController::onEchoError(const QString& message, qint16& flag) {
  if (!unloaded()) {
    OutputPane& pane = *parts_.PingOutput;
    pane.appendAtEnd(message + kCrLf);
    if (parts_.Command1->text() == kStopCaption) pingClick();
  }
  flag = 0;
}

}  // namespace sonarello
