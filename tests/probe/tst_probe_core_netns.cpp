// The probing core in the namespace lab (client - r1 - r2 - r3 - target),
// in the row's kind of ICMP socket (raw, or datagram as an unprivileged
// user has): 500 probes at once towards routers, the target, a target
// that keeps quiet and a rejected route, both families, mixed hop limits
// and timeouts; every hop of a path probed back to back, cycle after
// cycle, with and without the kernel's ICMP rate limits; and answers a
// responder in the target crafts (an RFC 4884 time-exceeded with MPLS
// labels, a reply followed by an error about the same request). Each
// probe gets exactly one outcome, of the kind the path gives, raised at
// the top event-loop level, and goes on the wire exactly once (counted at
// r1). Needs root (CI runs as root).

#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QEventLoop>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <thread>

#include "NetnsFixture.h"
#include "names/NameLookup.h"
#include "probe/ProbeCore.h"
#include "probe/icmp/IcmpTransport.h"

using probe::ProbeCore;
using probe::ProbeId;
using probe::ProbeOutcome;
using Family = NetnsFixture::Family;

namespace {

net::IpAddress ip(const QString& text) { return names::NameLookup::parseNumeric(text)->ip; }

// Runs the top-level event loop until `done` holds, `limitMs` at most: the
// outcomes must arrive without any loop of the test's own nesting deeper.
void runUntil(const std::function<bool()>& done, int limitMs = 5000) {
  QEventLoop loop;
  QTimer check;
  QObject::connect(&check, &QTimer::timeout, &loop, [&] {
    if (done()) loop.quit();
  });
  check.start(5);
  QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
  loop.exec();
}

// The lab in the row's socket kind, and a core whose ICMP transport opens
// only that kind.
bool buildLab(NetnsFixture& fx, QString* error) {
  return fx.build(3, error) && fx.useLabSockets(error);
}
void useLabTransport(ProbeCore& core, const NetnsFixture& fx) {
  core.setTransport(probe::TransportKind::Icmp,
                    std::make_unique<probe::IcmpTransport>(fx.socketPreference()));
}

// A core in the row's socket kind that keeps each probe's outcome.
struct RecordingCore {
  explicit RecordingCore(const NetnsFixture& fx) {
    useLabTransport(core, fx);
    QObject::connect(&core, &ProbeCore::settled, &core,
                     [this](const ProbeOutcome& o) { outcomes[o.id] = o; });
  }
  ProbeCore core;
  std::map<ProbeId, ProbeOutcome> outcomes;
};

// Counts the echo requests arriving at a node (before anything else sees
// them), so that a test knows how many of its probes really left.
const char* const kCountRequests =
    "table inet snr_count {\n"
    "  chain pre {\n"
    "    type filter hook prerouting priority -300; policy accept;\n"
    "    icmp type echo-request counter\n"
    "    icmpv6 type echo-request counter\n"
    "  }\n"
    "}\n";
// The lab, with r1 counting what arrives from the client.
bool buildCountingLab(NetnsFixture& fx, QString* error) {
  if (!buildLab(fx, error)) return false;
  if (fx.nft(QStringLiteral("r1"), QString::fromLatin1(kCountRequests))) return true;
  *error = QStringLiteral("cannot count in r1");
  return false;
}

qint64 requestsAt(const NetnsFixture& fx, const QString& node) {
  QString out;
  if (fx.exec(node,
              {QStringLiteral("nft"), QStringLiteral("list"), QStringLiteral("table"),
               QStringLiteral("inet"), QStringLiteral("snr_count")},
              &out) != 0)
    return -1;
  static const QRegularExpression counter(QStringLiteral("counter packets (\\d+)"));
  qint64 sum = 0;
  for (auto it = counter.globalMatch(out); it.hasNext();) sum += it.next().captured(1).toLongLong();
  return sum;
}

void putBe16(uint8_t* p, quint16 v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}

// Answers the echo requests that reach the target (whose own kernel is
// told to keep quiet) with packets made here, from a thread of its own
// inside the target's namespace: raw sockets, both families.
class Responder {
 public:
  enum class Mode {
    Extended,       // a time-exceeded with an RFC 4884 MPLS extension
    ReplyThenError  // the proper reply, then a time-exceeded quoting the request
  };
  static constexpr quint32 kLabel = 16005;

