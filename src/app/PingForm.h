#pragma once

#include <QBasicTimer>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QString>

#include "echo/EchoEngine.h"
#include "settings/PingSettings.h"
#include "settings/SettingsStore.h"
#include "watchwindow/WatchWindows.h"
#include "window/WindowParts.h"

class QComboBox;
class QFrame;
class QLabel;
class QPushButton;

namespace sonarello {

class AdControl;
class MainMenus;
class OutputPane;
class PingController;
class StatisticsStrip;
class TraceController;

// What the main window is built from. The program passes the real echo
// engine and the per-user store; tests pass a scripted engine and a store
// in a temporary folder. Nothing else differs.
struct PingFormDeps {
  EchoEngineFactory engineFactory;
  QString settingsPath = SettingsStore::defaultPath();
};

// The program's only top-level window. It owns the output pane, the host
// box, the three buttons, the statistics strip, the status bar, the banner
// and the three echo engine instances (Ping1 runs pings, Ping2 probes hops,
// Ping3 measures each hop). Constructing it runs the start-up sequence;
// closing it (close box or unload()) runs the shutdown sequence and ends
// the program's event loop with status 0.
//
// Subsystems plug in through parts() (the controls their controllers
// drive), the engine accessors, settings() and store(); a controller is
// created in createControllers(); the menus and the Setup button are
// MainMenus'.
class PingForm final : public QMainWindow {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(PingForm)

 public:
  static constexpr int kHelpContext = 10;
  // The window draws at most once in this many milliseconds (a frame at
  // 60 Hz); changes in between are drawn together at the end of it.
  static constexpr int kFrameMs = 16;

  explicit PingForm(const PingFormDeps& deps, QWidget* parent = nullptr);
  ~PingForm() override;

  const WindowParts& parts() const { return parts_; }
  OutputPane* PingOutput() const { return parts_.PingOutput; }
  QComboBox* PingHostname() const { return parts_.PingHostname; }
  QPushButton* Command1() const { return parts_.Command1; }
  QPushButton* Command4() const { return parts_.Command4; }
  QPushButton* Command2() const { return parts_.Command2; }
  StatisticsStrip* strip() const { return parts_.strip; }
  QLabel* statusText() const { return parts_.statusText; }
  AdControl* AdControl1() const { return adControl_; }
  MainMenus* menus() const { return menus_; }
  // The route watch windows, one per host.
  watchwindow::WatchWindows* watchWindows() const { return watchWindows_; }

  EchoEngine* Ping1() const { return ping1_; }
  EchoEngine* Ping2() const { return ping2_; }
  EchoEngine* Ping3() const { return ping3_; }
  PingController* pingController() const { return pingController_; }
  TraceController* traceController() const { return traceController_; }

  PingSettings& settings() { return settings_; }
  SettingsStore& store() { return store_; }

  // The window's own pointer shows the hourglass (during start-up, and
  // while a log file is written); the Edit menu and the Setup button
  // consult it.
  bool windowPointerBusy() const;
  void setWindowPointerBusy(bool busy);

  // Runs the shutdown sequence and ends the program, as the close box does.
  void unload();
  bool isUnloaded() const { return unloaded_; }

  // The text of the pane's first line at start-up: "Sonarello v1.0".
  static QString versionLine();

 Q_SIGNALS:
  // Raised at the end of the shutdown sequence.
  void unloaded();

 protected:
  bool event(QEvent* event) override;
  void timerEvent(QTimerEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void createControls();
  void createEngines(const EchoEngineFactory& factory);
  void createControllers();
  void load();
  void shutdown();
  void startBanner();
  void stopBanner();
  void centreOnScreen();
  EchoEngine* makeEngine(const EchoEngineFactory& factory);

  double dpi_ = 96.0;
  WindowParts parts_;
  QFrame* frame4_ = nullptr;
  QFrame* frame2_ = nullptr;
  QLabel* label1_ = nullptr;
  AdControl* adControl_ = nullptr;
  MainMenus* menus_ = nullptr;
  watchwindow::WatchWindows* watchWindows_ = nullptr;
  EchoEngine* ping1_ = nullptr;
  EchoEngine* ping2_ = nullptr;
  EchoEngine* ping3_ = nullptr;
  PingController* pingController_ = nullptr;
  TraceController* traceController_ = nullptr;
  PingSettings settings_;
  SettingsStore store_;
  bool centred_ = false;
  bool activatedBefore_ = false;
  bool leftForOwnWindow_ = false;
  bool unloaded_ = false;
  QElapsedTimer lastDrawn_;
  QBasicTimer drawTimer_;
};

}  // namespace sonarello
