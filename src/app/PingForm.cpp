#include "app/PingForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QSvgRenderer>
#include <QTimerEvent>
#include <QVariant>

#include "app/AdControl.h"
#include "app/MainMenus.h"
#include "app/PingController.h"
#include "app/Resources.h"
#include "app/TraceController.h"
#include "app/UnavailableEchoEngine.h"
#include "common/Twips.h"
#include "common/Version.h"
#include "help/Help.h"
#include "live/LiveFeed.h"
#include "settings/OwnSettings.h"
#include "window/HelpContext.h"
#include "window/HostHistory.h"
#include "window/MessageBox.h"
#include "window/OutputPane.h"
#include "window/StatisticsStrip.h"

namespace sonarello {

namespace {

// The window's client area, status bar included (twips).
constexpr int kClientWidth = 7095;
constexpr int kClientHeight = 5265;
constexpr int kStatusBarHeight = 285;

QFont fontOf(const char* family, bool bold = false) {
  QFont f(QString::fromLatin1(family));
  f.setPointSizeF(8.25);
  f.setBold(bold);
  return f;
}

QIcon programIcon() {
  QSvgRenderer svg(QStringLiteral(":/icons/sonarello.svg"));
  QIcon icon;
  for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    svg.render(&p);
    p.end();
    icon.addPixmap(pm);
  }
  return icon;
}

}  // namespace

QString PingForm::versionLine() {
  return QStringLiteral("Sonarello v%1.%2").arg(kVersionMajor).arg(kVersionMinor);
}

PingForm::PingForm(const PingFormDeps& deps, QWidget* parent)
    : QMainWindow(parent), store_(deps.settingsPath) {
  ensureResources();
  if (const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen()) {
    dpi_ = s->logicalDotsPerInch();
  }
  createControls();
  createEngines(deps.engineFactory);
  // The banner watches the engines through a feed that can only listen.
  auto* feed = new LiveFeed(*ping1_, *ping2_, *ping3_, this);
  adControl_->setFeed(feed);
  createControllers();
  connect(&pingController_->run(), &ping::PingRun::runEnded, feed, &LiveFeed::runEnded);
  connect(&pingController_->run(), &ping::PingRun::targetShown, feed, &LiveFeed::runTarget);
  watchWindows_ = new watchwindow::WatchWindows(
      settings_, [] { return std::make_unique<probe::ProbeCore>(); }, this);
  // The watch's names and Record settings have no place in the classic file: ours, beside it.
  watchWindows_->setLookUpNames(OwnSettings(store_.path()).watchNames());
  connect(watchWindows_, &watchwindow::WatchWindows::lookUpNamesChanged, this,
          [this](bool on) { OwnSettings(store_.path()).setWatchNames(on); });
  watchWindows_->setRecord(OwnSettings(store_.path()).watchRecord());
  connect(watchWindows_, &watchwindow::WatchWindows::recordChanged, this,
          [this](bool on) { OwnSettings(store_.path()).setWatchRecord(on); });
  watchWindows_->setAlertThreshold(OwnSettings(store_.path()).alertLossPercent());
  connect(watchWindows_, &watchwindow::WatchWindows::alertThresholdChanged, this,
          [this](int percent) { OwnSettings(store_.path()).setAlertLossPercent(percent); });
  menus_ = new MainMenus(*this);
  load();
}

PingForm::~PingForm() = default;

