// TCP probes without any privilege, in network namespaces that the test
// builds and removes (client - r1 - r2 - target). The client namespace
// lets nobody open an ICMP socket (net.ipv4.ping_group_range closed), the
// program runs as nobody with no capabilities, the target ignores echo
// requests and listens on one TCP port. Ping, trace and route watch in
// report mode, and the window's ping, must still work over TCP, with the
// outcomes the target's firewall gives. Needs root (CI runs as root).

#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "NetnsFixture.h"
#include "ReportOutput.h"

namespace {

using Family = NetnsFixture::Family;

constexpr quint16 kOpen = 8080;     // the target's listener
constexpr quint16 kClosed = 8081;   // nothing listens
constexpr quint16 kDropped = 8082;  // the target's firewall drops it
constexpr quint16 kSmall = 8083;    // a small server on the longer path

// Listens on a port in the target's namespace, both families. By default
// it closes each connection it accepts at once, so that its queue never
// fills however many probes arrive; given a short backlog and a time per
// connection, it is an ordinary small server instead (one connection at a
// time, the rest wait in its queue).
class Listener {
 public:
  Listener(const NetnsFixture& lab, quint16 port, int backlog = 128,
           std::chrono::milliseconds perConnection = {}) {
    NetnsFixture::Enter inside(lab, QStringLiteral("target"));
    if (!inside.ok()) {
      error_ = inside.error();
      return;
    }
    fd_ = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int off = 0, on = 1;
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(port);
    a.sin6_addr = in6addr_any;
    if (fd_ < 0 || ::setsockopt(fd_, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off) != 0 ||
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::bind(fd_, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(fd_, backlog) != 0) {
      error_ = QString::fromLocal8Bit(std::strerror(errno));
      return;
    }
    accepting_ = std::thread([fd = fd_, perConnection] {
      for (;;) {
        const int c = ::accept(fd, nullptr, nullptr);
        if (c >= 0) {
          if (perConnection.count() > 0) std::this_thread::sleep_for(perConnection);
          ::close(c);
        } else if (errno != EINTR && errno != ECONNABORTED) {
          return;  // shut down
        }
      }
    });
  }
  ~Listener() {
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);  // ends the blocked accept()
    if (accepting_.joinable()) accepting_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  bool ok() const { return error_.isEmpty() && accepting_.joinable(); }
  QString error() const { return error_; }

 private:
  int fd_ = -1;
  std::thread accepting_;
  QString error_;
};

// The target's firewall: one rule on its input, for one row.
QString targetRule(const QString& rule) {
  return QStringLiteral(
             "table inet snr_tcp {\n"
             "  chain in {\n"
             "    type filter hook input priority 0; policy accept;\n"
             "    %1\n"
             "  }\n"
             "}\n")
      .arg(rule);
}

QList<int> numbers(int from, int to, int step = 1) {
  QList<int> list;
  for (int i = from; i <= to; i += step) list << i;
  return list;
}

}  // namespace

class TestTcpNetns : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<NetnsFixture> lab_;
  std::unique_ptr<Listener> listener_;
  std::unique_ptr<QTemporaryDir> config_;
  // The four-hop path (client - r1 - r2 - r3 - target) and its small
  // server, built by the first test that needs them.
  std::unique_ptr<NetnsFixture> longLab_;
  std::unique_ptr<Listener> smallServer_;

  bool longLabReady_ = false;

  void buildLongLab() {
    if (longLab_) return;
    longLab_ = std::make_unique<NetnsFixture>();
    QString error;
    QVERIFY2(longLab_->build(3, &error), qPrintable(error));
    QVERIFY(longLab_->sysctl(QStringLiteral("client"), QStringLiteral("net.ipv4.ping_group_range"),
                             QStringLiteral("1 0")));
    smallServer_ = std::make_unique<Listener>(*longLab_, kSmall, 5, std::chrono::milliseconds(20));
    QVERIFY2(smallServer_->ok(), qPrintable(smallServer_->error()));
    longLabReady_ = true;
  }

