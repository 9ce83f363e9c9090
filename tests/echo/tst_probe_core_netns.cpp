// The probing core in the namespace lab (client - r1 - r2 - r3 - target):
// 500 probes at once towards routers, the target, a target that keeps
// quiet and a rejected route, both families, mixed hop limits and
// timeouts. Each gets exactly one outcome, of the kind the path gives,
// raised at the top event-loop level. Needs root (CI runs as root).

#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <map>
#include <random>

#include "NetnsFixture.h"
#include "echo/NameLookup.h"
#include "echo/ProbeCore.h"

using echo::ProbeCore;
using echo::ProbeId;
using echo::ProbeOutcome;
using Family = NetnsFixture::Family;

namespace {

icmp::IpAddress ip(const QString& text) { return echo::NameLookup::parseNumeric(text)->ip; }

// Runs the top-level event loop until `done` holds, 5 s at most: the
// outcomes must arrive without any loop of the test's own nesting deeper.
void runUntil(const std::function<bool()>& done) {
  QEventLoop loop;
  QTimer check;
  QObject::connect(&check, &QTimer::timeout, &loop, [&] {
    if (done()) loop.quit();
  });
  check.start(5);
  QTimer::singleShot(5000, &loop, &QEventLoop::quit);
  loop.exec();
}

}  // namespace

class TestProbeCoreNetns : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void fiveHundredAcrossTheLab() {
    QString why;
    if (!NetnsFixture::available(&why)) QSKIP(qPrintable(why));
    NetnsFixture fx;
    QString error;
    QVERIFY2(fx.build(3, &error), qPrintable(error));
    // The target keeps quiet over IPv6 only.
    QVERIFY(fx.nft(QStringLiteral("target"),
                   QStringLiteral("table inet snr_quiet {\n"
                                  "  chain in {\n"
                                  "    type filter hook input priority 0; policy accept;\n"
                                  "    icmpv6 type echo-request drop\n"
                                  "  }\n"
                                  "}\n")));
    NetnsFixture::Enter inside(fx, QStringLiteral("client"));
    QVERIFY2(inside.ok(), qPrintable(inside.error()));

    struct Target {
      QString node;  // "r1".."r3", "target", "rejected"
      Family family;
      icmp::IpAddress address;
    };
    std::vector<Target> targets;
    for (Family f : {Family::V4, Family::V6}) {
      for (const char* n : {"r1", "r2", "r3", "target"})
        targets.push_back({QString::fromLatin1(n), f, ip(fx.address(QString::fromLatin1(n), f))});
      targets.push_back({QStringLiteral("rejected"), f, ip(fx.rejectedAddress(f))});
    }

    ProbeCore core;
    std::map<ProbeId, int> count;
    std::map<ProbeId, ProbeOutcome> last;
    int deepestLoop = 0;
    QObject::connect(&core, &ProbeCore::settled, &core, [&](const ProbeOutcome& o) {
      ++count[o.id];
      last[o.id] = o;
      deepestLoop = std::max(deepestLoop, QThread::currentThread()->loopLevel());
    });
    std::mt19937 rng(2100);
    std::map<ProbeId, size_t> asked;
    for (int i = 0; i < 500; ++i) {
      echo::ProbeRequest r;
      const size_t which = rng() % targets.size();
      r.target = targets[which].address;
      r.hopLimit = 1 + int(rng() % 6);
      r.size = 16 + int(rng() % 48);
      r.timeoutMs = 300 + int(rng() % 900);
      asked[core.submit(r)] = which;
    }
    QCOMPARE(asked.size(), size_t(500));
    runUntil([&] { return count.size() == 500; });

    QCOMPARE(count.size(), size_t(500));
    for (const auto& [id, n] : count) QCOMPARE(n, 1);
    QCOMPARE(deepestLoop, 1);
    QCOMPARE(core.inFlight(), size_t(0));