  Responder(const NetnsFixture& fx, Mode mode) : fx_(fx), mode_(mode) {
    for (const char* key : {"net.ipv4.icmp_echo_ignore_all", "net.ipv6.icmp.echo_ignore_all"})
      fx_.sysctl(QStringLiteral("target"), QString::fromLatin1(key), QStringLiteral("1"));
    client6_ = ip(fx.address(QStringLiteral("client"), Family::V6));
    target6_ = ip(fx.address(QStringLiteral("target"), Family::V6));
    thread_ = std::thread([this] { run(); });
    while (!ready_) std::this_thread::yield();
  }
  ~Responder() {
    stop_ = true;
    thread_.join();
    for (const char* key : {"net.ipv4.icmp_echo_ignore_all", "net.ipv6.icmp.echo_ignore_all"})
      fx_.sysctl(QStringLiteral("target"), QString::fromLatin1(key), QStringLiteral("0"));
  }
  bool ok() const { return ok_; }
  int answered() const { return answered_; }

 private:
  void run() {
    NetnsFixture::Enter inside(fx_, QStringLiteral("target"));
    const int v4 = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    const int v6 = socket(AF_INET6, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMPV6);
    ok_ = inside.ok() && v4 >= 0 && v6 >= 0;
    if (v6 >= 0) {
      icmp6_filter filter;
      ICMP6_FILTER_SETBLOCKALL(&filter);
      ICMP6_FILTER_SETPASS(ICMP6_ECHO_REQUEST, &filter);
      setsockopt(v6, IPPROTO_ICMPV6, ICMP6_FILTER, &filter, sizeof filter);
    }
    ready_ = true;
    uint8_t buf[2048];
    while (ok_ && !stop_) {
      pollfd fds[2] = {{v4, POLLIN, 0}, {v6, POLLIN, 0}};
      if (::poll(fds, 2, 20) <= 0) continue;
      if (fds[0].revents & POLLIN) {
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n =
            recvfrom(v4, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n >= 28) {
          const size_t ihl = size_t(buf[0] & 0x0f) * 4;
          if (size_t(n) >= ihl + 8 && buf[ihl] == 8) answerV4(v4, from, buf, size_t(n), ihl);
        }
      }
      if (fds[1].revents & POLLIN) {
        sockaddr_in6 from{};
        socklen_t len = sizeof from;
        const ssize_t n =
            recvfrom(v6, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n >= 8 && buf[0] == 128) answerV6(v6, from, buf, size_t(n));
      }
    }
    if (v4 >= 0) close(v4);
    if (v6 >= 0) close(v6);
  }

  // The RFC 4884 extension: version 2, its checksum, one MPLS object.
  static std::vector<uint8_t> extension() {
    std::vector<uint8_t> e = {0x20, 0, 0, 0, 0, 8, 1, 1, 0, 0, 0, 0};
    const quint32 entry = (kLabel << 12) | (1u << 8) | 1u;  // bottom of stack, TTL 1
    for (int i = 0; i < 4; ++i) e[8 + i] = uint8_t(entry >> (24 - 8 * i));
    putBe16(e.data() + 2, icmp::internetChecksum(e));
    return e;
  }
  // The original datagram, cut or padded to the 128 bytes RFC 4884 asks for.
  static std::vector<uint8_t> original(const uint8_t* p, size_t n) {
    std::vector<uint8_t> o(p, p + std::min<size_t>(n, 128));
    o.resize(128, 0);
    return o;
  }