  // Connection attempts (SYNs without ACK) that reached the long path's
  // target since the last call, as its own firewall counts them.
  int attemptsAtTheTarget() {
    const QString target = QStringLiteral("target");
    QString listing;
    longLab_->exec(target,
                   {QStringLiteral("nft"), QStringLiteral("list"), QStringLiteral("table"),
                    QStringLiteral("inet"), QStringLiteral("snr_count")},
                   &listing);
    const auto m = QRegularExpression(QStringLiteral("counter packets (\\d+)")).match(listing);
    longLab_->nft(target, QStringLiteral("delete table inet snr_count\n"));
    const bool counting = longLab_->nft(
        target,
        targetRule(
            QStringLiteral("tcp dport %1 tcp flags & (syn | ack) == syn counter").arg(kSmall))
            .replace(QStringLiteral("snr_tcp"), QStringLiteral("snr_count")));
    return counting && m.hasMatch() ? m.captured(1).toInt() : (counting ? 0 : -1);
  }

  QString addr(const char* node, Family family = Family::V4) const {
    return lab_->address(QString::fromLatin1(node), family);
  }
  // The host text with its port, and the target as the texts show it.
  QString hostText(Family family, quint16 port) const {
    return family == Family::V4
               ? QStringLiteral("target.sonarello.test:%1").arg(port)
               : QStringLiteral("[%1]:%2").arg(addr("target", Family::V6)).arg(port);
  }
  QString shownTarget(Family family) const {
    return family == Family::V4 ? QStringLiteral("target.sonarello.test [%1]").arg(addr("target"))
                                : addr("target", Family::V6);
  }

  // The program in report mode, as nobody, in the client namespace.
  NetnsFixture::Result run(const QStringList& programArgs) { return runIn(*lab_, programArgs); }
  NetnsFixture::Result runIn(const NetnsFixture& lab, const QStringList& programArgs) {
    return lab.runInside(
        QStringLiteral("client"), QStringLiteral(RUN_IN_NETNS_PATH),
        QStringList{QStringLiteral("--as-nobody"), QStringLiteral("--config"), config_->path(),
                    QStringLiteral("--"), QStringLiteral(SONARELLO_PATH)} +
            programArgs,
        false, 60000);
  }

 private Q_SLOTS:
  void initTestCase() {
    QString why;
    if (!NetnsFixture::available(&why)) QSKIP(qPrintable(why));
    lab_ = std::make_unique<NetnsFixture>();
    QString error;
    QVERIFY2(lab_->build(2, &error), qPrintable(error));
    QVERIFY(lab_->setClientHosts({addr("target") + QStringLiteral(" target.sonarello.test")}));
    // No ICMP socket for anyone in the client namespace (a new namespace
    // starts so, but the test must not rest on that).
    QVERIFY(lab_->sysctl(QStringLiteral("client"), QStringLiteral("net.ipv4.ping_group_range"),
                         QStringLiteral("1 0")));
    QString range;
    lab_->exec(QStringLiteral("client"),
               {QStringLiteral("cat"), QStringLiteral("/proc/sys/net/ipv4/ping_group_range")},
               &range);
    QCOMPARE(range.simplified(), QStringLiteral("1 0"));
    QVERIFY(lab_->ignoreEchoRequests(QStringLiteral("target"), true));
    listener_ = std::make_unique<Listener>(*lab_, kOpen);
    QVERIFY2(listener_->ok(), qPrintable(listener_->error()));
    // A settings folder nobody may read and write.
    config_ = std::make_unique<QTemporaryDir>();
    const passwd* nobody = ::getpwnam("nobody");
    QVERIFY(nobody);
    QCOMPARE(
        ::chown(QFile::encodeName(config_->path()).constData(), nobody->pw_uid, nobody->pw_gid), 0);
  }

  void cleanupTestCase() {
    smallServer_.reset();
    longLab_.reset();
    listener_.reset();
    lab_.reset();
  }

