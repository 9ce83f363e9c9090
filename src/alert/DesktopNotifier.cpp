/*
 * Sends each alert as an asynchronous Notify call to the desktop notification service and tracks
 * whether that service can be reached. notify builds the message and hands the pending reply to a
 * watcher. The reply handler either keeps the returned id, which the next call passes as the id to
 * replace, or calls giveUp for errors that mean there is no bus or no service. giveUp clears
 * available_, after which notify returns at once.
 */
#include "alert/DesktopNotifier.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace sonarello::alert {

const QString DesktopNotifier::kService = QStringLiteral("org.freedesktop.Notifications");
const QString DesktopNotifier::kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString DesktopNotifier::kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString DesktopNotifier::kAppName = QStringLiteral("Sonarello");
const QString DesktopNotifier::kIconName = QStringLiteral("sonarello");
const QString DesktopNotifier::kDesktopEntry = QStringLiteral("example.quorvane.sonarello");

DesktopNotifier::DesktopNotifier(QObject* parent) : QObject(parent) {}

DesktopNotifier::DesktopNotifier(const QDBusConnection& bus, QObject* parent)
    : QObject(parent), bus_(bus) {}

void DesktopNotifier::giveUp(const QString& why) {
  // This guard means unavailable() is emitted at most once per notifier.
  if (!available_) return;
  available_ = false;
  Q_EMIT unavailable(why);
}

void DesktopNotifier::notify(const Notification& n) {
  if (!available_) return;
  // The bus constructor sets bus_; otherwise the session bus is fetched at the first alert and
  // kept.
  if (!bus_) bus_ = QDBusConnection::sessionBus();
  if (!bus_->isConnected()) {
    giveUp(bus_->lastError().isValid() ? bus_->lastError().message()
                                       : QStringLiteral("no session bus"));
    return;
  }
  QDBusMessage call =
      QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
  QVariantMap hints;
  // Urgency is sent as a byte (uchar), the type the service expects for this hint.
  hints.insert(QStringLiteral("urgency"),
               QVariant::fromValue<uchar>(n.critical ? kUrgencyCritical : kUrgencyNormal));
  hints.insert(QStringLiteral("desktop-entry"), kDesktopEntry);
  // app_name, replaces_id, app_icon, summary, body, actions, hints,
  // expire_timeout (-1: the service's default).
  call << kAppName << lastId_ << kIconName << n.summary << n.body << QStringList() << hints
       << qint32{-1};
  // The watcher is parented to this notifier, so it dies with it. A call still unanswered after
  // kCallTimeoutMs ends with an error that falls to the default case below.
  auto* watcher = new QDBusPendingCallWatcher(bus_->asyncCall(call, kCallTimeoutMs), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
    // This uses deleteLater rather than delete because the watcher is still inside its own
    // finished signal.
    w->deleteLater();
    const QDBusPendingReply<quint32> reply = *w;
    if (!reply.isError()) {
      // The next Notify sends this id as replaces_id. At 0, before any success, the service
      // creates a new notification.
      lastId_ = reply.value();
      Q_EMIT shown(lastId_);
      return;
    }
    // Nobody owns the name (and none can be started), or the bus
    // went: the desktop has no notifications for us. A slow
    // service or an odd reply is not remembered.
    switch (reply.error().type()) {
      case QDBusError::ServiceUnknown:
      case QDBusError::NoServer:
      case QDBusError::Disconnected:
      case QDBusError::UnknownObject:
      case QDBusError::UnknownInterface:
      case QDBusError::UnknownMethod: giveUp(reply.error().message()); break;
      default: break;
    }
  });
}

}  // namespace sonarello::alert
