// The desktop notification over a real session bus: a private dbus-daemon
// started here, a stand-in for the notification service on a second
// connection that records what it is sent. And no service, or no bus:
// nothing sent, nothing waited for, nothing tried again.

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "alert/DesktopNotifier.h"
#include "alert/LossNotification.h"

using sonarello::alert::DesktopNotifier;
using sonarello::alert::Notification;

namespace {

// What the desktop's service would show: every Notify call, as sent.
class NotificationsStandIn : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  struct Call {
    QString app;
    uint replaces = 0;
    QString icon;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    int timeout = 0;
  };
  QList<Call> calls;

 public Q_SLOTS:
  uint Notify(const QString& app, uint replaces, const QString& icon, const QString& summary,
              const QString& body, const QStringList& actions, const QVariantMap& hints,
              int timeout) {
    calls.append(Call{app, replaces, icon, summary, body, actions, hints, timeout});
    return 40 + static_cast<uint>(calls.size());
  }
};

// The session bus's own policy, without the service folders: nothing on
// this machine can be started on it by name.
const char kBusConfig[] =
    "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
    " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
    "<busconfig>\n"
    "  <type>session</type>\n"
    "  <listen>unix:path=%1</listen>\n"
    "  <auth>EXTERNAL</auth>\n"
    "  <policy context=\"default\">\n"
    "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
    "    <allow eavesdrop=\"true\"/>\n"
    "    <allow own=\"*\"/>\n"
    "  </policy>\n"
    "</busconfig>\n";

}  // namespace

class TestDesktopNotifier : public QObject {
  Q_OBJECT

  QTemporaryDir m_dir;
  QProcess m_bus;
  QString m_address;

  // A connection of its own to the private bus, closed when the test ends.
  QDBusConnection busConnection(const QString& name) {
    QDBusConnection c = QDBusConnection::connectToBus(m_address, name);
    m_names << name;
    return c;
  }
  QStringList m_names;