  void answerV4(int fd, const sockaddr_in& to, const uint8_t* packet, size_t n, size_t ihl) {
    std::vector<uint8_t> msg;
    if (mode_ == Mode::ReplyThenError) {
      msg.assign(packet + ihl, packet + n);
      msg[0] = 0;
      putBe16(msg.data() + 2, 0);
      putBe16(msg.data() + 2, icmp::internetChecksum(msg));
      sendto(fd, msg.data(), msg.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
      msg = {11, 0, 0, 0, 0, 0, 0, 0};
      msg.insert(msg.end(), packet, packet + n);
    } else {
      msg = {11, 0, 0, 0, 0, 128 / 4, 0, 0};
      const auto o = original(packet, n);
      msg.insert(msg.end(), o.begin(), o.end());
      const auto e = extension();
      msg.insert(msg.end(), e.begin(), e.end());
    }
    putBe16(msg.data() + 2, icmp::internetChecksum(msg));
    sendto(fd, msg.data(), msg.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    ++answered_;
  }

  void answerV6(int fd, const sockaddr_in6& to, const uint8_t* icmpPart, size_t n) {
    // The raw socket hands over no IPv6 header: the quote gets one made
    // from what the lab's addresses are.
    std::vector<uint8_t> datagram(40, 0);
    datagram[0] = 0x60;
    putBe16(datagram.data() + 4, quint16(n));
    datagram[6] = 58;
    datagram[7] = 61;
    std::memcpy(datagram.data() + 8, client6_.bytes.data(), 16);
    std::memcpy(datagram.data() + 24, target6_.bytes.data(), 16);
    datagram.insert(datagram.end(), icmpPart, icmpPart + n);
    std::vector<uint8_t> msg;
    if (mode_ == Mode::ReplyThenError) {
      msg.assign(icmpPart, icmpPart + n);
      msg[0] = 129;
      putBe16(msg.data() + 2, 0);  // the kernel fills ICMPv6 checksums
      sendto(fd, msg.data(), msg.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
      msg = {3, 0, 0, 0, 0, 0, 0, 0};
      msg.insert(msg.end(), datagram.begin(), datagram.end());
    } else {
      msg = {3, 0, 0, 0, 128 / 8, 0, 0, 0};
      const auto o = original(datagram.data(), datagram.size());
      msg.insert(msg.end(), o.begin(), o.end());
      const auto e = extension();
      msg.insert(msg.end(), e.begin(), e.end());
    }
    sendto(fd, msg.data(), msg.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    ++answered_;
  }

  const NetnsFixture& fx_;
  Mode mode_;
  net::IpAddress client6_, target6_;
  std::thread thread_;
  std::atomic<bool> ready_{false}, stop_{false}, ok_{false};
  std::atomic<int> answered_{0};
};

}  // namespace

class TestProbeCoreNetns : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void fiveHundredAcrossTheLab() {
    QString why;
    if (!NetnsFixture::available(&why)) QSKIP(qPrintable(why));
    NetnsFixture fx;
    QString error;
    QVERIFY2(buildCountingLab(fx, &error), qPrintable(error));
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
      net::IpAddress address;
    };
    std::vector<Target> targets;
    for (Family f : {Family::V4, Family::V6}) {
      for (const char* n : {"r1", "r2", "r3", "target"})
        targets.push_back({QString::fromLatin1(n), f, ip(fx.address(QString::fromLatin1(n), f))});
      targets.push_back({QStringLiteral("rejected"), f, ip(fx.rejectedAddress(f))});
    }

    ProbeCore core;
    useLabTransport(core, fx);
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
      probe::ProbeRequest r;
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
    qint64 left = 0;
    for (const auto& [id, o] : last) {
      left += o.sendError == 0;
      // An error about another probe never fails a send.
      QVERIFY2(o.sendError == 0 || o.request.target == ip(fx.rejectedAddress(Family::V4)) ||
                   o.request.target == ip(fx.rejectedAddress(Family::V6)),
               qPrintable(QStringLiteral("send failed: %1").arg(o.reason)));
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
    // Each probe that left was seen once at r1, and no other.
    QCOMPARE(requestsAt(fx, QStringLiteral("r1")), left);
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
    QVERIFY2(buildLab(fx, &error), qPrintable(error));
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
      probe::ProbeRequest r;
      r.transport = probe::TransportKind::Tcp;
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
        closedOf11 += o.portState == probe::PortState::Closed;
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
        QVERIFY2(o.portState == probe::PortState::Closed, qPrintable(at));
        QVERIFY2(o.from == ip(fx.address(QStringLiteral("target"), a.family)), qPrintable(at));
      }
    }
    // Half the first SYNs dropped: half the probes lost, none slow.
    QCOMPARE(lostOf11, 10);
    QCOMPARE(closedOf11, 10);
  }