  // The runs below are those of nobody, without any capability.
  void runsUnprivileged() {
    const auto r =
        lab_->runInside(QStringLiteral("client"), QStringLiteral(RUN_IN_NETNS_PATH),
                        {QStringLiteral("--as-nobody"), QStringLiteral("--"),
                         QStringLiteral("/bin/cat"), QStringLiteral("/proc/self/status")},
                        false);
    QCOMPARE(r.exitCode, 0);
    const passwd* nobody = ::getpwnam("nobody");
    QVERIFY(nobody);
    QStringList seen;
    for (const QString& line : r.out.split(QLatin1Char('\n'))) {
      const QString key = line.section(QLatin1Char(':'), 0, 0);
      // The bounding set only limits what could be gained later.
      if ((key.startsWith(QLatin1String("Cap")) && key != QLatin1String("CapBnd")) ||
          key == QLatin1String("Uid") || key == QLatin1String("Groups"))
        seen << line.simplified();
    }
    const QString uid = QString::number(nobody->pw_uid);
    QCOMPARE(seen,
             (QStringList{QStringLiteral("Uid: %1 %1 %1 %1").arg(uid), QStringLiteral("Groups:"),
                          QStringLiteral("CapInh: 0000000000000000"),
                          QStringLiteral("CapPrm: 0000000000000000"),
                          QStringLiteral("CapEff: 0000000000000000"),
                          QStringLiteral("CapAmb: 0000000000000000")}));
  }

  // The user may not send ICMP: each kind of run without a port says so.
  void icmpIsRefused_data() {
    QTest::addColumn<QStringList>("args");
    QTest::newRow("ping") << QStringList{"--report", "ping", "target.sonarello.test", "-c", "1"};
    QTest::newRow("trace") << QStringList{"--report", "trace", "target.sonarello.test"};
    QTest::newRow("watch") << QStringList{"--report", "watch", "target.sonarello.test", "-c", "1"};
  }
  void icmpIsRefused() {
    QFETCH(QStringList, args);
    const auto r = run(args);
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(QRegularExpression(QStringLiteral("^sonarello: Cannot send ICMP echo requests: "
                                               ".*ping_group_range"))
                 .match(r.err)
                 .hasMatch(),
             qPrintable(r.err));
  }