 private Q_SLOTS:
  void initTestCase() {
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty()) QSKIP("dbus-daemon is not installed (scripts/install-deps.sh --test)");
    QVERIFY(m_dir.isValid());
    const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
    QFile f(config);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QString::fromLatin1(kBusConfig).arg(m_dir.filePath(QStringLiteral("bus"))).toUtf8());
    f.close();
    m_bus.start(daemon, {QStringLiteral("--config-file=") + config,
                         QStringLiteral("--print-address"), QStringLiteral("--nofork")});
    QVERIFY2(m_bus.waitForStarted(5000), qPrintable(m_bus.errorString()));
    while (!m_bus.canReadLine()) QVERIFY2(m_bus.waitForReadyRead(5000), "no bus address");
    m_address = QString::fromUtf8(m_bus.readLine()).trimmed();
    QVERIFY(m_address.startsWith(QStringLiteral("unix:")));
  }

  void cleanup() {
    for (const QString& name : std::as_const(m_names)) QDBusConnection::disconnectFromBus(name);
    m_names.clear();
  }

  void cleanupTestCase() {
    if (m_bus.state() == QProcess::NotRunning) return;
    m_bus.terminate();
    if (!m_bus.waitForFinished(3000)) {
      m_bus.kill();
      m_bus.waitForFinished(3000);
    }
  }

  // What the service is sent: the program, its icon, the figure and the
  // period; the urgency; a second alert replacing the first.
  void notificationReachesTheService() {
    QDBusConnection service = busConnection(QStringLiteral("service"));
    QVERIFY(service.isConnected());
    NotificationsStandIn standIn;
    QVERIFY(
        service.registerObject(DesktopNotifier::kPath, &standIn, QDBusConnection::ExportAllSlots));
    QVERIFY(service.registerService(DesktopNotifier::kService));

    DesktopNotifier notifier(busConnection(QStringLiteral("client")));
    QSignalSpy shown(&notifier, &DesktopNotifier::shown);
    notifier.notify(
        sonarello::alert::lossNotification(QStringLiteral("example.net"), 35.0, 21, 60));
    QTRY_COMPARE_WITH_TIMEOUT(standIn.calls.size(), 1, 5000);
    const NotificationsStandIn::Call& first = standIn.calls.at(0);
    QCOMPARE(first.app, QStringLiteral("Sonarello"));
    QCOMPARE(first.icon, QStringLiteral("sonarello"));
    QCOMPARE(first.summary, QStringLiteral("Loss to example.net: 35 %"));
    QCOMPARE(first.body, QStringLiteral("Over the last minute, 21 of 60 probes lost."));
    QCOMPARE(first.replaces, 0u);
    QCOMPARE(first.timeout, -1);
    QVERIFY(first.actions.isEmpty());
    QCOMPARE(first.hints.value(QStringLiteral("urgency")).toInt(), 1);
    QCOMPARE(first.hints.value(QStringLiteral("desktop-entry")).toString(),
             QStringLiteral("example.quorvane.sonarello"));
    QTRY_COMPARE(shown.count(), 1);
    QCOMPARE(shown.at(0).at(0).toUInt(), 41u);

    notifier.notify(
        sonarello::alert::lossNotification(QStringLiteral("example.net"), 100.0, 60, 60));
    QTRY_COMPARE_WITH_TIMEOUT(standIn.calls.size(), 2, 5000);
    QCOMPARE(standIn.calls.at(1).replaces, 41u);
    QCOMPARE(standIn.calls.at(1).hints.value(QStringLiteral("urgency")).toInt(), 2);
    QVERIFY(notifier.available());
  }

  // Nobody owns the name: the call returns at once, the notifier learns
  // the service is missing, and sends nothing when one appears later.
  void noServiceSendsNothingAndRemembers() {
    QDBusConnection client = busConnection(QStringLiteral("client"));
    QVERIFY(client.isConnected());
    // The last test's service left with its connection.
    QTRY_VERIFY(!client.interface()->isServiceRegistered(DesktopNotifier::kService).value());
    DesktopNotifier notifier(client);
    QSignalSpy gone(&notifier, &DesktopNotifier::unavailable);
    QElapsedTimer clock;
    clock.start();
    notifier.notify(Notification{QStringLiteral("s"), QStringLiteral("b"), false});
    QVERIFY2(clock.elapsed() < 500, "notify waited");
    QVERIFY(gone.wait(5000));
    QVERIFY(!notifier.available());

    QDBusConnection service = busConnection(QStringLiteral("service"));
    NotificationsStandIn standIn;
    QVERIFY(
        service.registerObject(DesktopNotifier::kPath, &standIn, QDBusConnection::ExportAllSlots));
    QVERIFY(service.registerService(DesktopNotifier::kService));
    notifier.notify(Notification{QStringLiteral("s"), QStringLiteral("b"), false});
    QTest::qWait(300);
    QVERIFY(standIn.calls.isEmpty());
    QCOMPARE(gone.count(), 1);
  }

  // No bus at all: a connection to an address where nothing listens, and
  // the user's session bus there too. Nothing waits, nothing is tried
  // again.
  void noBusSendsNothing() {
    const QString nowhere = QStringLiteral("unix:path=") + m_dir.filePath(QStringLiteral("none"));
    QDBusConnection failed = QDBusConnection::connectToBus(nowhere, QStringLiteral("nowhere"));
    m_names << QStringLiteral("nowhere");
    QVERIFY(!failed.isConnected());
    qputenv("DBUS_SESSION_BUS_ADDRESS", nowhere.toUtf8());
    DesktopNotifier given(failed);
    DesktopNotifier session;
    QSignalSpy givenGone(&given, &DesktopNotifier::unavailable);
    QSignalSpy sessionGone(&session, &DesktopNotifier::unavailable);
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 2; ++i) {
      given.notify(Notification{QStringLiteral("s"), QStringLiteral("b"), true});
      session.notify(Notification{QStringLiteral("s"), QStringLiteral("b"), true});
    }
    QVERIFY2(clock.elapsed() < 2000, "notify waited for a bus");
    QCOMPARE(givenGone.count(), 1);
    QCOMPARE(sessionGone.count(), 1);
    QVERIFY(!given.available());
    QVERIFY(!session.available());
  }
};

QTEST_GUILESS_MAIN(TestDesktopNotifier)
#include "tst_desktopnotifier.moc"