void PingForm::createControls() {
  setWindowTitle(kAppTitle);
  setWindowIcon(programIcon());
  setFont(fontOf("MS Sans Serif", true));
  setHelpContext(this, kHelpContext);
  // A fixed single border: no maximize button, no resizing.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);

  const auto rect = [this](int x, int y, int w, int h) { return twipsRect(x, y, w, h, dpi_); };
  const auto px = [this](int twips) { return twipsToPx(twips, dpi_); };
  const QFont arial = fontOf("Arial");

  auto* client = new QWidget(this);
  client->setObjectName(QStringLiteral("client"));
  client->setFixedSize(px(kClientWidth), px(kClientHeight - kStatusBarHeight));
  setCentralWidget(client);

  frame4_ = new QFrame(client);
  frame4_->setObjectName(QStringLiteral("Frame4"));
  frame4_->setFrameStyle(QFrame::Box | QFrame::Sunken);
  frame4_->setGeometry(rect(0, -60, 7080, 1050));

  adControl_ = new AdControl(frame4_);
  adControl_->setObjectName(QStringLiteral("AdControl1"));
  adControl_->setGeometry(rect(30, 120, 7020, 900));

  label1_ = new QLabel(QStringLiteral("Host:"), client);
  label1_->setObjectName(QStringLiteral("Label1"));
  label1_->setFont(arial);
  label1_->move(px(120), px(1110));
  label1_->adjustSize();

  auto* hostBox = new QComboBox(client);
  hostBox->setObjectName(QStringLiteral("PingHostname"));
  hostBox->setFont(arial);
  hostBox->setEditable(true);
  hostBox->setInsertPolicy(QComboBox::NoInsert);
  // Enter pings what was typed: no inline completion from the history,
  // which stays in the drop-down list.
  hostBox->setCompleter(nullptr);
  hostBox->setGeometry(rect(600, 1080, 3495, 330));
  hostBox->installEventFilter(this);

  const auto button = [&](const char* name, const QString& caption, const QRect& geometry) {
    auto* b = new QPushButton(caption, client);
    b->setObjectName(QString::fromLatin1(name));
    b->setFont(arial);
    b->setAutoDefault(false);
    b->setGeometry(geometry);
    return b;
  };
  QPushButton* command1 = button("Command1", QStringLiteral("Pin&g"), rect(4200, 1080, 855, 300));
  QPushButton* command4 = button("Command4", QStringLiteral("&Trace"), rect(5160, 1080, 855, 300));
  QPushButton* command2 = button("Command2", QStringLiteral("Setup"), rect(6120, 1080, 855, 300));

  auto* pane = new OutputPane(client);
  pane->setObjectName(QStringLiteral("PingOutput"));
  pane->setGeometry(rect(0, 1440, 7080, 3090));
  pane->setFont(fontOf("Courier New"));
  QPalette colours = pane->editor()->palette();
  colours.setColor(QPalette::Base, Qt::black);
  colours.setColor(QPalette::Text, QColor(0, 255, 0));
  pane->editor()->setPalette(colours);

  auto* strip = new StatisticsStrip(dpi_, client);
  strip->setObjectName(QStringLiteral("Frame2"));
  strip->setGeometry(rect(0, 4470, 7080, 500));
  frame2_ = strip;

  QStatusBar* bar = statusBar();
  bar->setObjectName(QStringLiteral("StatusBar1"));
  bar->setSizeGripEnabled(false);
  bar->setFixedHeight(px(kStatusBarHeight));
  bar->setFont(arial);
  auto* status = new QLabel(bar);
  status->setObjectName(QStringLiteral("StatusText"));
  status->setFont(arial);
  bar->addWidget(status, 1);

  // The window is as large as its parts, and stays so when menus are added.
  layout()->setSizeConstraint(QLayout::SetFixedSize);

  parts_.window = this;
  parts_.PingOutput = pane;
  parts_.PingHostname = hostBox;
  parts_.Command1 = command1;
  parts_.Command4 = command4;
  parts_.Command2 = command2;
  parts_.strip = strip;
  parts_.statusText = status;
  parts_.unloaded = [this] { return unloaded_; };
}

EchoEngine* PingForm::makeEngine(const EchoEngineFactory& factory) {
  EchoEngine* engine = factory ? factory(this) : nullptr;
  if (engine == nullptr) engine = new UnavailableEchoEngine(this);
  return engine;
}

void PingForm::createEngines(const EchoEngineFactory& factory) {
  ping1_ = makeEngine(factory);
  ping1_->setObjectName(QStringLiteral("Ping1"));
  ping2_ = makeEngine(factory);
  ping2_->setObjectName(QStringLiteral("Ping2"));
  ping3_ = makeEngine(factory);
  ping3_->setObjectName(QStringLiteral("Ping3"));
}

void PingForm::createControllers() {
  pingController_ = new PingController(parts_, *ping1_, settings_, this);
  traceController_ = new TraceController(parts_, *ping2_, *ping3_, settings_, this);
}

void PingForm::load() {
  setWindowPointerBusy(true);
  for (EchoEngine* e : {ping1_, ping2_, ping3_}) e->setDontFragment(false);
  StatisticsStrip& strip = *parts_.strip;
  strip.SendLabel->setText(QStringLiteral("0"));
  strip.RecvLabel->setText(QStringLiteral("0"));
  strip.LossLabel->setText(QStringLiteral("0%"));
  strip.Label9->setText(QStringLiteral("0 ms"));
  parts_.PingOutput->setText(versionLine() + QStringLiteral("\r\n"));
  store_.ReadSettings(settings_);
  RestoreHostHistory(store_, settings_, *parts_.PingHostname);
  // A settings file too large to keep, or one that cannot be read.
  if (const QString notice = store_.notice(true); !notice.isEmpty()) {
    parts_.PingOutput->appendAtEnd(notice + QStringLiteral("\r\n"));
  }
  parts_.statusText->setText(kAppTitle);
  for (StripLabel* l : {strip.Label5, strip.Label4, strip.Label2, strip.LossLabel, strip.SendLabel,
                        strip.RecvLabel}) {
    l->hide();
  }
  strip.showSettingsSummary(settings_.summary());
  strip.Label9->hide();
  setWindowPointerBusy(false);
  InitHelp(this);
  startBanner();
}

