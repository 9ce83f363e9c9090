#include "watchwindow/WatchWindows.h"

#include "ping/CleanName.h"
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

WatchWindow* WatchWindows::open(const QString& hostText) {
  const QString key = hostKey(hostText);
  if (key.isEmpty()) return nullptr;
  WatchWindow* window = find(hostText);
  if (window == nullptr) {
    // Top-level without a parent window: it stays beside the main window,
    // not on top of it, and the desktop lists it on its own.
    window = new WatchWindow(cores_(), hostText, key, settings_, names_);
    windows_.insert(key.toCaseFolded(), window);
  }
  if (window->isMinimized()) window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
  window->show();
  window->raise();
  window->activateWindow();
  return window;
}

int WatchWindows::count() const {
  int n = 0;
  for (const auto& w : windows_)
    if (!w.isNull()) ++n;
  return n;
}

void WatchWindows::closeAll() {
  for (const auto& w : windows_)
    if (!w.isNull()) w->close();
  windows_.clear();
}

}  // namespace sonarello::watchwindow
