// The route watch's report as a black box, with the real engine, in
// network namespaces the test builds and removes: a client, three routers
// and a target, with drops made deterministic by nftables' numgen
// counters. The program runs inside the client namespace (private hosts
// file, no route out) through run_in_netns. Needs root.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <functional>
#include <future>
#include <map>
#include <memory>

#include "NetnsFixture.h"
#include "ReportOutput.h"
#include "history/HistoryDatabase.h"
#include "history/HistoryReader.h"
#include "history/HistoryWriter.h"
#include "net/Clock.h"
#include "period/PeriodReport.h"
#include "probe/ProbeCore.h"
#include "probe/icmp/IcmpTransport.h"
#include "recording/WatchRecorder.h"
#include "timeline/StoreTimelineSource.h"
#include "timeline/TimelineView.h"
#include "watch/RouteWatch.h"

namespace {

using Family = NetnsFixture::Family;

// Every drop rule counts what it drops, so a test can compare the report's
// losses with the packets the routers really dropped.
const char* const kTable = "watchlab";

}  // namespace

class TestWatchNetns : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<NetnsFixture> lab_;
  std::unique_ptr<QTemporaryDir> config_;

  QString addr(const char* node, Family f = Family::V4) const {
    return lab_->address(QString::fromLatin1(node), f);
  }

  NetnsFixture::Result watch(const QStringList& args, const QStringList& runner = {}) {
    QStringList all = runner + lab_->probingRunnerArgs();
    all << QStringLiteral("--config") << config_->path() << QStringLiteral("--")
        << QStringLiteral(SONARELLO_PATH) << QStringLiteral("--report") << QStringLiteral("watch")
        << args;
    return lab_->runInside(QStringLiteral("client"), QStringLiteral(RUN_IN_NETNS_PATH), all, false,
                           60000);
  }

  // "own" drops a router's own time-exceeded answers, "forward" what it
  // forwards to the target: numgen inc mod `modulus` < `below`.
  bool drop(const char* node, const QString& what, int modulus, int below) {
    const bool own = what == QLatin1String("own");
    const QString match =
        own ? QStringLiteral("icmp type time-exceeded")
            : QStringLiteral("ip daddr %1 icmp type echo-request").arg(addr("target"));
    return lab_->nft(
        QString::fromLatin1(node),
        QStringLiteral("table inet %1 {\n chain c {\n  type filter hook %2 priority 0; "
                       "policy accept;\n  %3 numgen inc mod %4 < %5 counter drop\n }\n}\n")
            .arg(QString::fromLatin1(kTable),
                 own ? QStringLiteral("output") : QStringLiteral("forward"), match)
            .arg(modulus)
            .arg(below));
  }
  qint64 dropped(const char* node) const {
    QString out;
    lab_->exec(QString::fromLatin1(node),
               {QStringLiteral("nft"), QStringLiteral("list"), QStringLiteral("table"),
                QStringLiteral("inet"), QString::fromLatin1(kTable)},
               &out);
    const auto m = QRegularExpression(QStringLiteral("counter packets (\\d+)")).match(out);
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
  }
  void undrop(const char* node) {
    lab_->exec(QString::fromLatin1(node),
               {QStringLiteral("nft"), QStringLiteral("delete"), QStringLiteral("table"),
                QStringLiteral("inet"), QString::fromLatin1(kTable)});
  }
  void clearDrops() {
    for (const char* node : {"r1", "r2", "r3", "target"}) undrop(node);
  }

  // A watch of the lab's target at 10 cycles a second, 8 hops at most,
  // and what its cycles do, for the outage tests.
  struct CycleEvents final : sonarello::watch::RouteWatchEvents {
    std::function<void(qint64)> onSent;
    sonarello::RunEnd end;
    QEventLoop loop;
    void cycleSent(qint64 c) override { onSent(c); }
    void ended(const sonarello::RunEnd& e) override {
      end = e;
      loop.quit();
    }
  };
  void runTenPerSecond(sonarello::watch::RouteWatch& watch, CycleEvents& events, int cycles) {
    sonarello::watch::WatchSettings s;
    s.cycles = cycles;
    s.intervalMs = 100;
    s.timeoutMs = 500;
    s.maxHops = 8;
    s.names = false;
    watch.start(addr("target"), s);
    QTimer::singleShot(60000, &events.loop, &QEventLoop::quit);
    events.loop.exec();
  }

  static qint64 lostIn(const QJsonArray& hops) {
    qint64 lost = 0;
    for (const QJsonValue& h : hops)
      lost += h[QStringLiteral("sent")].toInt() - h[QStringLiteral("received")].toInt();
    return lost;
  }

 private Q_SLOTS:
  void initTestCase() {
    QString why;
    if (!NetnsFixture::available(&why)) QSKIP(qPrintable(why));
    lab_ = std::make_unique<NetnsFixture>();
    QString error;
    QVERIFY2(lab_->build(3, &error), qPrintable(error));
    QVERIFY2(lab_->useLabSockets(&error), qPrintable(error));
    QVERIFY(lab_->setClientHosts(
        {addr("r1") + QStringLiteral(" r1.lab"), addr("r2") + QStringLiteral(" r2.lab"),
         addr("r3") + QStringLiteral(" r3.lab"), addr("target") + QStringLiteral(" target.lab")}));
    config_ = std::make_unique<QTemporaryDir>();
    QVERIFY(NetnsFixture::openToNobody(config_->path()));
  }
  void cleanupTestCase() { lab_.reset(); }
  void cleanup() {
    if (lab_) clearDrops();
  }

  // With -m 4 every cycle probes hops 1..4 from the first, so the only
  // probes that cross r3 towards the target are hop 4's, and the target's
  // losses must equal what r3 dropped, exactly.
  void deterministicDrops_data() {
    QTest::addColumn<QString>("ownAt");      // router dropping 40 % of its own answers
    QTest::addColumn<QString>("forwardAt");  // router dropping 20 % of what it forwards
    QTest::addColumn<QList<double>>("losses");
    QTest::addColumn<int>("ownHop");
    QTest::addColumn<int>("pathLoss");
    QTest::newRow("own limiting at r2, forward loss at r3: from hop 4")
        << "r2"
        << "r3" << QList<double>{0, 40, 0, 20} << 2 << 4;
    QTest::newRow("forward loss at r1, own limiting at r3: from hop 2, not 3")
        << "r3"
        << "r1" << QList<double>{0, 20, 52, 20} << 3 << 2;
  }
  void deterministicDrops() {
    QFETCH(QString, ownAt);
    QFETCH(QString, forwardAt);
    QFETCH(QList<double>, losses);
    QFETCH(int, ownHop);
    QFETCH(int, pathLoss);
    QVERIFY(drop(qPrintable(ownAt), QStringLiteral("own"), 5, 2));
    QVERIFY(drop(qPrintable(forwardAt), QStringLiteral("forward"), 5, 1));
    const auto r = watch({QStringLiteral("target.lab"), QStringLiteral("-c"), QStringLiteral("100"),
                          QStringLiteral("-i"), QStringLiteral("10"), QStringLiteral("-W"),
                          QStringLiteral("300"), QStringLiteral("-m"), QStringLiteral("4"),
                          QStringLiteral("--format"), QStringLiteral("json")});
    QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
    const QJsonObject doc = parseReportJson(r.out);
    QCOMPARE(doc[QStringLiteral("report")].toString(), QStringLiteral("watch"));
    QCOMPARE(doc[QStringLiteral("settings")].toObject()[QStringLiteral("max_hops")].toInt(), 4);
    const QJsonArray hops = doc[QStringLiteral("hops")].toArray();
    QCOMPARE(hops.size(), 4);
    const QStringList names = {QStringLiteral("r1.lab"), QStringLiteral("r2.lab"),
                               QStringLiteral("r3.lab"), QStringLiteral("target.lab")};
    for (int i = 0; i < 4; ++i) {
      const QJsonObject hop = hops[i].toObject();
      QCOMPARE(hop[QStringLiteral("hop")].toInt(), i + 1);
      QCOMPARE(hop[QStringLiteral("sent")].toInt(), 100);
      const QJsonArray nodes = hop[QStringLiteral("nodes")].toArray();
      QCOMPARE(nodes.size(), 1);
      QCOMPARE(nodes[0].toObject()[QStringLiteral("name")].toString(), names[i]);
      const double loss = hop[QStringLiteral("loss_percent")].toDouble();
      QVERIFY2(qAbs(loss - losses[i]) <= 2,
               qPrintable(QStringLiteral("hop %1: %2").arg(i + 1).arg(loss)));
      QCOMPARE(hop[QStringLiteral("own_loss")].toBool(), i + 1 == ownHop);
    }
    // The rows lost exactly what the routers dropped.
    QCOMPARE(lostIn(hops), dropped(qPrintable(ownAt)) + dropped(qPrintable(forwardAt)));
    const QJsonObject verdict = doc[QStringLiteral("verdict")].toObject();
    QCOMPARE(verdict[QStringLiteral("path_loss_from_hop")].toInt(), pathLoss);
    QVERIFY2(verdict[QStringLiteral("text")].toString().startsWith(
                 QStringLiteral("Loss starts at hop %1 ").arg(pathLoss)),
             qPrintable(verdict[QStringLiteral("text")].toString()));
  }

  // r1 limits 40 % of its own answers, r2 50 % of its own and drops 20 %
  // of what it forwards (of hop 3's probes and of the target's alike: one
  // counter each, told apart by the TTL r2 forwards them with). Hops read
  // 40 / 50 / 20 / 20: the loss reaching the target has begun by hop 3,
  // and hops 1 and 2, limiting their own replies, cannot say whether it
  // begins at 1, 2 or 3.
  void lossPlacedAsARange() {
    const auto nft = [this](const char* node, const QString& rules) {
      return lab_->nft(
          QString::fromLatin1(node),
          QStringLiteral("table inet %1 {\n%2}\n").arg(QString::fromLatin1(kTable), rules));
    };
    const QString own = QStringLiteral(
        " chain o {\n  type filter hook output priority 0; policy accept;\n"
        "  icmp type time-exceeded numgen inc mod %1 < %2 counter drop\n }\n");
    QVERIFY(nft("r1", own.arg(5).arg(2)));
    QVERIFY(nft("r2", own.arg(2).arg(1) +
                          QStringLiteral(" chain f {\n  type filter hook forward priority 0; "
                                         "policy accept;\n"
                                         "  ip ttl 1 icmp type echo-request numgen inc mod 5 < 1 "
                                         "counter drop\n"
                                         "  ip ttl 2 icmp type echo-request numgen inc mod 5 < 1 "
                                         "counter drop\n }\n")));
    const auto r = watch({QStringLiteral("target.lab"), QStringLiteral("-c"), QStringLiteral("100"),
                          QStringLiteral("-i"), QStringLiteral("10"), QStringLiteral("-W"),
                          QStringLiteral("300"), QStringLiteral("-m"), QStringLiteral("4"),
                          QStringLiteral("--format"), QStringLiteral("json")});
    QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
    const QJsonObject doc = parseReportJson(r.out);
    const QJsonArray hops = doc[QStringLiteral("hops")].toArray();
    QCOMPARE(hops.size(), 4);
    const QList<double> losses = {40, 50, 20, 20};
    for (int i = 0; i < 4; ++i) {
      const QJsonObject hop = hops[i].toObject();
      QCOMPARE(hop[QStringLiteral("loss_percent")].toDouble(), losses[i]);
      QCOMPARE(hop[QStringLiteral("own_loss")].toBool(), i < 2);
    }
    const QJsonObject verdict = doc[QStringLiteral("verdict")].toObject();
    QCOMPARE(verdict[QStringLiteral("path_loss_from_hop")].toInt(), 1);
    QCOMPARE(verdict[QStringLiteral("path_loss_by_hop")].toInt(), 3);
    QCOMPARE(verdict[QStringLiteral("text")].toString(),
             QStringLiteral("Loss to the target, 20 %, begins between hop 1 and hop 3; hops 1 and "
                            "2 also limit their own replies, so they cannot narrow it."));
  }

  // The target drops every fifth echo request. Its lost probes settle a
  // timeout (40 cycles) late, after the cycles sent after them, and the
  // last of them all at the end; counted in send order they are the
  // target's loss, never the target falling silent.
  void targetLossIsNotSilence() {
    QVERIFY(lab_->nft(
        QStringLiteral("target"),
        QStringLiteral("table inet %1 {\n chain c {\n  type filter hook input priority 0; "
                       "policy accept;\n  icmp type echo-request numgen inc mod 5 < 1 counter "
                       "drop\n }\n}\n")
            .arg(QString::fromLatin1(kTable))));
    auto clear = qScopeGuard([this] { undrop("target"); });
    const auto r = watch({QStringLiteral("target.lab"), QStringLiteral("-c"), QStringLiteral("100"),
                          QStringLiteral("-i"), QStringLiteral("50"), QStringLiteral("-W"),
                          QStringLiteral("2000"), QStringLiteral("-m"), QStringLiteral("4"),
                          QStringLiteral("--format"), QStringLiteral("json")});
    QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
    const QJsonObject doc = parseReportJson(r.out);
    const QJsonArray hops = doc[QStringLiteral("hops")].toArray();
    QCOMPARE(hops.size(), 4);
    QCOMPARE(hops[3].toObject()[QStringLiteral("loss_percent")].toDouble(), 20.0);
    const QJsonObject verdict = doc[QStringLiteral("verdict")].toObject();
    QCOMPARE(verdict[QStringLiteral("text")].toString(),
             QStringLiteral("Loss starts at hop 4 (r3.lab → target.lab): 20 % to the target."));
  }

  // Ctrl+C while probes are out: the report waits for them. r3 drops a
  // fifth of what goes to the target, so lost probes are still waiting for
  // their timeout at the signal; they count once it has passed, and
  // nothing else counts as lost.
  void interruptedMidCycle() {
    QVERIFY(drop("r3", QStringLiteral("forward"), 7, 1));
    const auto r = watch({QStringLiteral("target.lab"), QStringLiteral("-c"), QStringLiteral("0"),
                          QStringLiteral("-i"), QStringLiteral("10"), QStringLiteral("-W"),
                          QStringLiteral("300"), QStringLiteral("-m"), QStringLiteral("4"),
                          QStringLiteral("--format"), QStringLiteral("json")},
                         {QStringLiteral("--signal"), QStringLiteral("INT"),
                          QStringLiteral("--signal-after"), QStringLiteral("700")});
    QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
    const QJsonObject doc = parseReportJson(r.out);
    QCOMPARE(doc[QStringLiteral("end")].toString(), QStringLiteral("stopped"));
    QCOMPARE(doc[QStringLiteral("settings")].toObject()[QStringLiteral("cycles")].toInt(), 0);
    const QJsonArray hops = doc[QStringLiteral("hops")].toArray();
    QCOMPARE(hops.size(), 4);
    const int cycles = hops[0].toObject()[QStringLiteral("sent")].toInt();
    QVERIFY2(cycles >= 20, qPrintable(QString::number(cycles)));
    for (int i = 0; i < 4; ++i) {
      // Every cycle sent was counted, at every hop.
      QCOMPARE(hops[i].toObject()[QStringLiteral("sent")].toInt(), cycles);
      if (i < 3) QCOMPARE(hops[i].toObject()[QStringLiteral("received")].toInt(), cycles);
    }
    QCOMPARE(lostIn(hops), dropped("r3"));
    QVERIFY(dropped("r3") > 0);
  }

  // The text and CSV forms of a clean path, and a target that never
  // answers (exit status 1).
  void formats_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("pattern");
    const QString row = QStringLiteral("  %1  %2 +0\\.0 +20 +20( +\\d+\\.\\d\\d){6}\\n");
    QString text = QStringLiteral(
        "^Watching the route to target\\.lab \\[10\\.77\\.3\\.2\\]: "
        "20 cycles, 6 hops max, every 10 ms\\n\\n"
        "Hop  Node +Loss % +Sent +Recv +Last +Avg +Best +Worst +StDev "
        "+Jitter\\n");
    int hop = 1;
    for (const char* name : {"r1\\.lab", "r2\\.lab", "r3\\.lab", "target\\.lab"})
      text += row.arg(hop++).arg(QString::fromLatin1(name));
    text += QStringLiteral(
        "\\nVerdict: No loss to the target\\.\\n"
        "20 cycles counted in \\d+\\.\\d s from \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d "
        "UTC\\.\\n$");
    QTest::newRow("text") << "target.lab"
                          << "text" << 0 << text;
    QTest::newRow("csv")
        << "target.lab"
        << "csv" << 0
        << "^hop,addresses,names,node_received,sent,received,loss_percent,last_us,"
           "avg_us,best_us,worst_us,stdev_us,jitter_us,own_loss,transport,port,target_name,"
           "target_address,start,duration_ms,cycles,path_loss_from_hop,path_loss_by_hop,"
           "latency_rise_at_hop,"
           "verdict,refusals,refused\\n"
           "1,10\\.77\\.0\\.2,r1\\.lab,20,20,20,0\\.00,\\d+,\\d+,\\d+,\\d+,"
           "\\d+,\\d+,false,icmp,,target\\.lab,10\\.77\\.3\\.2,[0-9T:.Z-]+,\\d+,20,,,\\d*,"
           "No loss to the target\\.,0,\\n(.*\\n){2}4,10\\.77\\.3\\.2,target\\.lab,20,20,20,0\\.00,"
           ".*,false,icmp,,target\\.lab,.*\\n$";
    // r2 rejects the route (its refusals limited to a burst of about 5,
    // then one a second): the path ends there.
    QTest::newRow("a target behind a rejected route")
        << "10.77.99.1"
        << "text" << 1 << "Verdict: .*The path ends at hop 2 \\(r2\\.lab\\): Destination";
  }
  void formats() {
    QFETCH(QString, host);
    QFETCH(QString, format);
    QFETCH(int, exitCode);
    QFETCH(QString, pattern);
    const auto r =
        watch({host, QStringLiteral("-c"), QStringLiteral("20"), QStringLiteral("-i"),
               QStringLiteral("10"), QStringLiteral("-W"), QStringLiteral("300"),
               QStringLiteral("-m"), QStringLiteral("6"), QStringLiteral("--format"), format});
    QVERIFY2(r.exitCode == exitCode, qPrintable(QString::number(r.exitCode) + r.out + r.err));
    QVERIFY2(QRegularExpression(pattern).match(r.out).hasMatch(), qPrintable(r.out));
  }

  // Every router at the kernel's default ICMP rate limits (about one
  // error a second per peer after a burst of six). At one cycle a second
  // nothing is lost; at ten a second the routers limit their own answers,
  // which is no loss on the path.
  void kernelRateLimits_data() {
    QTest::addColumn<int>("intervalMs");
    QTest::addColumn<int>("cycles");
    QTest::addColumn<bool>("limited");
    QTest::newRow("1 cycle per second") << 1000 << 5 << false;
    QTest::newRow("10 cycles per second") << 100 << 30 << true;
  }
  void kernelRateLimits() {
    QFETCH(int, intervalMs);
    QFETCH(int, cycles);
    QFETCH(bool, limited);
    const auto restore = qScopeGuard([this] {
      for (const char* node : {"r1", "r2", "r3"})
        lab_->setIcmpRateLimits(QString::fromLatin1(node), false);
    });
    for (const char* node : {"r1", "r2", "r3"})
      QVERIFY(lab_->setIcmpRateLimits(QString::fromLatin1(node), true));
    // A router's allowance towards the client grows from nothing once the
    // limit is on (earlier tests kept it empty): a second's worth, as a
    // client that had been quiet would find it.
    QThread::msleep(1100);
    const auto r =
        watch({QStringLiteral("target.lab"), QStringLiteral("-c"), QString::number(cycles),
               QStringLiteral("-i"), QString::number(intervalMs), QStringLiteral("-W"),
               QStringLiteral("300"), QStringLiteral("-m"), QStringLiteral("4"),
               QStringLiteral("--format"), QStringLiteral("json")});
    QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
    const QJsonObject doc = parseReportJson(r.out);
    const QJsonArray hops = doc[QStringLiteral("hops")].toArray();
    QCOMPARE(hops.size(), 4);
    for (int i = 0; i < 4; ++i) {
      const QJsonObject hop = hops[i].toObject();
      const double loss = hop[QStringLiteral("loss_percent")].toDouble();
      if (i < 3 && limited) {
        QVERIFY2(loss >= 30, qPrintable(QStringLiteral("hop %1: %2").arg(i + 1).arg(loss)));
        QVERIFY(hop[QStringLiteral("own_loss")].toBool());
      } else {
        QCOMPARE(loss, 0.0);
        QVERIFY(!hop[QStringLiteral("own_loss")].toBool());
      }
    }
    const QJsonObject verdict = doc[QStringLiteral("verdict")].toObject();
    QVERIFY(verdict[QStringLiteral("path_loss_from_hop")].isNull());
    if (limited)
      QCOMPARE(verdict[QStringLiteral("text")].toString(),
               QStringLiteral("No loss to the target. Hops 1, 2 and 3 drop only their own "
                              "replies."));
  }

  // The target's address moves to r2 mid-run (the path gets shorter: the
  // target answers at hop 2) and back (longer again: r2 says "time
  // exceeded" at the target's hop). Each move adds the address at its new
  // place before taking it from the old, so no probe is really lost: the
  // rows leave and join and no loss is counted.
  void pathChangesLengthMidRun() {
    const QString target = addr("target");
    const auto ip = [this](const char* node, const char* what, const QString& address,
                           const char* dev) {
      return lab_->exec(
          QString::fromLatin1(node),
          {QStringLiteral("ip"), QStringLiteral("addr"), QString::fromLatin1(what),
           address + QStringLiteral("/32"), QStringLiteral("dev"), QString::fromLatin1(dev)});
    };
    auto run = std::async(std::launch::async, [&] {
      return watch({target, QStringLiteral("-c"), QStringLiteral("150"), QStringLiteral("-i"),
                    QStringLiteral("10"), QStringLiteral("-W"), QStringLiteral("300"),
                    QStringLiteral("-m"), QStringLiteral("6"), QStringLiteral("--format"),
                    QStringLiteral("json")});
    });
    QThread::msleep(500);
    QCOMPARE(ip("r2", "add", target, "lo"), 0);
    QThread::msleep(500);
    // The target's own address is its link's /24; it stays there meanwhile.
    QCOMPARE(ip("r2", "del", target, "lo"), 0);
    const auto r = run.get();
    QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
    const QJsonArray hops = parseReportJson(r.out)[QStringLiteral("hops")].toArray();
    QCOMPARE(hops.size(), 4);
    QCOMPARE(lostIn(hops), 0);
    // Hop 2 was r2, then the target, then r2 again.
    QStringList atHop2;
    for (const QJsonValue& n : hops[1].toObject()[QStringLiteral("nodes")].toArray())
      atHop2 << n[QStringLiteral("address")].toString();
    atHop2.sort();
    QCOMPARE(atHop2, QStringList({addr("r2"), target}));
  }

  // The path gets longer mid-run, with a silent router right before the
  // target: the target's address leaves r3 (where it answered at hop 3)
  // and r3 says nothing of the probes that expire there. The probes to hop
  // 3 go unanswered; three cycles later the watch looks further and finds
  // the target at hop 4, whatever the timeout (2 s here, 20 cycles).
  void aLongerPathIsFollowedWithinThreeCycles() {
    const QString target = addr("target");
    QVERIFY(lab_->nft(QStringLiteral("r3"),
                      QStringLiteral("table inet %1 {\n chain o {\n  type filter hook output "
                                     "priority 0; policy accept;\n  icmp type time-exceeded "
                                     "drop\n }\n}\n")
                          .arg(QString::fromLatin1(kTable))));
    const auto ip = [this, &target](const char* what) {
      return lab_->exec(
          QStringLiteral("r3"),
          {QStringLiteral("ip"), QStringLiteral("addr"), QString::fromLatin1(what),
           target + QStringLiteral("/32"), QStringLiteral("dev"), QStringLiteral("lo")});
    };
    QCOMPARE(ip("add"), 0);
    auto removeAddress = qScopeGuard([&] { ip("del"); });
    auto run = std::async(std::launch::async, [&] {
      return watch({target, QStringLiteral("-c"), QStringLiteral("40"), QStringLiteral("-i"),
                    QStringLiteral("100"), QStringLiteral("-W"), QStringLiteral("2000"),
                    QStringLiteral("-m"), QStringLiteral("8"), QStringLiteral("-n"),
                    QStringLiteral("--format"), QStringLiteral("json")});
    });
    QThread::msleep(1500);
    QCOMPARE(ip("del"), 0);
    removeAddress.dismiss();
    const auto r = run.get();
    QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
    const QJsonObject doc = parseReportJson(r.out);
    const QJsonArray hops = doc[QStringLiteral("hops")].toArray();
    QCOMPARE(hops.size(), 4);
    const QJsonObject third = hops[2].toObject();
    const QJsonObject fourth = hops[3].toObject();
    // Hop 3 was the target until the change; hop 4 is the target since it
    // was found there, without a loss.
    const qint64 before = third[QStringLiteral("received")].toInt();
    const qint64 after = fourth[QStringLiteral("sent")].toInt();
    QCOMPARE(fourth[QStringLiteral("received")].toInt(), after);
    QCOMPARE(fourth[QStringLiteral("nodes")]
                 .toArray()[0]
                 .toObject()[QStringLiteral("address")]
                 .toString(),
             target);
    // The cycles between: at most three (and the one in flight at the change).
    const qint64 missed = 40 - before - after;
    QVERIFY2(missed >= 3 && missed <= 4, qPrintable(QStringLiteral("%1 cycles").arg(missed)));
    const QString verdict =
        doc[QStringLiteral("verdict")].toObject()[QStringLiteral("text")].toString();
    QVERIFY2(verdict.startsWith(QStringLiteral("No loss to the target.")), qPrintable(verdict));
  }

  // The target stops answering for 10 s and comes back, watched in this
  // process so that the table's timeline can be read: the hop is known
  // again at once, rows found only while it was silent leave, the outage
  // is the target's loss (exactly what the target dropped at hop 4) and
  // one block of losses in the order the cycles were sent.
  void anOutageHealsAndIsOneBlock() {
    CycleEvents events;
    // Probes with hop limit 4 arrive with TTL 1: counted apart.
    const QString silence = QStringLiteral(
                                "table inet %1 {\n chain c {\n  type filter hook input priority 0; "
                                "policy accept;\n  ip ttl 1 icmp type echo-request counter drop\n  "
                                "icmp type echo-request drop\n }\n}\n")
                                .arg(QString::fromLatin1(kTable));
    NetnsFixture::Enter inside(*lab_, QStringLiteral("client"));
    QVERIFY2(inside.ok(), qPrintable(inside.error()));
    probe::ProbeCore core;
    core.setTransport(probe::TransportKind::Icmp,
                      std::make_unique<probe::IcmpTransport>(lab_->socketPreference()));
    sonarello::watch::RouteWatch watch(core, events);
    size_t widest = 0;
    bool quiet = false;
    qint64 droppedAtHop4 = -1;
    QList<int> probedAfter;
    events.onSent = [&](qint64 cycle) {
      widest = std::max(widest, watch.table().rows().size());
      if (cycle == 10) quiet = lab_->nft(QStringLiteral("target"), silence);
      // Back: an accept rule before the drops, whose counter stays.
      if (cycle == 110)
        lab_->exec(QStringLiteral("target"),
                   {QStringLiteral("nft"), QStringLiteral("insert"), QStringLiteral("rule"),
                    QStringLiteral("inet"), QString::fromLatin1(kTable), QStringLiteral("c"),
                    QStringLiteral("icmp"), QStringLiteral("type"), QStringLiteral("echo-request"),
                    QStringLiteral("accept")});
      if (cycle == 115) {
        droppedAtHop4 = dropped("target");
        undrop("target");
      }
      if (cycle > 112) probedAfter << watch.table().probeHops();
    };
    runTenPerSecond(watch, events, 125);
    QVERIFY(quiet);
    QCOMPARE(events.end.why, sonarello::RunEnd::Why::Complete);
    QVERIFY(events.end.reached);
    const auto& rows = watch.table().rows();
    QVERIFY2(widest > 4, qPrintable(QString::number(widest)));
    QCOMPARE(rows.size(), size_t(4));
    QCOMPARE(watch.table().targetHop(), 4);
    for (int h = 0; h < 3; ++h) QCOMPARE(rows[size_t(h)].figures().lost(), 0);
    const qint64 lost = rows[3].figures().lost();
    QVERIFY2(lost >= 98 && lost <= 101, qPrintable(QString::number(lost)));
    QCOMPARE(lost, droppedAtHop4);
    QCOMPARE(probedAfter, QList<int>(probedAfter.size(), 4));
    const std::vector<qint64> line = watch.table().timeline(4);
    QCOMPARE(line.size(), size_t(125));
    QString shape;
    for (const qint64 v : line) {
      const QChar c = v >= 0 ? QLatin1Char('a') : v == -1 ? QLatin1Char('L') : QLatin1Char('?');
      if (shape.isEmpty() || shape.back() != c) shape += c;
    }
    QCOMPARE(shape, QStringLiteral("aLa"));
    QCOMPARE(std::count(line.begin(), line.end(), qint64(-1)), lost);
    const auto verdict = watch.verdict();
    QVERIFY2(!verdict.text.contains(QStringLiteral("never")), qPrintable(verdict.text));
    QCOMPARE(verdict.pathLossFromHop.value_or(0), 4);
  }

  // The same outage recorded: read back from the store, the target's hop
  // lost everything inside the silence and nothing before it.
  void anOutageIsRecorded() {
    CycleEvents events;
    const QString silence = QStringLiteral(
                                "table inet %1 {\n chain c {\n  type filter hook input priority 0; "
                                "policy accept;\n  icmp type echo-request drop\n }\n}\n")
                                .arg(QString::fromLatin1(kTable));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    history::HistoryWriter writer(dir.filePath(QStringLiteral("history.sqlite")));
    QVERIFY2(writer.isRecording(), qPrintable(writer.message()));
    NetnsFixture::Enter inside(*lab_, QStringLiteral("client"));
    QVERIFY2(inside.ok(), qPrintable(inside.error()));
    probe::ProbeCore core;
    core.setTransport(probe::TransportKind::Icmp,
                      std::make_unique<probe::IcmpTransport>(lab_->socketPreference()));
    sonarello::watch::RouteWatch watch(core, events);
    sonarello::recording::WatchRecorder recorder(watch, writer, addr("target"));
    watch.addListener(recorder);
    // When cycles left (UTC ms): the silence is cycles 10 to 109.
    std::map<qint64, qint64> sentMs;
    bool quiet = false;
    events.onSent = [&](qint64 cycle) {
      sentMs[cycle] = net::realtimeNowNs() / 1'000'000;
      if (cycle == 10) quiet = lab_->nft(QStringLiteral("target"), silence);
      if (cycle == 110) undrop("target");
    };
    runTenPerSecond(watch, events, 120);
    watch.removeListener(recorder);
    QVERIFY(quiet);
    QVERIFY(recorder.recordingId() > 0);
    writer.flush();

    history::HistoryDatabase db;
    QVERIFY(db.open(dir.filePath(QStringLiteral("history.sqlite"))));
    const history::HistoryReader reader(db.handle());
    const auto recording = reader.recording(recorder.recordingId());
    QVERIFY(recording);
    QCOMPARE(recording->howEnded, QStringLiteral("completed"));
    const auto atHop = [](const std::vector<history::HopFigures>& table, int hop) {
      for (const auto& f : table)
        if (f.hop == hop) return f;
      return history::HopFigures{};
    };
    // Before: cycles 2 to 9 (the first one finds the path).
    const auto before = atHop(reader.hopFigures(recording->id, sentMs[2], sentMs[10]), 4);
    QVERIFY2(before.sent >= 7, qPrintable(QString::number(before.sent)));
    QCOMPARE(before.lost, 0);
    QCOMPARE(before.lossPercent, 0.0);
    // Inside, clear of its edges.
    const auto outage = atHop(reader.hopFigures(recording->id, sentMs[15], sentMs[105]), 4);
    QVERIFY2(outage.sent >= 85, qPrintable(QString::number(outage.sent)));
    QVERIFY2(outage.lossPercent >= 99.0, qPrintable(QString::number(outage.lossPercent)));
    QCOMPARE(outage.unsettled, 0);

    // The period's table and verdict, as a user sees it: inside the
    // outage the target never answered; before it, no loss.
    const sonarello::period::PeriodReport during =
        sonarello::period::periodReport(reader, recording->id, sentMs[15], sentMs[105]);
    QCOMPARE(sonarello::period::targetLossPercent(during), 100.0);
    QVERIFY2(during.verdict.text.contains(QStringLiteral("never answered")),
             qPrintable(during.verdict.text));
    QCOMPARE(sonarello::period::targetLossPercent(
                 sonarello::period::periodReport(reader, recording->id, sentMs[2], sentMs[10])),
             0.0);

    // The timeline of the recording, drawn as the windows draw it: kept
    // with the tests' pictures (the README shows one).
    sonarello::timeline::StoreTimelineSource source(reader, recording->id);
    sonarello::timeline::TimelineView view;
    source.setMaxHop(4);
    view.setSource(&source);
    view.setLaneLabels({{1, QStringLiteral("r1.lab")},
                        {2, QStringLiteral("r2.lab")},
                        {3, QStringLiteral("r3.lab")},
                        {4, QStringLiteral("target.lab")}});
    view.refresh();
    view.setVisiblePeriod(recording->start.startMs, *recording->endMs);
    view.setSelection(sentMs[10], sentMs[110]);
    const QString artifacts = QStringLiteral(SONARELLO_BINARY_DIR "/artifacts");
    QDir().mkpath(artifacts);
    QVERIFY(view.savePng(artifacts + QStringLiteral("/timeline-outage-%1.png")
                                         .arg(qEnvironmentVariable("SONARELLO_LAB_SOCKETS"))));
  }

  // A refusal ends the path where it comes from, with its reason in the
  // row and the verdict: the target answering echo requests with
  // "administratively prohibited", r1 rejecting the route to the target
  // (hop 2: a probe that reaches r1 with hop limit left is refused), and
  // a TCP probe's port refused by the target with "port unreachable".
  void aRefusalEndsThePath_data() {
    QTest::addColumn<QString>("node");
    QTest::addColumn<QString>("chain");
    QTest::addColumn<QString>("rule");
    QTest::addColumn<QString>("port");
    QTest::addColumn<int>("hops");
    QTest::addColumn<QString>("verdict");
    QTest::newRow("the target prohibits echo")
        << "target"
        << "input"
        << "icmp type echo-request reject with icmp type admin-prohibited"
        << "" << 4
        << "The target refuses the probes at hop 4: Communication administratively "
           "prohibited.";
    QTest::newRow("r1 rejects the route")
        << "r1"
        << "forward"
        << "ip daddr TARGET reject with icmp type host-unreachable"
        << "" << 2 << "The path ends at hop 2 (r1.lab): Destination host unreachable.";
    QTest::newRow("TCP: the target's port unreachable")
        << "target"
        << "input"
        << "tcp dport 8080 reject with icmp type port-unreachable"
        << ":8080" << 4 << "The target refuses the probes at hop 4: Destination port unreachable.";
  }
  void aRefusalEndsThePath() {
    QFETCH(QString, node);
    QFETCH(QString, chain);
    QFETCH(QString, rule);
    QFETCH(QString, port);
    QFETCH(int, hops);
    QFETCH(QString, verdict);
    QVERIFY(
        lab_->nft(node, QStringLiteral("table inet %1 {\n chain c {\n  type filter hook %2 "
                                       "priority 0; policy accept;\n  %3\n }\n}\n")
                            .arg(QString::fromLatin1(kTable), chain,
                                 QString(rule).replace(QStringLiteral("TARGET"), addr("target")))));
    const auto r =
        watch({QStringLiteral("target.lab") + port, QStringLiteral("-c"), QStringLiteral("20"),
               QStringLiteral("-i"), QStringLiteral("20"), QStringLiteral("-W"),
               QStringLiteral("300"), QStringLiteral("-m"), QStringLiteral("10"),
               QStringLiteral("--format"), QStringLiteral("json")});
    QCOMPARE(r.exitCode, 1);  // the target never replied
    const QJsonObject doc = parseReportJson(r.out);
    const QJsonArray rows = doc[QStringLiteral("hops")].toArray();
    QCOMPARE(rows.size(), hops);
    for (const QJsonValue& row : rows) QCOMPARE(row[QStringLiteral("sent")].toInt(), 20);
    const QJsonObject end = rows.last().toObject();
    QCOMPARE(end[QStringLiteral("received")].toInt(), 20);
    QCOMPARE(end[QStringLiteral("refusals")].toInt(), 20);
    QVERIFY(verdict.contains(end[QStringLiteral("refused")].toString()));
    QCOMPARE(doc[QStringLiteral("verdict")].toObject()[QStringLiteral("text")].toString(), verdict);
  }

  // Both families: IPv6 probes find the same path (-6, and -n: nodes by
  // their addresses).
  void ipv6() {
    const auto r = watch({addr("target", Family::V6), QStringLiteral("-c"), QStringLiteral("20"),
                          QStringLiteral("-i"), QStringLiteral("10"), QStringLiteral("-W"),
                          QStringLiteral("300"), QStringLiteral("-6"), QStringLiteral("-n"),
                          QStringLiteral("--format"), QStringLiteral("json")});
    QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
    const QJsonArray hops = parseReportJson(r.out)[QStringLiteral("hops")].toArray();
    QCOMPARE(hops.size(), 4);
    QCOMPARE(hops[3]
                 .toObject()[QStringLiteral("nodes")]
                 .toArray()[0]
                 .toObject()[QStringLiteral("address")]
                 .toString(),
             addr("target", Family::V6));
    QCOMPARE(lostIn(hops), 0);
  }
};

QTEST_MAIN(TestWatchNetns)
#include "tst_watch_netns.moc"
