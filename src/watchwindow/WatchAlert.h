#pragma once

#include <QObject>
#include <QString>
#include <memory>

#include "alert/LossAlert.h"
#include "alert/Notifier.h"

namespace sonarello::watch {
class WatchTable;
}

namespace sonarello::watchwindow {

// A watch window's loss alert: the target's outcome of every counted
// cycle, by the time it left, fed to a LossAlert, whose alert becomes a
// desktop notification naming the host. Fed even while off, so switching
// it on judges the minute already watched.
class WatchAlert final : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(WatchAlert)

 public:
  // Notifies through the desktop's service.
  explicit WatchAlert(QObject* parent = nullptr);
  ~WatchAlert() override;

  // Tests: where the notifications go instead (must outlive this).
  void setNotifier(alert::Notifier* notifier) { notifier_ = notifier; }

  void setThreshold(int percent) { loss_.setThreshold(percent); }
  int threshold() const { return loss_.threshold(); }
  const alert::LossAlert& loss() const { return loss_; }

  // A new watch of host: nothing counted yet.
  void restart(const QString& host);
  void setHost(const QString& host) { host_ = host; }
  // The table counted its cycles up to `cycle`. nowNs (monotonic, the
  // table's clock) and nowUtcMs are the same moment: they turn the
  // cycles' send times into UTC.
  void counted(const watch::WatchTable& table, qint64 cycle, qint64 nowNs, qint64 nowUtcMs);

 private:
  void notify(double loss, int lost, int sent);

  alert::LossAlert loss_;
  std::unique_ptr<alert::Notifier> desktop_;
  alert::Notifier* notifier_ = nullptr;
  QString host_;
  qint64 fed_ = 0;  // the last cycle fed
};

}  // namespace sonarello::watchwindow