  void ping_data() {
    QTest::addColumn<int>("family");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("rule");  // the target's firewall for the row
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("timeout");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("state");  // of the answered probes
    QTest::addColumn<QList<int>>("lost");
    QTest::addColumn<int>("exitCode");

    const int v4 = int(Family::V4), v6 = int(Family::V6);
    for (const char* format : {"json", "text"}) {
      QTest::addRow("open, %s", format)
          << v4 << int(kOpen) << "" << 5 << 1000 << format << "open" << QList<int>{} << 0;
      QTest::addRow("open, IPv6, %s", format)
          << v6 << int(kOpen) << "" << 5 << 1000 << format << "open" << QList<int>{} << 0;
      QTest::addRow("closed, %s", format)
          << v4 << int(kClosed) << "" << 5 << 1000 << format << "closed" << QList<int>{} << 0;
      QTest::addRow("firewalled, %s", format)
          << v4 << int(kDropped) << QStringLiteral("tcp dport %1 drop").arg(kDropped) << 3 << 300
          << format << "" << numbers(1, 3) << 1;
    }
    // The kernel would send a dropped SYN again after a second: within the
    // timeout, so an answer to that would be a slow reply of the first.
    // Each lost SYN must stay lost, the odd ones here.
    QTest::newRow("every other SYN dropped, text")
        << v4 << int(kOpen)
        << QStringLiteral("tcp dport %1 tcp flags syn numgen inc mod 2 == 0 drop").arg(kOpen) << 20
        << 1500 << "text"
        << "open" << numbers(1, 19, 2) << 0;
    QTest::newRow("every other SYN dropped, IPv6, json")
        << v6 << int(kOpen)
        << QStringLiteral("tcp dport %1 tcp flags syn numgen inc mod 2 == 0 drop").arg(kOpen) << 20
        << 1500 << "json"
        << "open" << numbers(1, 19, 2) << 0;
  }
  void ping() {
    QFETCH(int, family);
    QFETCH(int, port);
    QFETCH(QString, rule);
    QFETCH(int, count);
    QFETCH(int, timeout);
    QFETCH(QString, format);
    QFETCH(QString, state);
    QFETCH(QList<int>, lost);
    QFETCH(int, exitCode);
    const auto f = Family(family);
    if (!rule.isEmpty()) QVERIFY(lab_->nft(QStringLiteral("target"), targetRule(rule)));
    auto restore = qScopeGuard([&] {
      if (!rule.isEmpty())
        lab_->nft(QStringLiteral("target"), QStringLiteral("delete table inet snr_tcp\n"));
    });

    const auto r = run({QStringLiteral("--report"), QStringLiteral("ping"),
                        hostText(f, quint16(port)), QStringLiteral("-c"), QString::number(count),
                        QStringLiteral("-i"), QStringLiteral("50"), QStringLiteral("-W"),
                        QString::number(timeout), QStringLiteral("--format"), format});
    QVERIFY2(r.exitCode == exitCode, qPrintable(QString::number(r.exitCode) + r.out + r.err));
    QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
    const int received = count - int(lost.size());
    const QString loss = QString::number(100.0 * lost.size() / count, 'f', 2);

    if (format == QLatin1String("json")) {
      const QJsonObject doc = parseReportJson(r.out);
      const QJsonObject settings = doc[QStringLiteral("settings")].toObject();
      QCOMPARE(settings[QStringLiteral("transport")].toString(), QStringLiteral("tcp"));
      QCOMPARE(settings[QStringLiteral("port")].toInt(), port);
      QCOMPARE(doc[QStringLiteral("target")].toObject()[QStringLiteral("address")].toString(),
               addr("target", f));
      const QJsonArray requests = doc[QStringLiteral("requests")].toArray();
      QCOMPARE(requests.size(), count);
      QList<int> lostSeen;
      for (const QJsonValue& v : requests) {
        const QJsonObject q = v.toObject();
        const int sequence = q[QStringLiteral("sequence")].toInt();
        if (q[QStringLiteral("lost")].toBool()) {
          lostSeen << sequence;
          QCOMPARE(q[QStringLiteral("reason")].toString(), QStringLiteral("timeout"));
          QVERIFY(q[QStringLiteral("port_state")].isNull());
        } else {
          QCOMPARE(q[QStringLiteral("port_state")].toString(), state);
          QCOMPARE(q[QStringLiteral("from")].toString(), addr("target", f));
          // Well within the timeout: a veth path, not a SYN sent again.
          const int us = q[QStringLiteral("rtt_us")].toInt(-1);
          QVERIFY2(us >= 0 && us < 500000, qPrintable(QString::number(us)));
        }
      }
      std::sort(lostSeen.begin(), lostSeen.end());
      QCOMPARE(lostSeen, lost);
      const QJsonObject summary = doc[QStringLiteral("summary")].toObject();
      QCOMPARE(summary[QStringLiteral("sent")].toInt(), count);
      QCOMPARE(summary[QStringLiteral("received")].toInt(), received);
      QCOMPARE(summary[QStringLiteral("loss_percent")].toDouble(), loss.toDouble());
      QCOMPARE(doc[QStringLiteral("end")].toString(), QStringLiteral("complete"));
      return;
    }

    const QString target =
        QRegularExpression::escape(shownTarget(f) + QStringLiteral(" on TCP port %1").arg(port));
    QVERIFY2(QRegularExpression(QStringLiteral("^Pinging ") + target + QStringLiteral("\\n\\n"))
                 .match(r.out)
                 .hasMatch(),
             qPrintable(r.out));
    // Answers come in any order with the timeouts (which name no sequence).
    const QRegularExpression answer(QStringLiteral("^ Port %1, tcp_seq= (\\d+), time= \\d+ ms$")
                                        .arg(state.isEmpty() ? QStringLiteral("open") : state),
                                    QRegularExpression::MultilineOption);
    QList<int> answered;
    for (auto it = answer.globalMatch(r.out); it.hasNext();)
      answered << it.next().captured(1).toInt();
    std::sort(answered.begin(), answered.end());
    QList<int> expected = numbers(1, count);
    for (int s : lost) expected.removeOne(s);
    QCOMPARE(answered, expected);
    QCOMPARE(int(r.out.count(QStringLiteral("\n Timeout occured, Packet lost! \n"))), lost.size());
    QCOMPARE(int(r.out.count(QStringLiteral("\n Port "))), received);
    const QString times = received == 0 ? QStringLiteral(
                                              "Minimum:0 ms \\\\ Average:0 ms \\\\ "
                                              "Maximum:0 ms")
                                        : QStringLiteral(
                                              "Minimum:\\d+ ms \\\\ Average:\\d+ ms "
                                              "\\\\ Maximum:\\d+ ms");
    const QRegularExpression summary(QStringLiteral("\\n\\n\\nPing Results for ") + target +
                                     QStringLiteral("\\nPackets Sent    : %1\\nPackets Received: "
                                                    "%2\\nPercentage Lost : %3%\\n\\nTrip "
                                                    "Times\\n  ")
                                         .arg(count)
                                         .arg(received)
                                         .arg(QRegularExpression::escape(loss)) +
                                     times + QStringLiteral("\\n$"));
    QVERIFY2(summary.match(r.out).hasMatch(), qPrintable(r.out));
  }

