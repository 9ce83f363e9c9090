#pragma once

#include <QString>

// Where an alert goes: the desktop's notification service in the program
// (DesktopNotifier), a recorder in tests.
namespace sonarello::alert {

struct Notification {
  QString summary;  // one line, the figure
  QString body;     // the period and the counts
  bool critical = false;
};

class Notifier {
 public:
  virtual ~Notifier() = default;
  // Shows it, or does nothing when nothing can show it. Never waits.
  virtual void notify(const Notification& notification) = 0;
};

}  // namespace sonarello::alert
