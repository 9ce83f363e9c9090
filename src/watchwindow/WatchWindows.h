#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "probe/ProbeCore.h"

namespace sonarello {

struct PingSettings;

namespace watchwindow {

class WatchWindow;

// The route watch windows, one per watched target: asking again for a host
// that has a window raises and activates that window instead of starting
// a second watch. Hosts are compared as the engine is given them (the host
// text cleaned as a ping cleans it), without regard to case, as names on
// the network are; once a new window's target is looked up, a window that
// already watches that address and port is raised and the new one closes.
class WatchWindows final : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(WatchWindows)

 public:
  // Makes the probing core of each new window: the real one in the
  // program, one over a scripted transport in tests.
  using CoreFactory = std::function<std::unique_ptr<probe::ProbeCore>()>;

  // settings must outlive the registry and its windows.
  WatchWindows(const PingSettings& settings, CoreFactory cores, QObject* parent = nullptr);
  ~WatchWindows() override;

  // The host text cleaned as a ping cleans it; empty: nothing to watch.
  static QString hostKey(const QString& hostText);

  // Shows the window of the host text (a new one, or the one it has),
  // raised and active. nullptr when the text cleans to nothing. names: a
  // new window's names on or off (`--watch -n`); none: as lookUpNames().
  WatchWindow* open(const QString& hostText, std::optional<bool> names = std::nullopt);
  WatchWindow* find(const QString& hostText) const;
  int count() const;

  // The core of windows opened from now on (tests: a scripted path).
  void setCoreFactory(CoreFactory cores) { cores_ = std::move(cores); }
  // Nodes' names looked up in new windows (tests of fixed texts: off);
  // a window's View > Node Names sets it too.
  void setLookUpNames(bool on) { names_ = on; }
  bool lookUpNames() const { return names_; }
  // Record on in new windows (the user's history); a window's Record box
  // sets it too.
  void setRecord(bool on) { record_ = on; }
  bool record() const { return record_; }
  // The loss alert's percent of new windows (0: off); a window's
  // View > Alert on Loss... sets it too.
  void setAlertThreshold(int percent) { alertPercent_ = percent; }
  int alertThreshold() const { return alertPercent_; }
  // Closes every window (the program ends).
  void closeAll();

 Q_SIGNALS:
  // The user switched the names of a window on or off: new windows follow.
  void lookUpNamesChanged(bool on);
  // The user switched Record of a window on or off: new windows follow.
  void recordChanged(bool on);
  // The user set a window's loss alert: new windows follow.
  void alertThresholdChanged(int percent);

 private:
  static constexpr const char* kTargetProperty = "watchTarget";
  static QString targetKey(const QString& address, quint16 port);
  // The window that watches address and port already (window then closes),
  // or nullptr.
  WatchWindow* joinSameTarget(WatchWindow* window, const QString& address, quint16 port);
  static void show(WatchWindow* window);

  const PingSettings& settings_;
  CoreFactory cores_;
  bool names_ = true;
  bool record_ = true;
  int alertPercent_ = 0;
  QHash<QString, QPointer<WatchWindow>> windows_;
};

}  // namespace watchwindow
}  // namespace sonarello