  // Each hop's probes are TCP probes to the target with that hop's limit:
  // the routers answer them from their own addresses, the target with its
  // port's state.
  void trace_data() {
    QTest::addColumn<int>("family");
    QTest::addColumn<int>("port");
    QTest::newRow("open") << int(Family::V4) << int(kOpen);
    QTest::newRow("open, IPv6") << int(Family::V6) << int(kOpen);
    QTest::newRow("closed") << int(Family::V4) << int(kClosed);
  }
  void trace() {
    QFETCH(int, family);
    QFETCH(int, port);
    const auto f = Family(family);
    const QString host =
        f == Family::V4 ? QStringLiteral("target.sonarello.test") : addr("target", f);
    const auto r = run({QStringLiteral("--report"), QStringLiteral("trace"), host,
                        QStringLiteral("--tcp"), QString::number(port), QStringLiteral("-n"),
                        QStringLiteral("-W"), QStringLiteral("1000")});
    QVERIFY2(r.exitCode == 0, qPrintable(QString::number(r.exitCode) + r.out + r.err));
    QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
    QVERIFY2(!r.out.contains(QStringLiteral("****** ")), qPrintable(r.out));
    QString expected =
        QStringLiteral("^Running Trace on ") + QRegularExpression::escape(shownTarget(f)) +
        QStringLiteral(" on TCP port %1\\n\\nHop        Latency       - Node\\n").arg(port);
    const char* const nodes[] = {"r1", "r2", "target"};
    for (int i = 0; i < 3; ++i)
      expected += QStringLiteral("%1   ( {0,3}\\d{1,4}ms ){3}- %2\\n")
                      .arg(i + 1)
                      .arg(QRegularExpression::escape(addr(nodes[i], f)));
    expected += QStringLiteral("Trace complete\\.\\n$");
    QVERIFY2(QRegularExpression(expected).match(r.out).hasMatch(), qPrintable(r.out));
  }

  void watch_data() {
    QTest::addColumn<int>("family");
    QTest::newRow("IPv4") << int(Family::V4);
    QTest::newRow("IPv6") << int(Family::V6);
  }
  void watch() {
    QFETCH(int, family);
    const auto f = Family(family);
    const auto r =
        run({QStringLiteral("--report"), QStringLiteral("watch"), hostText(f, kOpen),
             QStringLiteral("-c"), QStringLiteral("3"), QStringLiteral("-i"), QStringLiteral("200"),
             QStringLiteral("-n"), QStringLiteral("--format"), QStringLiteral("json")});
    QVERIFY2(r.exitCode == 0, qPrintable(QString::number(r.exitCode) + r.out + r.err));
    QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
    const QJsonObject doc = parseReportJson(r.out);
    const QJsonObject settings = doc[QStringLiteral("settings")].toObject();
    QCOMPARE(settings[QStringLiteral("transport")].toString(), QStringLiteral("tcp"));
    QCOMPARE(settings[QStringLiteral("port")].toInt(), int(kOpen));
    QStringList rows;
    for (const QJsonValue& v : doc[QStringLiteral("hops")].toArray()) {
      const QJsonObject hop = v.toObject();
      const QJsonArray nodes = hop[QStringLiteral("nodes")].toArray();
      rows << QStringLiteral("%1 %2 %3/%4 loss %5")
                  .arg(hop[QStringLiteral("hop")].toInt())
                  .arg(nodes.size() == 1 ? nodes[0].toObject()[QStringLiteral("address")].toString()
                                         : QStringLiteral("%1 nodes").arg(nodes.size()))
                  .arg(hop[QStringLiteral("received")].toInt())
                  .arg(hop[QStringLiteral("sent")].toInt())
                  .arg(hop[QStringLiteral("loss_percent")].toDouble());
    }
    QCOMPARE(rows, (QStringList{QStringLiteral("1 %1 3/3 loss 0").arg(addr("r1", f)),
                                QStringLiteral("2 %1 3/3 loss 0").arg(addr("r2", f)),
                                QStringLiteral("3 %1 3/3 loss 0").arg(addr("target", f))}));
    QCOMPARE(doc[QStringLiteral("end")].toString(), QStringLiteral("complete"));
    QVERIFY(
        doc[QStringLiteral("verdict")].toObject()[QStringLiteral("path_loss_from_hop")].isNull());
  }