void PingForm::startBanner() {
  adControl_->setMember(AdControl::kBorderStyle, 0);
  adControl_->setMember(AdControl::kRotateSeconds, 17);
  adControl_->callMember(AdControl::kStart);
  adControl_->callMember(AdControl::kContentOptions,
                         {QVariant::fromValue<qint16>(AdControl::kHouseContent)});
}

void PingForm::stopBanner() { adControl_->callMember(AdControl::kStop, {QVariant(false)}); }

bool PingForm::windowPointerBusy() const {
  return testAttribute(Qt::WA_SetCursor) && cursor().shape() == Qt::WaitCursor;
}

void PingForm::setWindowPointerBusy(bool busy) {
  if (busy) {
    setCursor(Qt::WaitCursor);
  } else {
    unsetCursor();
  }
}

void PingForm::unload() { close(); }

void PingForm::closeEvent(QCloseEvent* event) {
  // Unloading cannot be cancelled.
  event->accept();
  if (!unloaded_) shutdown();
}

void PingForm::shutdown() {
  // From here on, handlers still on the stack below us (a reply handler
  // inside processEvents, an engine waiting in Echo) must not touch the
  // window any more; they read this through parts().unloaded.
  unloaded_ = true;
  CloseHelp();
  CaptureHostHistory(settings_, *parts_.PingHostname);
  store_.SaveSettings(settings_);
  SaveLastHost(store_, *parts_.PingHostname);
  setEnabled(false);
  hide();
  stopBanner();
  ping1_->setAbandon(true);
  Q_EMIT unloaded();

  // End the program: every window closes and every event loop returns,
  // nested ones included, so main() returns 0 however deep the close came
  // from.
  watchWindows_->closeAll();  // running watches end with the program, unasked
  const QWidgetList windows = QApplication::topLevelWidgets();
  for (QWidget* w : windows) {
    if (w != this && w->isVisible()) w->close();
  }
  QCoreApplication::exit(0);
}

void PingForm::showEvent(QShowEvent* event) {
  if (!centred_) {
    centred_ = true;
    centreOnScreen();
  }
  QMainWindow::showEvent(event);
}

void PingForm::centreOnScreen() {
  const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
  if (s == nullptr) return;
  layout()->activate();
  QRect frame = frameGeometry();
  frame.moveCenter(s->availableGeometry().center());
  move(frame.topLeft());
}

void PingForm::changeEvent(QEvent* event) {
  if (event->type() == QEvent::ActivationChange) {
    if (isActiveWindow()) {
      // The window is activated when it first comes up and when one of our
      // dialogs closes, not when the user comes back from another program.
      if (!activatedBefore_ || leftForOwnWindow_) parts_.PingHostname->setFocus();
      activatedBefore_ = true;
    } else {
      leftForOwnWindow_ = QApplication::activeWindow() != nullptr;
    }
  }
  QMainWindow::changeEvent(event);
}

bool PingForm::event(QEvent* event) {
  // A counted run lets window events run after every reply, often a
  // thousand times a second, and each reply changes the strip's figures,
  // the pane's scroll bar and the banner. Drawing and flushing the window
  // each time cost more than the reply itself; the widgets' text and state
  // change at once, and what they show is drawn once a frame.
  if (event->type() == QEvent::UpdateRequest) {
    if (drawTimer_.isActive()) return true;
    const qint64 since = lastDrawn_.isValid() ? lastDrawn_.elapsed() : kFrameMs;
    if (since < kFrameMs) {
      drawTimer_.start(static_cast<int>(kFrameMs - since), this);
      return true;
    }
    lastDrawn_.start();
  }
  return QMainWindow::event(event);
}

void PingForm::timerEvent(QTimerEvent* event) {
  if (event->timerId() != drawTimer_.timerId()) {
    QMainWindow::timerEvent(event);
    return;
  }
  drawTimer_.stop();
  lastDrawn_.start();
  // The update request held back: the changes gathered meanwhile are
  // still marked for drawing, and no other request is on its way.
  QEvent request(QEvent::UpdateRequest);
  QMainWindow::event(&request);
}

bool PingForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parts_.PingHostname && event->type() == QEvent::FocusIn) {
    // Typing replaces the whole host text.
    if (QLineEdit* edit = parts_.PingHostname->lineEdit()) edit->selectAll();
  }
  return QMainWindow::eventFilter(watched, event);
}

}  // namespace sonarello