    std::map<int, int> kinds;
    for (const auto& [id, o] : last) {
      const Target& t = targets[asked[id]];
      const int h = o.request.hopLimit;
      const QString at = QStringLiteral("%1 %2 at hop %3: kind %4")
                             .arg(t.node)
                             .arg(t.family == Family::V4 ? 4 : 6)
                             .arg(h)
                             .arg(int(o.kind));
      ++kinds[int(o.kind)];
      // The node that answers a probe whose hop limit runs out on the way.
      const int depth = t.node == QLatin1String("target")     ? 4
                        : t.node == QLatin1String("rejected") ? 2
                                                              : t.node.mid(1).toInt();
      if (h < depth) {
        QVERIFY2(o.kind == ProbeOutcome::Kind::HopReply, qPrintable(at));
        QVERIFY2(o.from == ip(fx.address(QStringLiteral("r%1").arg(h), t.family)), qPrintable(at));
      } else if (t.node == QLatin1String("rejected")) {
        // r2 rejects the route; IPv4 routers allow their errors in bursts.
        QVERIFY2(o.kind == ProbeOutcome::Kind::Unreachable || o.kind == ProbeOutcome::Kind::Lost,
                 qPrintable(at));
        if (o.kind == ProbeOutcome::Kind::Unreachable) {
          QVERIFY2(o.targetUnreachable, qPrintable(at));
          QVERIFY2(o.from == ip(fx.address(QStringLiteral("r2"), t.family)), qPrintable(at));
        }
      } else if (t.node == QLatin1String("target") && t.family == Family::V6) {
        QVERIFY2(o.kind == ProbeOutcome::Kind::Lost, qPrintable(at));
      } else {
        QVERIFY2(o.kind == ProbeOutcome::Kind::Reply, qPrintable(at));
        QVERIFY2(o.from == t.address, qPrintable(at));
      }
      if (o.kind != ProbeOutcome::Kind::Lost)
        QVERIFY2(o.rttNs >= 0 && o.rttNs < qint64{o.request.timeoutMs} * 1000000, qPrintable(at));
    }
    qInfo("replies %d, node answers %d, unreachable %d, lost %d",
          kinds[int(ProbeOutcome::Kind::Reply)], kinds[int(ProbeOutcome::Kind::HopReply)],
          kinds[int(ProbeOutcome::Kind::Unreachable)], kinds[int(ProbeOutcome::Kind::Lost)]);
  }

  // TCP probes across the lab: each router on the way answers its hop
  // limit (from the socket's error queue), the target answers "closed" on
  // a port nobody listens on, a port its firewall drops is lost, and a
  // SYN the kernel had to send again is a loss, not a slow answer.
  void tcpAcrossTheLab() {
    QString why;
    if (!NetnsFixture::available(&why)) QSKIP(qPrintable(why));
    NetnsFixture fx;
    QString error;
    QVERIFY2(fx.build(3, &error), qPrintable(error));
    // Port 10 dropped; every other SYN to port 11 dropped.
    QVERIFY(fx.nft(QStringLiteral("target"),
                   QStringLiteral("table inet snr_tcp {\n"
                                  "  chain in {\n"
                                  "    type filter hook input priority 0; policy accept;\n"
                                  "    tcp dport 10 drop\n"
                                  "    tcp dport 11 tcp flags syn numgen inc mod 2 == 0 drop\n"
                                  "  }\n"
                                  "}\n")));
    NetnsFixture::Enter inside(fx, QStringLiteral("client"));
    QVERIFY2(inside.ok(), qPrintable(inside.error()));

    ProbeCore core;
    std::map<ProbeId, ProbeOutcome> last;
    QObject::connect(&core, &ProbeCore::settled, &core,
                     [&](const ProbeOutcome& o) { last[o.id] = o; });
    struct Asked {
      Family family;
      int hop;
      quint16 port;
    };
    std::map<ProbeId, Asked> asked;
    const auto submit = [&](Family f, int hop, quint16 port) {
      echo::ProbeRequest r;
      r.transport = echo::TransportKind::Tcp;
      r.target = ip(fx.address(QStringLiteral("target"), f));
      r.hopLimit = hop;
      r.port = port;
      r.timeoutMs = 1500;
      asked[core.submit(r)] = {f, hop, port};
    };
    for (Family f : {Family::V4, Family::V6}) {
      for (int hop = 1; hop <= 4; ++hop) submit(f, hop, 9);
      submit(f, 64, 10);
    }
    for (int i = 0; i < 20; ++i) submit(Family::V4, 64, 11);

    runUntil([&] { return last.size() == asked.size(); });
    QCOMPARE(last.size(), asked.size());

    int lostOf11 = 0, closedOf11 = 0;
    for (const auto& [id, o] : last) {
      const Asked& a = asked[id];
      const QString at = QStringLiteral("IPv%1 hop %2 port %3: kind %4")
                             .arg(a.family == Family::V4 ? 4 : 6)
                             .arg(a.hop)
                             .arg(a.port)
                             .arg(int(o.kind));
      if (a.port == 11) {
        lostOf11 += o.kind == ProbeOutcome::Kind::Lost;
        closedOf11 += o.portState == echo::TransportAnswer::PortState::Closed;
        continue;
      }
      if (a.port == 10) {
        QVERIFY2(o.kind == ProbeOutcome::Kind::Lost, qPrintable(at));
      } else if (a.hop < 4) {
        QVERIFY2(o.kind == ProbeOutcome::Kind::HopReply, qPrintable(at));
        QVERIFY2(o.from == ip(fx.address(QStringLiteral("r%1").arg(a.hop), a.family)),
                 qPrintable(at));
        QVERIFY2(o.rttNs >= 0 && o.rttNs < 1500000000, qPrintable(at));
      } else {
        QVERIFY2(o.kind == ProbeOutcome::Kind::Reply, qPrintable(at));
        QVERIFY2(o.portState == echo::TransportAnswer::PortState::Closed, qPrintable(at));
        QVERIFY2(o.from == ip(fx.address(QStringLiteral("target"), a.family)), qPrintable(at));
      }
    }
    // Half the first SYNs dropped: half the probes lost, none slow.
    QCOMPARE(lostOf11, 10);
    QCOMPARE(closedOf11, 10);
  }
};

QTEST_GUILESS_MAIN(TestProbeCoreNetns)
#include "tst_probe_core_netns.moc"