  // A router's answer that comes only for the SYN the kernel sent again
  // (its answer to the first one lost on the way back) is a loss, not a
  // hop reply a second late: r1 drops every other time-exceeded message
  // it sends, and the timeout outlasts the kernel's first retry.
  void hopAnswerToASynSentAgainIsLost() {
    QVERIFY(lab_->nft(QStringLiteral("r1"),
                      QStringLiteral("table inet snr_tcp {\n"
                                     "  chain out {\n"
                                     "    type filter hook output priority 0; policy accept;\n"
                                     "    icmp type time-exceeded numgen inc mod 2 == 0 drop\n"
                                     "  }\n"
                                     "}\n")));
    auto restore = qScopeGuard(
        [&] { lab_->nft(QStringLiteral("r1"), QStringLiteral("delete table inet snr_tcp\n")); });
    const auto r = run({QStringLiteral("--report"), QStringLiteral("watch"),
                        hostText(Family::V4, kOpen), QStringLiteral("-c"), QStringLiteral("6"),
                        QStringLiteral("-i"), QStringLiteral("100"), QStringLiteral("-W"),
                        QStringLiteral("1500"), QStringLiteral("-m"), QStringLiteral("1"),
                        QStringLiteral("-n"), QStringLiteral("--format"), QStringLiteral("json")});
    QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
    const QJsonArray hops = parseReportJson(r.out)[QStringLiteral("hops")].toArray();
    QCOMPARE(hops.size(), 1);
    const QJsonObject hop = hops[0].toObject();
    QCOMPARE(hop[QStringLiteral("sent")].toInt(), 6);
    const int received = hop[QStringLiteral("received")].toInt();
    QVERIFY2(received > 0 && received < 6, qPrintable(r.out));
    // Veth round trips: well under the kernel's one-second retry.
    QVERIFY2(hop[QStringLiteral("worst_us")].toInt(-1) < 500000, qPrintable(r.out));
  }