  // A route watch's cycles: hop limits 1 to 5 sent back to back, cycle
  // after cycle. The routers' time-exceeded for the first probes arrive
  // while the later ones are sent; on a datagram socket each leaves an
  // error pending that must not fail the next send. Every hop answers
  // every cycle (routers at the kernel's rate limits may keep their own
  // answers back, never the target's), and every probe leaves once.
  void everyHopEveryCycle_data() {
    QTest::addColumn<int>("family");
    QTest::addColumn<bool>("rateLimits");
    QTest::newRow("IPv4") << int(Family::V4) << false;
    QTest::newRow("IPv6") << int(Family::V6) << false;
    QTest::newRow("IPv4, routers at the kernel's rate limits") << int(Family::V4) << true;
    QTest::newRow("IPv6, routers at the kernel's rate limits") << int(Family::V6) << true;
  }
  void everyHopEveryCycle() {
    QFETCH(int, family);
    QFETCH(bool, rateLimits);
    QString why;
    if (!NetnsFixture::available(&why)) QSKIP(qPrintable(why));
    NetnsFixture fx;
    QString error;
    QVERIFY2(buildCountingLab(fx, &error), qPrintable(error));
    for (const char* r : {"r1", "r2", "r3"})
      QVERIFY(fx.setIcmpRateLimits(QString::fromLatin1(r), rateLimits));
    const Family f = Family(family);
    NetnsFixture::Enter inside(fx, QStringLiteral("client"));
    QVERIFY2(inside.ok(), qPrintable(inside.error()));

    RecordingCore lab(fx);
    ProbeCore& core = lab.core;
    const auto& outcomes = lab.outcomes;
    const net::IpAddress target = ip(fx.address(QStringLiteral("target"), f));
    constexpr int kCycles = 30;
    constexpr int kHops = 5;
    int cycle = 0;
    QTimer cycles;
    QObject::connect(&cycles, &QTimer::timeout, &core, [&] {
      for (int hop = 1; hop <= kHops; ++hop) {
        probe::ProbeRequest r;
        r.target = target;
        r.hopLimit = hop;
        r.timeoutMs = 1000;
        core.submit(r);
      }
      if (++cycle == kCycles) cycles.stop();
    });
    cycles.start(100);
    runUntil([&] { return outcomes.size() == size_t(kCycles * kHops); }, 10000);
    QCOMPARE(outcomes.size(), size_t(kCycles * kHops));

    std::map<int, int> answeredAt;
    for (const auto& [id, o] : outcomes) {
      const int hop = o.request.hopLimit;
      const QString at =
          QStringLiteral("hop %1: kind %2 %3").arg(hop).arg(int(o.kind)).arg(o.reason);
      QVERIFY2(o.sendError == 0, qPrintable(at));
      if (o.kind == ProbeOutcome::Kind::Lost) {
        QVERIFY2(rateLimits && hop < 4, qPrintable(at));
        continue;
      }
      ++answeredAt[hop];
      if (hop < 4) {
        QVERIFY2(o.kind == ProbeOutcome::Kind::HopReply, qPrintable(at));
        QVERIFY2(o.from == ip(fx.address(QStringLiteral("r%1").arg(hop), f)), qPrintable(at));
      } else {
        QVERIFY2(o.kind == ProbeOutcome::Kind::Reply, qPrintable(at));
        QVERIFY2(o.from == target, qPrintable(at));
      }
    }
    // The target answers every cycle, at hop 4 and beyond.
    QCOMPARE(answeredAt[4], kCycles);
    QCOMPARE(answeredAt[5], kCycles);
    if (!rateLimits)
      for (int hop = 1; hop < 4; ++hop) QCOMPARE(answeredAt[hop], kCycles);
    QCOMPARE(requestsAt(fx, QStringLiteral("r1")), qint64(kCycles * kHops));
    qInfo("answers by hop: %d %d %d %d %d", answeredAt[1], answeredAt[2], answeredAt[3],
          answeredAt[4], answeredAt[5]);
  }

