#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

#include "echo/ProbeCore.h"

namespace sonarello {

struct PingSettings;

namespace watchwindow {

class WatchWindow;

// The route watch windows, one per watched host: asking again for a host
// that has a window raises and activates that window instead of starting
// a second watch. Hosts are compared as the engine is given them (the host
// text cleaned as a ping cleans it), without regard to case, as names on
// the network are.
class WatchWindows final : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(WatchWindows)

 public:
  // Makes the probing core of each new window: the real one in the
  // program, one over a scripted transport in tests.
  using CoreFactory = std::function<std::unique_ptr<echo::ProbeCore>()>;

  // settings must outlive the registry and its windows.
  WatchWindows(const PingSettings& settings, CoreFactory cores, QObject* parent = nullptr);
  ~WatchWindows() override;

  // The host text cleaned as a ping cleans it; empty: nothing to watch.
  static QString hostKey(const QString& hostText);

  // Shows the window of the host text (a new one, or the one it has),
  // raised and active. nullptr when the text cleans to nothing.
  WatchWindow* open(const QString& hostText);
  WatchWindow* find(const QString& hostText) const;
  int count() const;

  // The core of windows opened from now on (tests: a scripted path).
  void setCoreFactory(CoreFactory cores) { cores_ = std::move(cores); }
  // Nodes' names looked up in new windows (tests of fixed texts: off).
  void setLookUpNames(bool on) { names_ = on; }
  // Closes every window (the program ends).
  void closeAll();

 private:
  const PingSettings& settings_;
  CoreFactory cores_;
  bool names_ = true;
  QHash<QString, QPointer<WatchWindow>> windows_;
};

}  // namespace watchwindow
}  // namespace sonarello
