// The real engine across test namespaces: hop answers through routers, silent
// and rejecting routers, unknown hosts without any real resolver, datagram
// sockets as an unprivileged user, and Echo() cut short by abandon,
// destruction or the application quitting. Needs root (CI runs as root).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>
#include <future>

#include "NetnsFixture.h"
#include "echo/CoreEchoEngine.h"
#include "echo/HopReadAhead.h"
#include "names/NameLookup.h"
#include "probe/icmp/IcmpPacket.h"
#include "target/TargetChecks.h"

namespace {

struct Line {
  QString kind;
  QHash<QString, QString> f;
  QString operator[](const QString& key) const { return f.value(key); }
  int num(const QString& key) const { return f.value(key).toInt(); }
};

QList<Line> parseLines(const QString& text) {
  QList<Line> lines;
  for (const QString& raw : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    const QStringList parts = raw.split(QLatin1Char('\t'));
    Line l;
    l.kind = parts.value(0);
    for (const QString& p : parts.mid(1)) {
      const int eq = p.indexOf(QLatin1Char('='));
      l.f.insert(eq < 0 ? p : p.left(eq), eq < 0 ? QString() : p.mid(eq + 1));
    }
    lines << l;
  }
  return lines;
}

QList<Line> ofKind(const QList<Line>& lines, const QString& kind) {
  QList<Line> out;
  for (const Line& l : lines)
    if (l.kind == kind) out << l;
  return out;
}

QString probePath() { return QStringLiteral(ECHO_PROBE_PATH); }

using Family = NetnsFixture::Family;

const char* const kSilentRouter =
    "table inet snr_silent {\n"
    "  chain out {\n"
    "    type filter hook output priority 0; policy accept;\n"
    "    icmp type time-exceeded drop\n"
    "    icmpv6 type time-exceeded drop\n"
    "  }\n"
    "}\n";

}  // namespace