  // Answers crafted in the target. An RFC 4884 time-exceeded (the original
  // datagram padded or cut to 128 bytes, a length field, an MPLS label
  // stack after it) is the hop's answer whatever the probe's size, with
  // its labels. A reply and an error about the same request, both waiting
  // when the core reads: the reply came first and settles the probe.
  void craftedAnswers_data() {
    QTest::addColumn<int>("family");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("size");
    for (const Family f : {Family::V4, Family::V6}) {
      const char* name = f == Family::V4 ? "IPv4" : "IPv6";
      for (const int size : {32, 200})
        QTest::addRow("%s, RFC 4884 time-exceeded, %d data bytes", name, size)
            << int(f) << int(Responder::Mode::Extended) << size;
      QTest::addRow("%s, a reply then an error about it", name)
          << int(f) << int(Responder::Mode::ReplyThenError) << 56;
    }
  }
  void craftedAnswers() {
    QFETCH(int, family);
    QFETCH(int, mode);
    QFETCH(int, size);
    QString why;
    if (!NetnsFixture::available(&why)) QSKIP(qPrintable(why));
    NetnsFixture fx;
    QString error;
    QVERIFY2(buildCountingLab(fx, &error), qPrintable(error));
    Responder responder(fx, Responder::Mode(mode));
    QVERIFY(responder.ok());
    const Family f = Family(family);
    NetnsFixture::Enter inside(fx, QStringLiteral("client"));
    QVERIFY2(inside.ok(), qPrintable(inside.error()));

    RecordingCore lab(fx);
    ProbeCore& core = lab.core;
    const auto& outcomes = lab.outcomes;
    const net::IpAddress target = ip(fx.address(QStringLiteral("target"), f));
    constexpr int kProbes = 10;
    // Sent together, then read only once every answer is waiting.
    for (int i = 0; i < kProbes; ++i) {
      probe::ProbeRequest r;
      r.target = target;
      r.size = size;
      r.timeoutMs = 2000;
      core.submit(r);
    }
    for (int i = 0; i < 100 && responder.answered() < kProbes; ++i) QThread::msleep(10);
    QThread::msleep(100);
    runUntil([&] { return outcomes.size() == size_t(kProbes); });
    QCOMPARE(outcomes.size(), size_t(kProbes));
    for (const auto& [id, o] : outcomes) {
      const QString at = QStringLiteral("kind %1 %2").arg(int(o.kind)).arg(o.reason);
      QVERIFY2(o.sendError == 0, qPrintable(at));
      QVERIFY2(o.from == target, qPrintable(at));
      if (Responder::Mode(mode) == Responder::Mode::ReplyThenError) {
        QVERIFY2(o.kind == ProbeOutcome::Kind::Reply, qPrintable(at));
      } else {
        QVERIFY2(o.kind == ProbeOutcome::Kind::HopReply, qPrintable(at));
        QCOMPARE(int(o.mpls.count), 1);
        QCOMPARE(o.mpls.entries[0].label, Responder::kLabel);
        QVERIFY(o.mpls.entries[0].bottom);
        QCOMPARE(int(o.mpls.entries[0].ttl), 1);
      }
    }
    QCOMPARE(requestsAt(fx, QStringLiteral("r1")), qint64(kProbes));
  }
};

QTEST_GUILESS_MAIN(TestProbeCoreNetns)
#include "tst_probe_core_netns.moc"
