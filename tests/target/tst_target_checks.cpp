// The checks of a target and its settings say the same words whichever
// activity makes them: a ping run's engine and the route watch, given the
// same bad input.

#include <QtTest>
#include <optional>

#include "echo/CoreEchoEngine.h"
#include "probe/ProbeCore.h"
#include "watch/RouteWatch.h"

namespace {

// The defaults are a loopback IPv4 host, 1000 ms and 32 bytes, with no family asked; each row
// overrides only the value it tests.
struct Input {
  QString host = QStringLiteral("127.0.0.1");
  int timeoutMs = 1000;
  int packetSize = 32;
  std::optional<net::Family> family;
};

// What the engine of a ping run says when asked to echo.
QString pingMessage(const Input& in) {
  CoreEchoEngine engine;
  if (in.family)
    engine.setAddressFamily(*in.family == net::Family::V4 ? EchoEngine::AddressFamily::V4
                                                          : EchoEngine::AddressFamily::V6);
  engine.setTimeout(in.timeoutMs);
  engine.setPacketSize(in.packetSize);
  engine.setHost(in.host);
  QString said;
  // The handler is connected before Echo(), and only a message emitted while Echo() runs is
  // returned; with no error the result is empty.
  QObject::connect(&engine, &EchoEngine::EchoError,
                   [&](int, const QString& message, qint16&) { said = message; });
  engine.Echo();
  return said;
}

// Keeps the RunEnd of the watch's ended() call, so the test can poll for it.
struct Ending final : sonarello::watch::RouteWatchEvents {
  std::optional<sonarello::RunEnd> end;
  void ended(const sonarello::RunEnd& e) override { end = e; }
};

// What the route watch says when started.
QString watchMessage(const Input& in) {
  probe::ProbeCore core;
  Ending events;
  sonarello::watch::RouteWatch watch(core, events);
  sonarello::watch::WatchSettings s;
  s.timeoutMs = in.timeoutMs;
  s.packetSize = in.packetSize;
  s.family = in.family;
  s.cycles = 1;
  watch.start(in.host, s);
  // Waits up to 5 s for the end and returns "?" on timeout, so the comparison fails with a visible
  // value instead of reading an empty optional.
  if (!QTest::qWaitFor([&] { return events.end.has_value(); }, 5000)) return QStringLiteral("?");
  return events.end->error;
}

}  // namespace

class TestTargetChecks : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void sameWords_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<int>("packetSize");
    // sameWords maps 4 and 6 to a family; any other value leaves it unset.
    QTest::addColumn<int>("family");  // 0 any, 4, 6
    QTest::addColumn<QString>("message");
    QTest::newRow("no timeout") << "127.0.0.1" << 0 << 32 << 0
                                << "Timeout 0 ms is out of range: use at least 1 ms.";
    // One byte over the IPv4 limit; the IPv6 row below allows up to 65527.
    QTest::newRow("IPv4 data too long")
        << "127.0.0.1" << 1000 << 65508 << 0
        << "Packet size 65508 is out of range: use 1 to 65507 bytes.";
    QTest::newRow("no data") << "::1" << 1000 << 0 << 0
                             << "Packet size 0 is out of range: use 1 to 65527 bytes.";
    QTest::newRow("IPv4 address, IPv6 asked")
        << "127.0.0.1" << 1000 << 32 << 6 << "127.0.0.1 is not an IPv6 address.";
    QTest::newRow("IPv6 address, IPv4 asked")
        << "::1" << 1000 << 32 << 4 << "::1 is not an IPv4 address.";
  }

  void sameWords() {
    QFETCH(QString, host);
    QFETCH(int, timeoutMs);
    QFETCH(int, packetSize);
    QFETCH(int, family);
    QFETCH(QString, message);
    Input in;
    in.host = host;
    in.timeoutMs = timeoutMs;
    in.packetSize = packetSize;
    if (family == 4) in.family = net::Family::V4;
    if (family == 6) in.family = net::Family::V6;
    // Both activities get the same Input and must produce the identical string, not merely an
    // error.
    QCOMPARE(pingMessage(in), message);
    QCOMPARE(watchMessage(in), message);
  }
};

QTEST_GUILESS_MAIN(TestTargetChecks)
#include "tst_target_checks.moc"
