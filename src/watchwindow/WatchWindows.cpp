#include "watchwindow/WatchWindows.h"

#include "target/CleanName.h"
#include "watchwindow/WatchWindow.h"

namespace sonarello::watchwindow {

WatchWindows::WatchWindows(const PingSettings& settings, CoreFactory cores, QObject* parent)
    : QObject(parent), settings_(settings), cores_(std::move(cores)) {}

WatchWindows::~WatchWindows() { closeAll(); }

QString WatchWindows::hostKey(const QString& hostText) {
  QString text = hostText;
  return EngineHostName(CleanName(text));
}

WatchWindow* WatchWindows::find(const QString& hostText) const {
  const QString key = hostKey(hostText);
  if (key.isEmpty()) return nullptr;
  const auto it = windows_.constFind(key.toCaseFolded());
  return it == windows_.constEnd() ? nullptr : it->data();
}

WatchWindow* WatchWindows::open(const QString& hostText, std::optional<bool> names) {
  const QString key = hostKey(hostText);
  if (key.isEmpty()) return nullptr;
  WatchWindow* window = find(hostText);
  if (window == nullptr) {
    // Top-level without a parent window: it stays beside the main window,
    // not on top of it, and the desktop lists it on its own.
    window = new WatchWindow(cores_(), hostText, key, settings_, names.value_or(names_), record_);
    window->setAlertThreshold(alertPercent_);
    windows_.insert(key.toCaseFolded(), window);
    connect(window, &WatchWindow::targetKnown, this,
            [this, window](const QString& address, quint16 port) {
              if (WatchWindow* same = joinSameTarget(window, address, port)) show(same);
            });
    connect(window, &WatchWindow::lookUpNamesToggled, this, [this](bool on) {
      names_ = on;
      Q_EMIT lookUpNamesChanged(on);
    });
    connect(window, &WatchWindow::recordToggled, this, [this](bool on) {
      record_ = on;
      Q_EMIT recordChanged(on);
    });
    connect(window, &WatchWindow::alertThresholdChanged, this, [this](int percent) {
      alertPercent_ = percent;
      Q_EMIT alertThresholdChanged(percent);
    });
    // A numeric target is known at once, before the connection above.
    if (!window->targetAddress().isEmpty())
      if (WatchWindow* same = joinSameTarget(window, window->targetAddress(), window->port()))
        window = same;
  }
  show(window);
  return window;
}

int WatchWindows::count() const {
  int n = 0;
  for (const auto& w : windows_)
    if (!w.isNull()) ++n;
  return n;
}

// The same target by another name (its address, another name of it): the
// window that already watches it stays; the new one goes.
WatchWindow* WatchWindows::joinSameTarget(WatchWindow* window, const QString& address,
                                          quint16 port) {
  if (address.isEmpty()) return nullptr;
  const QString target = targetKey(address, port);
  window->setProperty(kTargetProperty, target);
  for (auto it = windows_.cbegin(); it != windows_.cend(); ++it) {
    WatchWindow* other = it->data();
    if (other == nullptr || other == window || other->property(kTargetProperty) != target) continue;
    // Out of the registry at once: the window is deleted only later.
    for (auto mine = windows_.begin(); mine != windows_.end(); ++mine) {
      if (mine->data() == window) {
        windows_.erase(mine);
        break;
      }
    }
    window->setAskBeforeClosing(false);
    window->close();
    return other;
  }
  return nullptr;
}

QString WatchWindows::targetKey(const QString& address, quint16 port) {
  return port ? QStringLiteral("%1 %2").arg(address).arg(port) : address;
}

void WatchWindows::show(WatchWindow* window) {
  if (window->isMinimized()) window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
  window->show();
  window->raise();
  window->activateWindow();
}

void WatchWindows::closeAll() {
  // The program ends: no questions.
  for (const auto& w : windows_) {
    if (w.isNull()) continue;
    w->setAskBeforeClosing(false);
    w->close();
  }
  windows_.clear();
}

}  // namespace sonarello::watchwindow
