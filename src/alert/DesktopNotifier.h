#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <optional>

#include "alert/Notifier.h"

// Notifications through the desktop's notification service on the session
// bus (Notify on org.freedesktop.Notifications). The call is asynchronous:
// the event loop never waits for the bus or the service. Without a bus, or
// when the service answers that it is not there, nothing is shown and the
// notifier remembers it: later alerts send nothing (no error dialog, no
// retry per alert). A later alert replaces the one this notifier showed
// last, so a watch keeps one notification on the desktop.
namespace sonarello::alert {

class DesktopNotifier final : public QObject, public Notifier {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(DesktopNotifier)

 public:
  static const QString kService;
  static const QString kPath;
  static const QString kInterface;
  static const QString kAppName;
  // The icon and the launcher entry named in data/ (the .desktop file).
  static const QString kIconName;
  static const QString kDesktopEntry;
  static constexpr int kCallTimeoutMs = 5000;
  // Urgency hint values of the notification service.
  static constexpr uchar kUrgencyNormal = 1;
  static constexpr uchar kUrgencyCritical = 2;

  // The user's session bus, connected at the first alert.
  explicit DesktopNotifier(QObject* parent = nullptr);
  // A given bus (tests: a private one).
  explicit DesktopNotifier(const QDBusConnection& bus, QObject* parent = nullptr);

  void notify(const Notification& notification) override;
  // False once the bus or the service was found missing.
  bool available() const { return available_; }

 Q_SIGNALS:
  // The service took the notification under this id.
  void shown(quint32 id);
  // No bus or no service: nothing shown, now or later.
  void unavailable(const QString& why);

 private:
  void giveUp(const QString& why);

  std::optional<QDBusConnection> bus_;
  quint32 lastId_ = 0;
  bool available_ = true;
};

}  // namespace sonarello::alert