  // Every probe that reaches the target is a connection to its service.
  // A small server (a queue of 5, 20 ms on each connection) at the end of
  // four hops: a trace reads every latency field, the target's line
  // included, and a 10-cycle watch has every probe of the target's hop
  // answered, each with few connection attempts, as the target's own
  // firewall counts them.
  void politeToASmallServer_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("mostAttempts");
    QTest::newRow("trace") << QStringList{"--report", "trace", "-n"} << 6;
    QTest::newRow("watch, 10 cycles")
        << QStringList{"--report", "watch", "-c", "10", "-i", "100", "-n", "--format", "json"}
        << 14;
  }
  void politeToASmallServer() {
    QFETCH(QStringList, args);
    QFETCH(int, mostAttempts);
    buildLongLab();
    QVERIFY2(longLabReady_, "the four-hop lab could not be built");
    QVERIFY(attemptsAtTheTarget() >= 0);  // counting from here
    const QString target = longLab_->address(QStringLiteral("target"), Family::V4);
    args.insert(2, QStringLiteral("%1:%2").arg(target).arg(kSmall));
    const auto r = runIn(*longLab_, args);
    const int attempts = attemptsAtTheTarget();
    qInfo("%s: %d connection attempts at the target", qPrintable(args[1]), attempts);
    QVERIFY2(r.exitCode == 0, qPrintable(QString::number(r.exitCode) + r.out + r.err));
    QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
    const char* const nodes[] = {"r1", "r2", "r3", "target"};
    if (args[1] == QLatin1String("trace")) {
      QString expected = QStringLiteral("\\nHop        Latency       - Node\\n");
      for (int i = 0; i < 4; ++i)
        expected += QStringLiteral("%1   ( {0,3}\\d{1,4}ms ){3}- %2\\n")
                        .arg(i + 1)
                        .arg(QRegularExpression::escape(
                            longLab_->address(QString::fromLatin1(nodes[i]), Family::V4)));
      expected += QStringLiteral("Trace complete\\.\\n$");
      QVERIFY2(QRegularExpression(expected).match(r.out).hasMatch(), qPrintable(r.out));
    } else {
      const QJsonArray hops = parseReportJson(r.out)[QStringLiteral("hops")].toArray();
      QCOMPARE(hops.size(), 4);
      const QJsonObject last = hops[3].toObject();
      QCOMPARE(last[QStringLiteral("sent")].toInt(), 10);
      QCOMPARE(last[QStringLiteral("received")].toInt(), 10);
    }
    QVERIFY2(attempts >= 1 && attempts <= mostAttempts, qPrintable(QString::number(attempts)));
  }

  // The window's trace of a host:port, as nobody, shows what the text
  // report shows for it (times aside).
  void windowTraceIsTheReport_data() {
    QTest::addColumn<int>("family");
    QTest::addColumn<int>("port");
    QTest::newRow("open") << int(Family::V4) << int(kOpen);
    QTest::newRow("closed, IPv6") << int(Family::V6) << int(kClosed);
  }
  void windowTraceIsTheReport() {
    QFETCH(int, family);
    QFETCH(int, port);
    const QString host = hostText(Family(family), quint16(port));
    const auto report = run({QStringLiteral("--report"), QStringLiteral("trace"), host});
    QVERIFY2(report.exitCode == 0, qPrintable(report.out + report.err));
    const auto window =
        lab_->runInside(QStringLiteral("client"), QStringLiteral(TRACE_WINDOW_PROBE_PATH),
                        {QStringLiteral("host=") + host}, true, 60000);
    QVERIFY2(window.exitCode == 0, qPrintable(window.out + window.err));
    const QString line =
        window.out.split(QLatin1Char('\n')).filter(QStringLiteral("trace\t")).value(0);
    QString pane = QString::fromUtf8(
        QByteArray::fromPercentEncoding(line.section(QStringLiteral("\tpane="), 1).toLatin1()));
    pane.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QVERIFY2(pane.endsWith(QStringLiteral("Trace complete.\n")), qPrintable(pane));
    QCOMPARE(withoutTimes(report.out), withoutTimes(pane));
  }

  // The window's ping of a host:port, as nobody, with the real engine.
  void windowPing() {
    const auto r = lab_->runInside(
        QStringLiteral("client"), QStringLiteral(PING_WINDOW_PROBE_PATH),
        {QStringLiteral("host=") + hostText(Family::V4, kOpen), QStringLiteral("count=5"),
         QStringLiteral("interval=50"), QStringLiteral("timeout=1000")},
        true, 60000);
    QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
    const QString line = r.out.split(QLatin1Char('\n')).filter(QStringLiteral("ping\t")).value(0);
    QVERIFY2(line.contains(QStringLiteral("\tended=1\t")), qPrintable(r.out + r.err));
    QString pane = QString::fromUtf8(
        QByteArray::fromPercentEncoding(line.section(QStringLiteral("\tpane="), 1).toLatin1()));
    pane.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const QString target =
        QRegularExpression::escape(shownTarget(Family::V4) + QStringLiteral(" on TCP port 8080"));
    const QRegularExpression expected(
        QStringLiteral("^Pinging ") + target +
        QStringLiteral("\\n\\n( Port open, tcp_seq= [1-5], time= \\d+ ms\\n){5}\\n\\n"
                       "Ping Results for ") +
        target +
        QStringLiteral("\\nPackets Sent    : 5\\nPackets Received: 5\\nPercentage Lost : "
                       "0\\.00%\\n"));
    QVERIFY2(expected.match(pane).hasMatch(), qPrintable(pane));
    for (int i = 1; i <= 5; ++i)
      QVERIFY2(pane.contains(QStringLiteral(" Port open, tcp_seq= %1, ").arg(i)), qPrintable(pane));
  }
};

QTEST_GUILESS_MAIN(TestTcpNetns)
#include "tst_tcp_netns.moc"