class TestEchoNetns : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<NetnsFixture> chain_;

  NetnsFixture::Result run(const NetnsFixture& fx, const QStringList& args, bool asNobody = false,
                           const QString& node = QStringLiteral("client")) {
    const auto r = fx.runInside(node, probePath(), args, asNobody);
    if (r.exitCode != 0) qWarning().noquote() << "probe failed:" << r.exitCode << r.out << r.err;
    return r;
  }

  void routersLimits_data() {
    QTest::addColumn<int>("family");
    QTest::addColumn<bool>("limits");
    for (Family f : {Family::V4, Family::V6}) {
      const char* fam = f == Family::V4 ? "IPv4" : "IPv6";
      QTest::addRow("%s", fam) << int(f) << false;
      QTest::addRow("%s routers at default ICMP limits", fam) << int(f) << true;
    }
  }

  // The routers' ICMP error limits as a row asks, until the guard goes.
  QScopeGuard<std::function<void()>> routerLimits(bool on) {
    for (const char* r : {"r1", "r2", "r3"}) chain_->setIcmpRateLimits(QString::fromLatin1(r), on);
    return QScopeGuard<std::function<void()>>([this] {
      for (const char* r : {"r1", "r2", "r3"})
        chain_->setIcmpRateLimits(QString::fromLatin1(r), false);
    });
  }

  // The client's name server sits across a veth pair whose far end drops
  // all it gets: queries vanish and the resolver would wait 30 s for each.
  bool silentNameServer(NetnsFixture& fx) {
    for (const QStringList& cmd :
         {QStringList{"ip", "link", "add", "v0", "type", "veth", "peer", "name", "v1"},
          QStringList{"ip", "addr", "add", "10.99.0.2/24", "dev", "v0"},
          QStringList{"ip", "link", "set", "v0", "up"},
          QStringList{"ip", "link", "set", "v1", "up"},
          QStringList{"ip", "neigh", "add", "10.99.0.1", "lladdr", "02:00:00:00:00:01", "dev", "v0",
                      "nud", "permanent"}})
      if (fx.exec(QStringLiteral("client"), cmd) != 0) return false;
    return fx.setClientResolver(
        QStringLiteral("nameserver 10.99.0.1\noptions timeout:30 attempts:1\n"));
  }

  std::unique_ptr<NetnsFixture> single() {
    auto fx = std::make_unique<NetnsFixture>();
    QString error;
    if (!fx->buildSingle(&error)) {
      qWarning().noquote() << error;
      return nullptr;
    }
    return fx;
  }

 private Q_SLOTS:
  void initTestCase() {
    QString why;
    if (!NetnsFixture::available(&why)) QSKIP(qPrintable(why));
    chain_ = std::make_unique<NetnsFixture>();
    QString error;
    QVERIFY2(chain_->build(3, &error), qPrintable(error));
    // The datagram rows run as nobody: let every group open ping sockets.
    QVERIFY(chain_->sysctl(QStringLiteral("client"), QStringLiteral("net.ipv4.ping_group_range"),
                           QStringLiteral("0 2147483647")));
  }

  void cleanupTestCase() { chain_.reset(); }

  void unknownHostGivesOneError() {
    auto fx = single();
    QVERIFY(fx);
    // Writing Host raises nothing; Echo() and an enabled run raise exactly
    // one error each. The lookup sees only the namespace's own files.
    const auto r = run(*fx, {QStringLiteral("host=nosuch.invalid"), QStringLiteral("echo"),
                             QStringLiteral("enable=1"), QStringLiteral("wait=600"),
                             QStringLiteral("enable=0"), QStringLiteral("wait=100")});
    QCOMPARE(r.exitCode, 0);
    const auto lines = parseLines(r.out);
    const auto host = ofKind(lines, QStringLiteral("host"));
    QCOMPARE(host.size(), 1);
    QCOMPARE(host[0].num(QStringLiteral("events")), 0);
    // A failed lookup's Address reads the name: a header has no "[]".
    QCOMPARE(host[0][QStringLiteral("address")], QStringLiteral("nosuch.invalid"));
    const auto echo = ofKind(lines, QStringLiteral("echo"));
    QCOMPARE(echo.size(), 1);
    QCOMPARE(echo[0].num(QStringLiteral("status")), int{EchoEngine::kStatusFailed});
    QCOMPARE(echo[0].num(QStringLiteral("events")), 1);
    const auto errors = ofKind(lines, QStringLiteral("event"));
    QCOMPARE(errors.size(), 2);  // one for Echo(), one for the run; nothing sent
    for (const Line& e : errors) {
      QCOMPARE(e.f.keys().contains(QStringLiteral("error")), true);
      QVERIFY2(e[QStringLiteral("message")].contains(QStringLiteral("nosuch.invalid")),
               qPrintable(e[QStringLiteral("message")]));
      QCOMPARE(e.num(QStringLiteral("flag")), -1);
    }
  }

  void slowResolverWaitsAreBounded() {
    auto fx = single();
    QVERIFY(fx);
    QVERIFY(silentNameServer(*fx));
    const auto r = run(
        *fx, {QStringLiteral("tick=50"), QStringLiteral("host=slow.sonarello.test"),
              QStringLiteral("ticks"), QStringLiteral("echo"),
              QStringLiteral("host=slow.sonarello.test"), QStringLiteral("names=1"),
              QStringLiteral("host=127.0.0.5"), QStringLiteral("echo"), QStringLiteral("echo")});
    QCOMPARE(r.exitCode, 0);
    const auto lines = parseLines(r.out);
    const auto hosts = ofKind(lines, QStringLiteral("host"));
    QCOMPARE(hosts.size(), 3);
    // Writing Host waits for the lookup at most its bound, raising nothing,
    // while window events keep being handled.
    const int waited = hosts[0].num(QStringLiteral("ms"));
    QVERIFY2(waited >= checks::kLookupLimitSeconds * 1000 - 100 &&
                 waited < checks::kLookupLimitSeconds * 1000 + 2000,
             qPrintable(QString::number(waited)));
    QCOMPARE(hosts[0].num(QStringLiteral("events")), 0);
    QCOMPARE(hosts[0][QStringLiteral("address")], QStringLiteral("slow.sonarello.test"));
    QVERIFY(ofKind(lines, QStringLiteral("ticks")).value(0).num(QStringLiteral("count")) >= 40);
    // The lookup still under way is not waited for a second time.
    QVERIFY(hosts[1].num(QStringLiteral("ms")) < 1000);
    const auto echoes = ofKind(lines, QStringLiteral("echo"));
    QCOMPARE(echoes.size(), 3);
    QCOMPARE(echoes[0].num(QStringLiteral("status")), int{EchoEngine::kStatusFailed});
    QCOMPARE(echoes[0].num(QStringLiteral("events")), 1);
    // A reverse name that does not come in time: the number, after the
    // reverse bound; the next answer from that node does not wait again.
    QCOMPARE(echoes[1].num(QStringLiteral("status")), int{EchoEngine::kStatusSuccess});
    QCOMPARE(echoes[1][QStringLiteral("host")], QStringLiteral("127.0.0.5"));
    const int reverse = echoes[1].num(QStringLiteral("ms"));
    QVERIFY2(reverse >= CoreEchoEngine::kReverseWaitMs - 100 &&
                 reverse < CoreEchoEngine::kReverseWaitMs + 1500,
             qPrintable(QString::number(reverse)));
    QCOMPARE(echoes[2][QStringLiteral("host")], QStringLiteral("127.0.0.5"));
    QVERIFY(echoes[2].num(QStringLiteral("ms")) < 500);
    QVERIFY(ofKind(lines, QStringLiteral("event"))
                .value(0)[QStringLiteral("message")]
                .contains(QStringLiteral("took longer")));
  }

  // The driver's stop ends the lookup that writing Host waits for and an
  // Echo() waiting for its answer, each told apart from a timeout (an error
  // with ECANCELED, an outcome marked stopped); later calls send nothing.
  void stopEndsTheWaits() {
    auto fx = single();
    QVERIFY(fx);
    QVERIFY(silentNameServer(*fx));
    QVERIFY(fx->sysctl(QStringLiteral("client"), QStringLiteral("net.ipv4.icmp_echo_ignore_all"),
                       QStringLiteral("1")));
    const auto r = run(*fx, {"stop-after=500", "host=slow.sonarello.test", "unstop", "echo",
                             "host=127.0.0.5", "timeout=5000", "stop-after=500", "echo", "echo"});
    QCOMPARE(r.exitCode, 0);
    const auto lines = parseLines(r.out);
    const auto host = ofKind(lines, QStringLiteral("host")).value(0);
    QVERIFY2(host.num(QStringLiteral("ms")) < 2000, qPrintable(r.out));
    QCOMPARE(host[QStringLiteral("address")], QStringLiteral("slow.sonarello.test"));
    const auto echoes = ofKind(lines, QStringLiteral("echo"));
    QCOMPARE(echoes.size(), 3);
    for (const Line& e : echoes) {
      QCOMPARE(e.num(QStringLiteral("status")), int{EchoEngine::kStatusFailed});
      QCOMPARE(e.num(QStringLiteral("events")), 1);
      QCOMPARE(e[QStringLiteral("last")], QStringLiteral("error"));
    }
    // The wait ended with the stop, not with the 5 s timeout; the next
    // call did not wait at all.
    QVERIFY2(
        echoes[1].num(QStringLiteral("ms")) >= 400 && echoes[1].num(QStringLiteral("ms")) < 2000,
        qPrintable(r.out));
    QVERIFY2(echoes[2].num(QStringLiteral("ms")) < 200, qPrintable(r.out));
    const auto errors = ofKind(lines, QStringLiteral("event"));
    QCOMPARE(errors.size(), 3);
    for (const Line& e : errors) QCOMPARE(e.num(QStringLiteral("code")), ECANCELED);
    QCOMPARE(errors[0][QStringLiteral("message")],
             checks::lookupStopped(QStringLiteral("slow.sonarello.test")));
    const auto outcomes = ofKind(lines, QStringLiteral("outcome"));
    QCOMPARE(outcomes.size(), 2);
    for (const Line& o : outcomes) QCOMPARE(o.num(QStringLiteral("stopped")), 1);
  }

  // One engine waits for a reverse name (bounded at 1 s) while another
  // engine's Echo() waits 4 s nested inside that wait: the first deadline
  // passes long before the nested wait ends, and must cost no CPU.
  void nestedWaitsCostNoCpu() {
    auto fx = single();
    QVERIFY(fx);
    // A name server that never answers and an IPv6 loopback that ignores
    // echo requests.
    QVERIFY(silentNameServer(*fx));
    QVERIFY(fx->sysctl(QStringLiteral("client"), QStringLiteral("net.ipv6.icmp.echo_ignore_all"),
                       QStringLiteral("1")));
    const auto r = run(*fx, {QStringLiteral("names=1"), QStringLiteral("host=127.0.0.5"),
                             QStringLiteral("nested=100,4000,::1"), QStringLiteral("echo")});
    QCOMPARE(r.exitCode, 0);
    const auto lines = parseLines(r.out);
    const auto nested = ofKind(lines, QStringLiteral("nested"));
    QCOMPARE(nested.size(), 1);
    QCOMPARE(nested[0].num(QStringLiteral("status")), int{EchoEngine::kStatusTimedOut});
    QVERIFY(nested[0].num(QStringLiteral("ms")) >= 3900);
    // It took 2.7 s of CPU when the outer deadline re-armed the timer
    // without end.
    const int cpu = nested[0].num(QStringLiteral("cpu-ms"));
    qInfo("nested Echo(): %d ms, %d ms of CPU", nested[0].num(QStringLiteral("ms")), cpu);
    QVERIFY2(cpu < 300, qPrintable(QString::number(cpu)));
    const auto echo = ofKind(lines, QStringLiteral("echo"));
    QCOMPARE(echo.size(), 1);
    QCOMPARE(echo[0].num(QStringLiteral("status")), int{EchoEngine::kStatusSuccess});
    QCOMPARE(echo[0][QStringLiteral("host")], QStringLiteral("127.0.0.5"));
  }

  void interruptedEchoReturnsPromptly_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("how");
    for (const char* target : {"127.0.0.1", "::1"})
      for (const char* how : {"abandon-during-echo", "destroy-during-echo", "quit-during-echo"})
        QTest::addRow("%s %s", how, target)
            << QString::fromLatin1(target) << QString::fromLatin1(how);
  }

  void interruptedEchoReturnsPromptly() {
    QFETCH(QString, target);
    QFETCH(QString, how);
    auto fx = single();
    QVERIFY(fx);
    // A target that never answers.
    QVERIFY(fx->sysctl(QStringLiteral("client"), QStringLiteral("net.ipv4.icmp_echo_ignore_all"),
                       QStringLiteral("1")));
    QVERIFY(fx->sysctl(QStringLiteral("client"), QStringLiteral("net.ipv6.icmp.echo_ignore_all"),
                       QStringLiteral("1")));
    const auto r = run(*fx, {QStringLiteral("host=") + target, QStringLiteral("timeout=300"),
                             QStringLiteral("echo"), QStringLiteral("timeout=20000"),
                             how + QStringLiteral("=300")});
    QCOMPARE(r.exitCode, 0);
    const auto lines = parseLines(r.out);
    const auto echo = ofKind(lines, QStringLiteral("echo"));
    QCOMPARE(echo.size(), 1);
    QCOMPARE(echo[0].num(QStringLiteral("status")), int{EchoEngine::kStatusTimedOut});
    QCOMPARE(echo[0].num(QStringLiteral("events")), 1);
    QVERIFY(echo[0].num(QStringLiteral("ms")) >= 290);
    const auto cut = ofKind(lines, QStringLiteral("interrupted"));
    QCOMPARE(cut.size(), 1);
    QCOMPARE(cut[0].num(QStringLiteral("events")), 1);
    QCOMPARE(cut[0][QStringLiteral("last")], QStringLiteral("timeout"));
    QCOMPARE(cut[0].num(QStringLiteral("status")), int{EchoEngine::kStatusTimedOut});
    const int after = cut[0].num(QStringLiteral("returned-after-ms"));
    QVERIFY2(after >= 250 && after < 5000, qPrintable(QString::number(after)));
    if (how == QLatin1String("destroy-during-echo"))
      QCOMPARE(cut[0].num(QStringLiteral("deleted")), 1);
  }

  void echoDuringShutdownDoesNotWait() {
    auto fx = single();
    QVERIFY(fx);
    QVERIFY(fx->sysctl(QStringLiteral("client"), QStringLiteral("net.ipv4.icmp_echo_ignore_all"),
                       QStringLiteral("1")));
    const auto r = run(*fx, {QStringLiteral("host=127.0.0.1"), QStringLiteral("timeout=20000"),
                             QStringLiteral("echo-in-about-to-quit")});
    QCOMPARE(r.exitCode, 0);
    const auto l = ofKind(parseLines(r.out), QStringLiteral("about-to-quit"));
    QCOMPARE(l.size(), 1);
    QCOMPARE(l[0].num(QStringLiteral("events")), 1);
    QCOMPARE(l[0].num(QStringLiteral("status")), int{EchoEngine::kStatusTimedOut});
    QVERIFY(l[0].num(QStringLiteral("ms")) < 1000);
  }

  void forgedAndMalformedPacketsAreNotCounted() {
    auto fx = single();
    QVERIFY(fx);
    QVERIFY(fx->sysctl(QStringLiteral("client"), QStringLiteral("net.ipv4.icmp_echo_ignore_all"),
                       QStringLiteral("1")));
    NetnsFixture::Enter inside(*fx, QStringLiteral("client"));
    QVERIFY2(inside.ok(), qPrintable(inside.error()));

    CoreEchoEngine engine;
    engine.setSocketPreference(icmp::SocketPreference::RawOnly);
    engine.setHost(QStringLiteral("127.0.0.1"));
    engine.setTimeout(5000);
    engine.setPacketSize(32);
    engine.setNextWireSequence(4242);
    QSignalSpy replies(&engine, &EchoEngine::EchoReply);
    QSignalSpy timeouts(&engine, &EchoEngine::EchoTimeout);

    const int raw = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
    QVERIFY(raw >= 0);
    auto closeRaw = qScopeGuard([raw] { close(raw); });
    sockaddr_in lo{};
    lo.sin_family = AF_INET;
    lo.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const auto sendIcmp = [&](std::vector<uint8_t> msg, bool fixChecksum = true) {
      if (fixChecksum) {
        msg[2] = msg[3] = 0;
        const uint16_t sum = icmp::internetChecksum(msg);
        msg[2] = static_cast<uint8_t>(sum >> 8);
        msg[3] = static_cast<uint8_t>(sum);
      }
      sendto(raw, msg.data(), msg.size(), 0, reinterpret_cast<sockaddr*>(&lo), sizeof lo);
    };

    int invalid = 0;
    std::vector<uint8_t> good;
    QTimer::singleShot(150, [&] {
      const uint16_t id = engine.identifier(net::Family::V4);
      std::vector<uint8_t> data(32);
      icmp::fillEchoData(data, engine.cookie());
      const auto reply = [&](uint16_t ident, uint16_t seq, std::vector<uint8_t> d) {
        auto m = icmp::buildEchoRequest(net::Family::V4, ident, seq, d);
        m[0] = icmp::v4::kEchoReply;
        return m;
      };
      good = reply(id, 4242, data);
      auto badSum = good;
      badSum[10] ^= 0xff;  // data changed, checksum left as it was
      sendIcmp(badSum, false), ++invalid;
      sendIcmp(reply(static_cast<uint16_t>(id + 1), 4242, data)), ++invalid;  // other identifier
      sendIcmp(reply(id, 4243, data)), ++invalid;                             // other sequence
      auto otherCookie = data;
      otherCookie[0] ^= 0x55;
      sendIcmp(reply(id, 4242, otherCookie)), ++invalid;
      sendIcmp(reply(id, 4242, std::vector<uint8_t>(data.begin(), data.end() - 1))), ++invalid;
      // Shorter than an ICMP header: the kernel's own ICMP filter drops it
      // before any socket sees it, so it is not counted here.
      sendIcmp(std::vector<uint8_t>(good.begin(), good.begin() + 6), false);
      // A time-exceeded quoting our request but sent toward another host.
      const uint8_t inner[20] = {0x45, 0, 0,   60, 0, 0, 0,   0, 1, 1,
                                 0,    0, 127, 0,  0, 1, 127, 0, 0, 9};
      const auto req = icmp::buildEchoRequest(net::Family::V4, id, 4242, data);
      std::vector<uint8_t> te(8 + sizeof inner + req.size(), 0);
      te[0] = icmp::v4::kTimeExceeded;
      std::copy(std::begin(inner), std::end(inner), te.begin() + 8);
      std::copy(req.begin(), req.end(), te.begin() + 8 + sizeof inner);
      sendIcmp(te), ++invalid;
      // The one real answer, then its duplicate.
      QTimer::singleShot(150, [&] {
        sendIcmp(good);
        QTimer::singleShot(50, [&] { sendIcmp(good); });
      });
    });

    const quint64 droppedBefore = engine.droppedPackets();
    QElapsedTimer t;
    t.start();
    const qint16 status = engine.Echo();
    QCOMPARE(status, EchoEngine::kStatusSuccess);
    QVERIFY(t.elapsed() < 4000);
    QCOMPARE(replies.size(), 1);
    QCOMPARE(replies[0][0].toLongLong(), 1LL);
    QCOMPARE(replies[0][1].toString(), QStringLiteral("127.0.0.1"));
    QCOMPARE(engine.Received(), 1);
    QCOMPARE(engine.Sent(), 1);
    // Every forgery and the duplicate were read and dropped.
    QTRY_COMPARE(engine.droppedPackets() - droppedBefore, quint64(invalid + 1));
    QCOMPARE(replies.size(), 1);
    QCOMPARE(timeouts.size(), 0);
  }

  void datagramSocketsAsNobody_data() {
    QTest::addColumn<QString>("target");
    QTest::newRow("IPv4") << QStringLiteral("127.0.0.1");
    QTest::newRow("IPv6") << QStringLiteral("::1");
  }

  void datagramSocketsAsNobody() {
    QFETCH(QString, target);
    auto fx = single();
    QVERIFY(fx);
    QVERIFY(fx->sysctl(QStringLiteral("client"), QStringLiteral("net.ipv4.ping_group_range"),
                       QStringLiteral("0 2147483647")));
    const auto r = run(*fx,
                       {QStringLiteral("host=") + target, QStringLiteral("interval=20"),
                        QStringLiteral("run=4"), QStringLiteral("kind")},
                       true);
    QCOMPARE(r.exitCode, 0);
    const auto lines = parseLines(r.out);
    const auto runs = ofKind(lines, QStringLiteral("run"));
    QCOMPARE(runs.size(), 1);
    QVERIFY(runs[0].num(QStringLiteral("received")) >= 4);
    QCOMPARE(runs[0].num(QStringLiteral("after-disable")), 0);
    const QString kindKey =
        target.contains(QLatin1Char(':')) ? QStringLiteral("kind6") : QStringLiteral("kind4");
    QCOMPARE(runs[0][kindKey], QStringLiteral("dgram"));
    qint64 expected = 1;
    for (const Line& e : ofKind(lines, QStringLiteral("event"))) {
      if (!e.f.contains(QStringLiteral("reply"))) continue;
      QCOMPARE(e[QStringLiteral("seq")].toLongLong(), expected++);
      QCOMPARE(e[QStringLiteral("from")], target);
    }
    QVERIFY(expected >= 5);
  }

  void noSocketAllowedSaysWhatToChange() {
    auto fx = single();
    QVERIFY(fx);
    // ping_group_range stays closed ("1 0") and nobody has no cap_net_raw.
    const auto r = run(*fx, {QStringLiteral("host=127.0.0.1"), QStringLiteral("echo")}, true);
    QCOMPARE(r.exitCode, 0);
    const auto lines = parseLines(r.out);
    const auto echo = ofKind(lines, QStringLiteral("echo"));
    QCOMPARE(echo.size(), 1);
    QCOMPARE(echo[0].num(QStringLiteral("status")), int{EchoEngine::kStatusFailed});
    const auto events = ofKind(lines, QStringLiteral("event"));
    QCOMPARE(events.size(), 1);
    const QString msg = events[0][QStringLiteral("message")];
    QVERIFY2(msg.contains(QStringLiteral("net.ipv4.ping_group_range")), qPrintable(msg));
    QVERIFY2(msg.contains(QStringLiteral("cap_net_raw")), qPrintable(msg));
  }

  void hopByHop_data() {
    QTest::addColumn<int>("family");
    QTest::addColumn<QString>("socket");
    QTest::addColumn<bool>("nobody");
    for (Family f : {Family::V4, Family::V6}) {
      const char* fam = f == Family::V4 ? "IPv4" : "IPv6";
      QTest::addRow("%s raw as root", fam) << int(f) << QStringLiteral("raw") << false;
      QTest::addRow("%s datagram as root", fam) << int(f) << QStringLiteral("dgram") << false;
      QTest::addRow("%s datagram as nobody", fam) << int(f) << QStringLiteral("auto") << true;
    }
  }

  void hopByHop() {
    QFETCH(int, family);
    QFETCH(QString, socket);
    QFETCH(bool, nobody);
    const auto fam = Family(family);
    const QString target = chain_->address(QStringLiteral("target"), fam);
    const auto r = run(*chain_,
                       {QStringLiteral("socket=") + socket, QStringLiteral("host=") + target,
                        QStringLiteral("hop=1"), QStringLiteral("echo"), QStringLiteral("hop=2"),
                        QStringLiteral("echo"), QStringLiteral("hop=3"), QStringLiteral("echo"),
                        QStringLiteral("hop=4"), QStringLiteral("echo"), QStringLiteral("kind")},
                       nobody);
    QCOMPARE(r.exitCode, 0);
    const auto lines = parseLines(r.out);
    const auto echoes = ofKind(lines, QStringLiteral("echo"));
    QCOMPARE(echoes.size(), 4);
    const QStringList nodes{QStringLiteral("r1"), QStringLiteral("r2"), QStringLiteral("r3"),
                            QStringLiteral("target")};
    for (int i = 0; i < 4; ++i) {
      const Line& e = echoes[i];
      const QString expected = chain_->address(nodes[i], fam);
      QCOMPARE(e.num(QStringLiteral("status")),
               i < 3 ? int{EchoEngine::kStatusHopLimitExpired} : int{EchoEngine::kStatusSuccess});
      QCOMPARE(e[QStringLiteral("address")], expected);
      QCOMPARE(e[QStringLiteral("host")], expected);
      QCOMPARE(e.num(QStringLiteral("events")), 1);
      QCOMPARE(e[QStringLiteral("last")], QStringLiteral("reply"));
    }
    const auto kind = ofKind(lines, QStringLiteral("kind"));
    const QString used =
        kind.value(0)[fam == Family::V4 ? QStringLiteral("v4") : QStringLiteral("v6")];
    QCOMPARE(used,
             socket == QLatin1String("raw") ? QStringLiteral("raw") : QStringLiteral("dgram"));
  }

  void latencyProbesOfANodeLeaveTogether_data() {
    QTest::addColumn<int>("family");
    QTest::addColumn<bool>("ignores");
    for (Family f : {Family::V4, Family::V6}) {
      const char* fam = f == Family::V4 ? "IPv4" : "IPv6";
      QTest::addRow("%s node answers", fam) << int(f) << false;
      QTest::addRow("%s node ignores echo requests", fam) << int(f) << true;
    }
  }

  // The latency prober's three Echo() calls after member 1: one Timeout in
  // all for a node that ignores echo requests, and each call's own event,
  // in order, before it returns.
  void latencyProbesOfANodeLeaveTogether() {
    QFETCH(int, family);
    QFETCH(bool, ignores);
    const auto fam = Family(family);
    QVERIFY(chain_->ignoreEchoRequests(QStringLiteral("r2"), ignores));
    auto restore = qScopeGuard([this] { chain_->ignoreEchoRequests(QStringLiteral("r2"), false); });
    const auto r =
        run(*chain_,
            {QStringLiteral("host=") + chain_->address(QStringLiteral("r2"), fam),
             QStringLiteral("role=node"), QStringLiteral("startrun"), QStringLiteral("timeout=800"),
             QStringLiteral("echo"), QStringLiteral("echo"), QStringLiteral("echo")});
    QCOMPARE(r.exitCode, 0);
    const auto lines = parseLines(r.out);
    const auto echoes = ofKind(lines, QStringLiteral("echo"));
    QCOMPARE(echoes.size(), 3);
    int totalMs = 0;
    for (const Line& e : echoes) {
      QCOMPARE(e.num(QStringLiteral("events")), 1);
      QCOMPARE(e.num(QStringLiteral("status")),
               ignores ? int{EchoEngine::kStatusTimedOut} : int{EchoEngine::kStatusSuccess});
      totalMs += e.num(QStringLiteral("ms"));
    }
    // Sequences 1, 2, 3, each event before its call returned.
    qint64 seq = 0;
    for (const Line& o : ofKind(lines, QStringLiteral("outcome")))
      QCOMPARE(o.num(QStringLiteral("seq")), ++seq);
    QCOMPARE(seq, 3);
    if (ignores) {
      QVERIFY2(echoes[0].num(QStringLiteral("ms")) >= 750, qPrintable(r.out));
      // Three waits of 800 ms each before.
      QVERIFY2(totalMs < 1600, qPrintable(QString::number(totalMs)));
    }
  }

  void hopNamesComeFromReverseLookups_data() {
    QTest::addColumn<int>("family");
    QTest::newRow("IPv4") << int(Family::V4);
    QTest::newRow("IPv6") << int(Family::V6);
  }

  void hopNamesComeFromReverseLookups() {
    QFETCH(int, family);
    const auto fam = Family(family);
    QStringList hosts;
    for (const char* node : {"r1", "r2"})
      hosts << chain_->address(QString::fromLatin1(node), fam) +
                   QStringLiteral(" %1.sonarello.test").arg(QString::fromLatin1(node));
    QVERIFY(chain_->setClientHosts(hosts));
    auto restore = qScopeGuard([this] { chain_->setClientHosts({}); });
    const QString target = chain_->address(QStringLiteral("target"), fam);
    const auto r =
        run(*chain_, {QStringLiteral("names=1"), QStringLiteral("host=") + target,
                      QStringLiteral("hop=1"), QStringLiteral("echo"), QStringLiteral("hop=2"),
                      QStringLiteral("echo"), QStringLiteral("hop=3"), QStringLiteral("echo"),
                      // A node's name written back as Host reaches that node.
                      QStringLiteral("host=r2.sonarello.test"), QStringLiteral("hop=64"),
                      QStringLiteral("echo")});
    QCOMPARE(r.exitCode, 0);
    const auto echoes = ofKind(parseLines(r.out), QStringLiteral("echo"));
    QCOMPARE(echoes.size(), 4);
    QCOMPARE(echoes[0][QStringLiteral("host")], QStringLiteral("r1.sonarello.test"));
    QCOMPARE(echoes[0][QStringLiteral("address")], chain_->address(QStringLiteral("r1"), fam));
    QCOMPARE(echoes[1][QStringLiteral("host")], QStringLiteral("r2.sonarello.test"));
    // No name for r3: its number, within the reverse lookup's bound.
    QCOMPARE(echoes[2][QStringLiteral("host")], chain_->address(QStringLiteral("r3"), fam));
    QVERIFY(echoes[2].num(QStringLiteral("ms")) < CoreEchoEngine::kReverseWaitMs + 1000);
    QCOMPARE(echoes[3].num(QStringLiteral("status")), int{EchoEngine::kStatusSuccess});
    QCOMPARE(echoes[3][QStringLiteral("address")], chain_->address(QStringLiteral("r2"), fam));
  }

  void reverseNamesNeverSteerLookups_data() {
    QTest::addColumn<int>("family");
    QTest::addColumn<QStringList>("hosts");  // "node name" pairs, in hosts-file order
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QStringList>("expected");  // Address after each echo / copyhost, as node
    const QStringList victim{"target victim.sonarello.test", "r3 victim.sonarello.test"};
    const QStringList traceHop3{"names=1", "host=@target", "hop=3", "echo"};
    const QStringList traceHop1{"names=1", "host=@target", "hop=1", "echo"};
    for (Family f : {Family::V4, Family::V6}) {
      const char* fam = f == Family::V4 ? "IPv4" : "IPv6";
      // r3's reverse record claims the name that leads to the target.
      QTest::addRow("%s name written later, same engine", fam)
          << int(f) << victim
          << traceHop3 + QStringList{"wait=50", "host=victim.sonarello.test", "hop=64", "echo"}
          << QStringList{"r3", "target"};
      QTest::addRow("%s name written later, fresh engine", fam)
          << int(f) << victim
          << traceHop3 +
                 QStringList{"wait=50", "renew", "host=victim.sonarello.test", "hop=64", "echo"}
          << QStringList{"r3", "target"};
      QTest::addRow("%s name handed to the latency prober", fam)
          << int(f) << victim << traceHop3 + QStringList{"other", "copyhost", "hop=64", "echo"}
          << QStringList{"r3", "r3", "r3"};
      // Handed over only at once: after the event loop ran, the name is
      // looked up like any other.
      QTest::addRow("%s handed only at once", fam)
          << int(f) << victim
          << traceHop3 + QStringList{"wait=50", "other", "copyhost", "hop=64", "echo"}
          << QStringList{"r3", "target", "target"};
      QTest::addRow("%s two nodes, one name", fam)
          << int(f) << QStringList{"r1 dup.sonarello.test", "r2 dup.sonarello.test"}
          << traceHop1 + QStringList{"other", "copyhost",     "hop=64", "echo",
                                     "other", "host=@target", "hop=2",  "echo",
                                     "other", "copyhost",     "echo"}
          << QStringList{"r1", "r1", "r1", "r2", "r2", "r2"};
      QTest::addRow("%s a reverse name that reads as an address", fam)
          << int(f) << QStringList{"r1 10.77.3.2", "r2 2130706433"}
          << QStringList{"names=1", "host=@target", "hop=1", "echo", "hop=2", "echo"}
          << QStringList{"r1", "r2"};
    }
  }

  // A node's reverse name is shown, never followed: the latency prober
  // told that name right after the hop reaches the node by its address;
  // any other use of the name looks it up like any name.
  void reverseNamesNeverSteerLookups() {
    QFETCH(int, family);
    QFETCH(QStringList, hosts);
    QFETCH(QStringList, commands);
    QFETCH(QStringList, expected);
    const auto fam = Family(family);
    QStringList lines;
    for (const QString& h : hosts)
      lines << chain_->address(h.section(QLatin1Char(' '), 0, 0), fam) + QLatin1Char(' ') +
                   h.section(QLatin1Char(' '), 1);
    QVERIFY(chain_->setClientHosts(lines));
    auto restore = qScopeGuard([this] { chain_->setClientHosts({}); });
    for (QString& c : commands)
      c.replace(QStringLiteral("@target"), chain_->address(QStringLiteral("target"), fam));
    const auto r = run(*chain_, commands);
    QCOMPARE(r.exitCode, 0);
    QStringList reached;
    for (const Line& l : parseLines(r.out)) {
      if (l.kind != QLatin1String("echo") && l.kind != QLatin1String("copyhost")) continue;
      const QString address = l[QStringLiteral("address")];
      QString node = address;
      for (const char* n : {"r1", "r2", "r3", "target"})
        if (chain_->address(QString::fromLatin1(n), fam) == address) node = QString::fromLatin1(n);
      reached << node;
      // A name shown is never an address it is not.
      const QString host = l[QStringLiteral("host")];
      if (l.kind == QLatin1String("echo"))
        QVERIFY2(host == address || names::NameLookup::isUsableReverseName(host), qPrintable(host));
    }
    QCOMPARE(reached, expected);
  }

  void silentRouterTimesOut_data() { hopNamesComeFromReverseLookups_data(); }

  void silentRouterTimesOut() {
    QFETCH(int, family);
    const auto fam = Family(family);
    QVERIFY(chain_->nft(QStringLiteral("r2"), QString::fromLatin1(kSilentRouter)));
    auto restore = qScopeGuard([this] {
      chain_->nft(QStringLiteral("r2"), QStringLiteral("delete table inet snr_silent\n"));
    });
    const QString target = chain_->address(QStringLiteral("target"), fam);
    const auto r =
        run(*chain_, {QStringLiteral("host=") + target, QStringLiteral("hop=2"),
                      QStringLiteral("echo"), QStringLiteral("hop=3"), QStringLiteral("echo")});
    QCOMPARE(r.exitCode, 0);
    const auto echoes = ofKind(parseLines(r.out), QStringLiteral("echo"));
    QCOMPARE(echoes.size(), 2);
    QCOMPARE(echoes[0].num(QStringLiteral("status")), int{EchoEngine::kStatusTimedOut});
    QCOMPARE(echoes[0][QStringLiteral("last")], QStringLiteral("timeout"));
    QCOMPARE(echoes[0].num(QStringLiteral("events")), 1);
    const int ms = echoes[0].num(QStringLiteral("ms"));
    QVERIFY2(
        ms >= CoreEchoEngine::kDefaultTimeout - 50 && ms < CoreEchoEngine::kDefaultTimeout + 1500,
        qPrintable(QString::number(ms)));
    // The router after it still answers.
    QCOMPARE(echoes[1].num(QStringLiteral("status")), int{EchoEngine::kStatusHopLimitExpired});
    QCOMPARE(echoes[1][QStringLiteral("address")], chain_->address(QStringLiteral("r3"), fam));
  }

  void rejectingRouteLosesRequestsOfARun_data() {
    QTest::addColumn<int>("family");
    QTest::addColumn<bool>("nobody");
    QTest::newRow("IPv4 raw") << int(Family::V4) << false;
    QTest::newRow("IPv4 datagram") << int(Family::V4) << true;
    QTest::newRow("IPv6 raw") << int(Family::V6) << false;
    QTest::newRow("IPv6 datagram") << int(Family::V6) << true;
  }

  // Echo() reports the error; a run of five requests loses each to it and
  // still sends them all, keeping the reason and the reporter.
  void rejectingRouteLosesRequestsOfARun() {
    QFETCH(int, family);
    QFETCH(bool, nobody);
    const auto fam = Family(family);
    // A chain of its own: r2 has not yet spent any of its errors on us.
    NetnsFixture fx;
    QString error;
    QVERIFY2(fx.build(2, &error), qPrintable(error));
    QVERIFY(fx.sysctl(QStringLiteral("client"), QStringLiteral("net.ipv4.ping_group_range"),
                      QStringLiteral("0 2147483647")));
    const QString r2 = fx.address(QStringLiteral("r2"), fam);
    const auto r =
        run(fx,
            {QStringLiteral("host=") + fx.rejectedAddress(fam), QStringLiteral("echo"),
             QStringLiteral("interval=50"), QStringLiteral("limit=5"), QStringLiteral("run=5")},
            nobody);
    QCOMPARE(r.exitCode, 0);
    const auto lines = parseLines(r.out);
    const auto echoes = ofKind(lines, QStringLiteral("echo"));
    QCOMPARE(echoes.size(), 1);
    QCOMPARE(echoes[0].num(QStringLiteral("status")), int{EchoEngine::kStatusUnreachable});
    QCOMPARE(echoes[0].num(QStringLiteral("events")), 1);
    // The reporting node is named, in the message and in Host/Address.
    QCOMPARE(echoes[0][QStringLiteral("address")], r2);
    QStringList errors;
    int timeouts = 0;
    for (const Line& e : ofKind(lines, QStringLiteral("event"))) {
      if (e.f.contains(QStringLiteral("error"))) errors << e[QStringLiteral("message")];
      if (e.f.contains(QStringLiteral("timeout"))) ++timeouts;
    }
    QCOMPARE(errors.size(), 1);  // Echo()'s; the run's requests raise none
    QVERIFY2(errors[0].contains(QStringLiteral("reported by ") + r2), qPrintable(errors[0]));
    QVERIFY2(errors[0].contains(QStringLiteral("unreachable"), Qt::CaseInsensitive),
             qPrintable(errors[0]));
    QCOMPARE(timeouts, 5);
    const auto runs = ofKind(lines, QStringLiteral("run"));
    QCOMPARE(runs.size(), 1);
    QCOMPARE(runs[0].num(QStringLiteral("requests-sent")), 5);
    QCOMPARE(runs[0].num(QStringLiteral("sent")), 5);
    QCOMPARE(runs[0].num(QStringLiteral("received")), 0);
    QCOMPARE(runs[0].num(QStringLiteral("after-disable")), 0);
    QVERIFY2(runs[0][QStringLiteral("last-failure")].contains(QStringLiteral("unreachable"),
                                                              Qt::CaseInsensitive),
             qPrintable(runs[0][QStringLiteral("last-failure")]));
    QCOMPARE(runs[0][QStringLiteral("last-failure-from")], r2);
    // Each loss is told before its event, by sequence; the ones the router
    // answered (IPv4 routers may hold back some of a burst) say why.
    const auto outcomes = ofKind(lines, QStringLiteral("outcome"));
    QCOMPARE(outcomes.size(), 6);
    int reasoned = 0;
    for (int i = 1; i < outcomes.size(); ++i) {
      const Line& o = outcomes[i];
      QCOMPARE(o[QStringLiteral("kind")], QStringLiteral("lost"));
      QCOMPARE(o.num(QStringLiteral("seq")), i);
      if (o[QStringLiteral("reason")].isEmpty()) continue;
      ++reasoned;
      QCOMPARE(o[QStringLiteral("address")], r2);
      QVERIFY(!o[QStringLiteral("reason")].contains(QStringLiteral("reported by")));
    }
    QVERIFY(reasoned >= 1);
  }

  void runGoesOnWhenRequestsFailHere_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<int>("timeout");
    // The kernel refuses to send: a rejecting route of the client's own.
    QTest::newRow("IPv4 route rejected here")
        << "10.98.0.1" << QStringList{"ip route add unreachable 10.98.0.0/24"} << 2000;
    QTest::newRow("IPv6 route rejected here")
        << "fd00:98::1" << QStringList{"ip -6 route add unreachable fd00:98::/64"} << 2000;
    // The kernel's own report after its neighbour lookup failed (3 s).
    const QStringList link{"ip link add v0 type veth peer name v1", "ip link set v0 up",
                           "ip link set v1 up"};
    QTest::newRow("IPv4 neighbour never answers")
        << "10.98.0.1" << link + QStringList{"ip addr add 10.98.0.2/24 dev v0"} << 5000;
    QTest::newRow("IPv6 neighbour never answers")
        << "fd00:98::1" << link + QStringList{"ip -6 addr add fd00:98::2/64 dev v0 nodad"} << 5000;
  }

  // Every request is counted, lost with its reason and followed by the
  // next; nothing ends the run.
  void runGoesOnWhenRequestsFailHere() {
    QFETCH(QString, target);
    QFETCH(QStringList, setup);
    QFETCH(int, timeout);
    auto fx = single();
    QVERIFY(fx);
    for (const QString& cmd : setup)
      QCOMPARE(fx->exec(QStringLiteral("client"), cmd.split(QLatin1Char(' '))), 0);
    const auto r = run(*fx, {QStringLiteral("host=") + target, QStringLiteral("interval=20"),
                             QStringLiteral("timeout=%1").arg(timeout), QStringLiteral("limit=4"),
                             QStringLiteral("run=4")});
    QCOMPARE(r.exitCode, 0);
    const auto lines = parseLines(r.out);
    const auto runs = ofKind(lines, QStringLiteral("run"));
    QCOMPARE(runs.size(), 1);
    QCOMPARE(runs[0].num(QStringLiteral("requests-sent")), 4);
    QCOMPARE(runs[0].num(QStringLiteral("received")), 0);
    QVERIFY2(!runs[0][QStringLiteral("last-failure")].isEmpty(), qPrintable(r.out));
    for (const Line& e : ofKind(lines, QStringLiteral("event")))
      QVERIFY2(!e.f.contains(QStringLiteral("error")), qPrintable(e[QStringLiteral("message")]));
    const auto outcomes = ofKind(lines, QStringLiteral("outcome"));
    QCOMPARE(outcomes.size(), 4);
    for (int i = 0; i < 4; ++i) {
      QCOMPARE(outcomes[i][QStringLiteral("kind")], QStringLiteral("lost"));
      QCOMPARE(outcomes[i].num(QStringLiteral("seq")), i + 1);
      QVERIFY2(!outcomes[i][QStringLiteral("reason")].isEmpty(), qPrintable(r.out));
    }
  }

  void runOutlivesAnOutage_data() {
    QTest::addColumn<int>("family");
    QTest::addColumn<QString>("how");
    for (Family f : {Family::V4, Family::V6}) {
      const char* fam = f == Family::V4 ? "IPv4" : "IPv6";
      // The last router's neighbour lookups fail: it reports the host
      // unreachable, as while a host reboots.
      QTest::addRow("%s target link down", fam) << int(f) << QStringLiteral("link");
      // The target drops what it gets: plain silence.
      QTest::addRow("%s target silent", fam) << int(f) << QStringLiteral("drop");
    }
  }

  // A continuous run while the target goes away and comes back: replies,
  // then losses, then replies again, and no error.
  void runOutlivesAnOutage() {
    QFETCH(int, family);
    QFETCH(QString, how);
    const auto fam = Family(family);
    NetnsFixture fx;
    QString error;
    QVERIFY2(fx.build(2, &error), qPrintable(error));
    const auto outage = [&](bool on) {
      if (how == QLatin1String("link")) return fx.setTargetLinkUp(!on);
      return on ? fx.nft(QStringLiteral("target"),
                         QStringLiteral("table inet snr_outage {\n"
                                        "  chain in {\n"
                                        "    type filter hook input priority 0; policy drop;\n"
                                        "  }\n"
                                        "}\n"))
                : fx.nft(QStringLiteral("target"),
                         QStringLiteral("delete table inet snr_outage\n"));
    };
    const QString target = fx.address(QStringLiteral("target"), fam);
    constexpr int kRunMs = 8000;
    auto probe = std::async(std::launch::async, [&] {
      return fx.runInside(
          QStringLiteral("client"), probePath(),
          {QStringLiteral("host=") + target, QStringLiteral("echo"), QStringLiteral("interval=100"),
           QStringLiteral("timeout=500"), QStringLiteral("runfor=%1").arg(kRunMs)},
          false);
    });
    QThread::msleep(1500);
    QVERIFY(outage(true));
    // Long enough for the router's neighbour lookup to fail (3 s).
    QThread::msleep(4500);
    QVERIFY(outage(false));
    const auto r = probe.get();
    QCOMPARE(r.exitCode, 0);
    const auto lines = parseLines(r.out);
    // Replies, a stretch of losses, replies again (answers and timeouts of
    // requests sent around a change may cross).
    QString events;
    for (const Line& e : ofKind(lines, QStringLiteral("event"))) {
      QVERIFY2(!e.f.contains(QStringLiteral("error")), qPrintable(e[QStringLiteral("message")]));
      if (e.f.contains(QStringLiteral("reply"))) events += QLatin1Char('r');
      if (e.f.contains(QStringLiteral("timeout"))) events += QLatin1Char('t');
    }
    qInfo().noquote() << events;
    QVERIFY2(events.startsWith(QStringLiteral("rrrrr")), qPrintable(events));
    QVERIFY2(events.contains(QStringLiteral("tttttttttt")), qPrintable(events));
    QVERIFY2(events.endsWith(QStringLiteral("rrrrr")), qPrintable(events));
    const auto runs = ofKind(lines, QStringLiteral("run"));
    QCOMPARE(runs.size(), 1);
    // Every turn of the grid sent its request.
    QVERIFY2(runs[0].num(QStringLiteral("requests-sent")) >= kRunMs / 100 - 5,
             qPrintable(runs[0][QStringLiteral("requests-sent")]));
    if (how == QLatin1String("link")) {
      // The router's reports are kept as the reason.
      const QString reason = runs[0][QStringLiteral("last-failure")];
      QVERIFY2(reason.contains(QStringLiteral("unreachable"), Qt::CaseInsensitive),
               qPrintable(r.out));
      QCOMPARE(runs[0][QStringLiteral("last-failure-from")], fx.address(QStringLiteral("r2"), fam));
    }
  }

  void rejectedTraceEndsAtTheRejectingHop_data() {
    QTest::addColumn<int>("family");
    QTest::addColumn<bool>("readAhead");
    QTest::newRow("IPv4") << int(Family::V4) << true;
    QTest::newRow("IPv4 one request at a time") << int(Family::V4) << false;
    QTest::newRow("IPv6") << int(Family::V6) << true;
    QTest::newRow("IPv6 one request at a time") << int(Family::V6) << false;
  }

  // The hop whose router rejects the route reports it; every later hop
  // limit of that trace answers at once with the same status, sending
  // nothing, until a fresh run begins.
  void rejectedTraceEndsAtTheRejectingHop() {
    QFETCH(int, family);
    QFETCH(bool, readAhead);
    const auto fam = Family(family);
    // A chain of its own: r2 has not yet spent any of its errors on us.
    NetnsFixture fx;
    QString error;
    QVERIFY2(fx.build(2, &error), qPrintable(error));
    const QString r1 = fx.address(QStringLiteral("r1"), fam);
    const QString r2 = fx.address(QStringLiteral("r2"), fam);
    const QString rejected = fx.rejectedAddress(fam);
    const auto r =
        run(fx, {QStringLiteral("readahead=%1").arg(readAhead ? 1 : 0), QStringLiteral("startrun"),
                 QStringLiteral("trace=255,") + rejected, QStringLiteral("hop=3"),
                 QStringLiteral("echo"), QStringLiteral("startrun"), QStringLiteral("hop=3"),
                 QStringLiteral("timeout=1000"), QStringLiteral("echo")});
    QCOMPARE(r.exitCode, 0);
    const auto lines = parseLines(r.out);
    const auto hop = ofKind(lines, QStringLiteral("hop"));
    QCOMPARE(hop.size(), 255);
    QCOMPARE(hop[0].num(QStringLiteral("status")), int{EchoEngine::kStatusHopLimitExpired});
    QCOMPARE(hop[0][QStringLiteral("address")], r1);
    QCOMPARE(hop[1].num(QStringLiteral("status")), int{EchoEngine::kStatusUnreachable});
    QCOMPARE(hop[1][QStringLiteral("last")], QStringLiteral("error"));
    QCOMPARE(hop[1][QStringLiteral("address")], r2);
    int skippedMs = 0;
    for (int i = 2; i < 255; ++i) {
      const Line& h = hop[i];
      const QString at = QStringLiteral("hop %1").arg(i + 1);
      QVERIFY2(h.num(QStringLiteral("status")) == EchoEngine::kStatusUnreachable, qPrintable(at));
      QVERIFY2(h.num(QStringLiteral("events")) == 1, qPrintable(at));
      QVERIFY2(h[QStringLiteral("last")] == QLatin1String("timeout"), qPrintable(at));
      QCOMPARE(h[QStringLiteral("address")], rejected);  // Host and Address name the target
      skippedMs += h.num(QStringLiteral("ms"));
    }
    // The first hops may wait for neighbour discovery on the fresh links;
    // those after the rejecting one cost nothing.
    QVERIFY2(skippedMs < 500, qPrintable(QString::number(skippedMs)));
    const auto total = ofKind(lines, QStringLiteral("trace"));
    QCOMPARE(total.size(), 1);
    // Nothing was sent beyond the rejecting hop, except what the first hop
    // sent ahead before anything was known about r2.
    QVERIFY2(total[0].num(QStringLiteral("tophop")) <=
                 (readAhead ? 1 + CoreEchoEngine::kReadAheadMin : 2),
             qPrintable(total[0][QStringLiteral("tophop")]));
    const auto echoes = ofKind(lines, QStringLiteral("echo"));
    QCOMPARE(echoes.size(), 2);
    // Still the same trace: at once, nothing sent.
    QCOMPARE(echoes[0].num(QStringLiteral("status")), int{EchoEngine::kStatusUnreachable});
    QCOMPARE(echoes[0][QStringLiteral("last")], QStringLiteral("timeout"));
    QVERIFY(echoes[0].num(QStringLiteral("ms")) < 100);
    // A fresh run probes again: r2's error, or (its IPv4 allowance spent)
    // the whole timeout.
    QVERIFY2(echoes[1][QStringLiteral("last")] == QLatin1String("error") ||
                 echoes[1].num(QStringLiteral("ms")) >= 950,
             qPrintable(r.out));
    qInfo("255 hops in %d ms, %d requests on the wire", total[0].num(QStringLiteral("ms")),
          total[0].num(QStringLiteral("onwire")));
  }

  void readAheadGivesTheSameAnswers_data() { routersLimits_data(); }

  void readAheadGivesTheSameAnswers() {
    QFETCH(int, family);
    QFETCH(bool, limits);
    const auto fam = Family(family);
    const auto limitsGuard = routerLimits(limits);
    // r2 and the target keep quiet: answers 22719, timeout, 22719, timeouts.
    QVERIFY(chain_->nft(QStringLiteral("r2"), QString::fromLatin1(kSilentRouter)));
    QVERIFY(chain_->sysctl(QStringLiteral("target"),
                           QStringLiteral("net.ipv4.icmp_echo_ignore_all"), QStringLiteral("1")));
    QVERIFY(chain_->sysctl(QStringLiteral("target"),
                           QStringLiteral("net.ipv6.icmp.echo_ignore_all"), QStringLiteral("1")));
    auto restore = qScopeGuard([this] {
      chain_->nft(QStringLiteral("r2"), QStringLiteral("delete table inet snr_silent\n"));
      chain_->sysctl(QStringLiteral("target"), QStringLiteral("net.ipv4.icmp_echo_ignore_all"),
                     QStringLiteral("0"));
      chain_->sysctl(QStringLiteral("target"), QStringLiteral("net.ipv6.icmp.echo_ignore_all"),
                     QStringLiteral("0"));
    });
    const QString trace =
        QStringLiteral("trace=8,") + chain_->address(QStringLiteral("target"), fam);
    const auto one =
        run(*chain_, {QStringLiteral("readahead=0"), QStringLiteral("timeout=400"), trace});
    const auto ahead =
        run(*chain_, {QStringLiteral("readahead=1"), QStringLiteral("timeout=400"), trace});
    QCOMPARE(one.exitCode, 0);
    QCOMPARE(ahead.exitCode, 0);
    const auto a = ofKind(parseLines(one.out), QStringLiteral("hop"));
    const auto b = ofKind(parseLines(ahead.out), QStringLiteral("hop"));
    QCOMPARE(a.size(), 8);
    QCOMPARE(b.size(), 8);
    for (int i = 0; i < 8; ++i) {
      for (const char* key : {"h", "status", "host", "address", "events", "last"})
        QCOMPARE(b[i][QString::fromLatin1(key)], a[i][QString::fromLatin1(key)]);
    }
    QCOMPARE(a[0].num(QStringLiteral("status")), int{EchoEngine::kStatusHopLimitExpired});
    QCOMPARE(a[1].num(QStringLiteral("status")), int{EchoEngine::kStatusTimedOut});
    QCOMPARE(a[2].num(QStringLiteral("status")), int{EchoEngine::kStatusHopLimitExpired});
    QCOMPARE(a[2][QStringLiteral("address")], chain_->address(QStringLiteral("r3"), fam));
    for (int i = 3; i < 8; ++i)
      QCOMPARE(a[i].num(QStringLiteral("status")), int{EchoEngine::kStatusTimedOut});
  }

  void silentHopIsGivenUpOnceAHopBeyondAnswers_data() { routersLimits_data(); }

  // r2 keeps quiet while r3 and the target, read ahead, answer at once: a
  // trace gives r2's request up after the silent-hop floor, not its whole
  // timeout, and still hears every hop beyond.
  void silentHopIsGivenUpOnceAHopBeyondAnswers() {
    QFETCH(int, family);
    QFETCH(bool, limits);
    const auto fam = Family(family);
    const auto limitsGuard = routerLimits(limits);
    QVERIFY(chain_->nft(QStringLiteral("r2"), QString::fromLatin1(kSilentRouter)));
    auto restore = qScopeGuard([this] {
      chain_->nft(QStringLiteral("r2"), QStringLiteral("delete table inet snr_silent\n"));
    });
    const auto r =
        run(*chain_, {QStringLiteral("trace=4,") + chain_->address(QStringLiteral("target"), fam)});
    QCOMPARE(r.exitCode, 0);
    const auto lines = parseLines(r.out);
    const auto hops = ofKind(lines, QStringLiteral("hop"));
    QCOMPARE(hops.size(), 4);
    QCOMPARE(hops[1].num(QStringLiteral("status")), int{EchoEngine::kStatusTimedOut});
    QCOMPARE(hops[1].num(QStringLiteral("events")), 1);
    const int floor = echo::HopReadAhead::kSilentHopFloorMs;
    const int waited = hops[1].num(QStringLiteral("ms"));
    QVERIFY2(waited < floor + 400, qPrintable(QString::number(waited)));
    QCOMPARE(hops[2][QStringLiteral("address")], chain_->address(QStringLiteral("r3"), fam));
    QCOMPARE(hops[3].num(QStringLiteral("status")), int{EchoEngine::kStatusSuccess});
    // From the first request, hop 2's wait is the floor, never less.
    const int total = ofKind(lines, QStringLiteral("trace")).value(0).num(QStringLiteral("ms"));
    QVERIFY2(total >= floor - 5 && total < CoreEchoEngine::kDefaultTimeout,
             qPrintable(QString::number(total)));
  }

  void silentStretchCostsFewWaits_data() { routersLimits_data(); }

  void silentStretchCostsFewWaits() {
    QFETCH(int, family);
    QFETCH(bool, limits);
    const auto fam = Family(family);
    const auto limitsGuard = routerLimits(limits);
    // Nothing answers after the third hop: 252 silent hops, default timeout.
    QVERIFY(chain_->sysctl(QStringLiteral("target"),
                           QStringLiteral("net.ipv4.icmp_echo_ignore_all"), QStringLiteral("1")));
    QVERIFY(chain_->sysctl(QStringLiteral("target"),
                           QStringLiteral("net.ipv6.icmp.echo_ignore_all"), QStringLiteral("1")));
    auto restore = qScopeGuard([this] {
      chain_->sysctl(QStringLiteral("target"), QStringLiteral("net.ipv4.icmp_echo_ignore_all"),
                     QStringLiteral("0"));
      chain_->sysctl(QStringLiteral("target"), QStringLiteral("net.ipv6.icmp.echo_ignore_all"),
                     QStringLiteral("0"));
    });
    const auto r = run(
        *chain_, {QStringLiteral("trace=255,") + chain_->address(QStringLiteral("target"), fam)});
    QCOMPARE(r.exitCode, 0);
    const auto lines = parseLines(r.out);
    const auto hops = ofKind(lines, QStringLiteral("hop"));
    QCOMPARE(hops.size(), 255);
    for (int i = 0; i < 255; ++i) {
      QCOMPARE(hops[i].num(QStringLiteral("events")), 1);
      QCOMPARE(hops[i].num(QStringLiteral("status")),
               i < 3 ? int{EchoEngine::kStatusHopLimitExpired} : int{EchoEngine::kStatusTimedOut});
    }
    const auto total = ofKind(lines, QStringLiteral("trace"));
    QCOMPARE(total.size(), 1);
    const int ms = total[0].num(QStringLiteral("ms"));
    qInfo("255 hops in %d ms, %d requests on the wire", ms, total[0].num(QStringLiteral("onwire")));
    // About one timeout (2 s) and two pauses of silence; 12 s when each
    // stretch of hops read ahead cost a wait of its own.
    QVERIFY2(ms < 8000, qPrintable(QString::number(ms)));
  }
};

QTEST_GUILESS_MAIN(TestEchoNetns)
#include "tst_echo_netns.moc"
