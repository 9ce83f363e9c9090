// The route watch driven through the probing core by a scripted path (a
// transport of the tests' own): deterministic drops as nftables' numgen
// counters make them, route changes, and a stop while probes are out.

#include <QEventLoop>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <memory>

#include "ScriptedPathTransport.h"
#include "probe/ProbeCore.h"
#include "watch/RouteWatch.h"

using sonarello::RunEnd;
using sonarello::watch::RouteWatch;
using sonarello::watch::WatchSettings;
using Node = ScriptedPathTransport::Node;

namespace {

constexpr qint64 kUs = 1000;

// "r" a router, "s" a silent router, "t" the target; then optional
// "o<M>/<K>" (own answers dropped, numgen mod M < K), "f<M>/<K>"
// (forwarded packets dropped) and "x" (refuses what reaches it:
// prohibited), e.g. "r r:o5/2 r:f5/1 t".
std::vector<Node> path(const QString& spec) {
  std::vector<Node> nodes;
  for (const QString& item : spec.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
    Node n;
    const int i = static_cast<int>(nodes.size()) + 1;
    n.address = net::IpAddress::v4(10, 0, static_cast<uint8_t>(i), 1);
    n.rttNs = 100 * kUs * i;
    const QStringList parts = item.split(QLatin1Char(':'));
    n.silent = parts.front() == QLatin1String("s");
    for (const QString& p : parts.mid(1)) {
      if (p == QLatin1String("x")) {
        n.refuses = QStringLiteral("Communication administratively prohibited");
        continue;
      }
      ScriptedPathTransport::Drops d;
      d.modulus = p.mid(1).section(QLatin1Char('/'), 0, 0).toInt();
      d.below = p.section(QLatin1Char('/'), 1).toInt();
      (p.startsWith(QLatin1Char('o')) ? n.own : n.forward) = d;
    }
    nodes.push_back(n);
  }
  // The target answers from its own address.
  nodes.back().address = net::IpAddress::v4(10, 0, 99, 1);
  return nodes;
}

struct Recorder final : sonarello::watch::RouteWatchEvents {
  bool over = false;
  RunEnd end;
  qint64 sent = 0;
  std::function<void(qint64)> onSent;
  void cycleSent(qint64 cycle) override {
    sent = cycle;
    if (onSent) onSent(cycle);
  }
  std::function<void()> onEnded;
  void ended(const RunEnd& e) override {
    over = true;
    end = e;
    if (onEnded) onEnded();
  }
};

struct Lab {
  probe::ProbeCore core;
  ScriptedPathTransport* transport = nullptr;
  Recorder events;
  std::unique_ptr<RouteWatch> watch;

  explicit Lab(const QString& spec, probe::TransportKind kind = probe::TransportKind::Icmp) {
    auto t = std::make_unique<ScriptedPathTransport>(path(spec));
    transport = t.get();
    core.setTransport(kind, std::move(t));
    watch = std::make_unique<RouteWatch>(core, events);
  }
  static WatchSettings settings(int cycles) {
    WatchSettings s;
    s.cycles = cycles;
    s.intervalMs = 2;
    s.timeoutMs = 40;
    s.packetSize = 32;
    s.maxHops = 8;
    s.names = false;
    return s;
  }
  // Runs the watch to its end; false when it did not end in time.
  bool run(const WatchSettings& s) {
    // An event loop of its own: QTest's waits sleep between their checks,
    // which would hold the cycles back.
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    events.onEnded = [&loop] { loop.quit(); };
    watch->start(QStringLiteral("10.0.99.1"), s);
    if (!events.over) {
      limit.start(20000);
      loop.exec();
    }
    events.onEnded = nullptr;
    return events.over;
  }
  const sonarello::watch::WatchTable& table() const { return watch->table(); }
  double loss(int hop) const {
    const auto& f = table().rows()[static_cast<size_t>(hop - 1)].figures();
    return static_cast<double>(f.lost()) * 100.0 / static_cast<double>(f.sent());
  }
};

}  // namespace

class TestRouteWatch : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void scriptedPaths_data() {
    QTest::addColumn<QString>("spec");
    QTest::addColumn<QString>("losses");  // per hop, percent; "?" for a silent hop
    QTest::addColumn<QString>("own");
    QTest::addColumn<int>("pathLoss");
    QTest::newRow("a clean path") << "r r r t"
                                  << "0 0 0 0"
                                  << "" << 0;
    QTest::newRow("40 % own replies dropped at r2, 20 % forwarded dropped at r3")
        << "r r:o5/2 r:f5/1 t"
        << "0 40 0 20"
        << "2" << 4;
    QTest::newRow("20 % forwarded dropped at r1, 40 % own replies dropped at r3")
        << "r:f5/1 r r:o5/2 t"
        << "0 20 52 20"
        << "3" << 2;
    QTest::newRow("a silent router") << "r s r t"
                                     << "0 ? 0 0"
                                     << "2" << 0;
  }
  void scriptedPaths() {
    QFETCH(QString, spec);
    QFETCH(QString, losses);
    QFETCH(QString, own);
    QFETCH(int, pathLoss);
    Lab lab(spec);
    QVERIFY(lab.run(Lab::settings(100)));
    QCOMPARE(lab.events.end.why, RunEnd::Why::Complete);
    QVERIFY(lab.events.end.reached);
    const QStringList expected = losses.split(QLatin1Char(' '));
    QCOMPARE(lab.table().rows().size(), size_t(expected.size()));
    QCOMPARE(lab.table().targetHop(), expected.size());
    QCOMPARE(lab.table().cyclesCounted(), 100);
    for (int h = 1; h <= expected.size(); ++h) {
      const auto& row = lab.table().rows()[static_cast<size_t>(h - 1)];
      QCOMPARE(row.figures().sent(), 100);
      if (expected[h - 1] == QLatin1String("?")) {
        QVERIFY(row.nodes().empty());
        QCOMPARE(row.figures().received(), 0);
        continue;
      }
      // The first cycles probe past the target until it is heard, which
      // moves the counters' phase: a few points either way.
      QVERIFY2(qAbs(lab.loss(h) - expected[h - 1].toDouble()) <= 5,
               qPrintable(QStringLiteral("hop %1: %2 %").arg(h).arg(lab.loss(h))));
      QCOMPARE(row.nodes().size(), size_t(1));
      QCOMPARE(row.mainNode()->target, h == expected.size());
    }
    const auto verdict = lab.watch->verdict();
    QStringList ownHops;
    for (int h : verdict.ownLossHops) ownHops << QString::number(h);
    QCOMPARE(ownHops.join(QLatin1Char(' ')), own);
    QCOMPARE(verdict.pathLossFromHop.value_or(0), pathLoss);
  }

  // Echo replies with our data from another address than the target's:
  // a node at that hop, never the target answering.
  void aReplyFromAnotherAddressIsNotTheTarget() {
    Lab lab(QStringLiteral("r r t"));
    lab.transport->path().back().address = net::IpAddress::v4(10, 0, 98, 1);
    QVERIFY(lab.run(Lab::settings(20)));
    QVERIFY(!lab.events.end.reached);
    QCOMPARE(lab.table().targetHop(), 0);
    const auto& rows = lab.table().rows();
    QVERIFY(rows.size() >= 3);
    QVERIFY(!rows[2].mainNode()->target);
    QCOMPARE(rows[2].mainNode()->address, QStringLiteral("10.0.98.1"));
  }

  // Over TCP a probe that reaches the target is a connection to its
  // service: the first cycle grows towards the target as a trace does, and
  // every later one sends exactly one probe that reaches it. The rows are
  // those ICMP gives.
  void cyclesOverTcpSpareTheTarget_data() {
    QTest::addColumn<QString>("spec");
    QTest::addColumn<bool>("tcp");
    QTest::addColumn<int>("toTarget");  // probes that reached it in 10 cycles
    // ICMP: the first cycle probes every hop limit up to the maximum (8).
    QTest::newRow("ICMP") << "r r r t" << false << 5 + 9;
    QTest::newRow("TCP") << "r r r t" << true << 3 + 9;
    QTest::newRow("TCP, a silent router") << "r s r t" << true << 3 + 9;
    QTest::newRow("TCP, the target at hop 1") << "t" << true << 3 + 9;
  }
  void cyclesOverTcpSpareTheTarget() {
    QFETCH(QString, spec);
    QFETCH(bool, tcp);
    QFETCH(int, toTarget);
    Lab lab(spec, tcp ? probe::TransportKind::Tcp : probe::TransportKind::Icmp);
    WatchSettings s = Lab::settings(10);
    s.intervalMs = 50;  // each cycle settled before the next
    if (tcp) s.port = 443;
    QVERIFY(lab.run(s));
    QCOMPARE(lab.events.end.why, RunEnd::Why::Complete);
    const int hops = int(spec.split(QLatin1Char(' ')).size());
    QCOMPARE(lab.table().targetHop(), hops);
    QCOMPARE(lab.table().rows().size(), size_t(hops));
    for (const auto& row : lab.table().rows()) QCOMPARE(row.figures().sent(), 10);
    QCOMPARE(lab.events.end.received, 10);
    QCOMPARE(lab.transport->sentToTarget(), quint64(toTarget));
  }

  // The path changes mid-run: rows leave and join, and no probe counts as
  // lost on the path.
  void pathChangesCountNoLoss_data() {
    QTest::addColumn<QString>("changes");  // "cycle:path;..."
    QTest::addColumn<int>("hops");         // the target's hop at the end
    QTest::addColumn<int>("silentHop");    // a hop that may show loss, 0: none
    QTest::newRow("nearer, then further") << "30:r r t;60:r r r r t" << 5 << 0;
    // The probe at the target's old hop goes unanswered: after a few cycles
    // the watch looks further and finds the target behind the new router.
    QTest::newRow("a silent router joins before the target") << "30:r r r s t" << 5 << 4;
  }
  void pathChangesCountNoLoss() {
    QFETCH(QString, changes);
    QFETCH(int, hops);
    QFETCH(int, silentHop);
    Lab lab(QStringLiteral("r r r t"));
    lab.events.onSent = [&](qint64 cycle) {
      for (const QString& change : changes.split(QLatin1Char(';')))
        if (cycle == change.section(QLatin1Char(':'), 0, 0).toLongLong())
          lab.transport->setPath(path(change.section(QLatin1Char(':'), 1)));
    };
    QVERIFY(lab.run(Lab::settings(90)));
    QCOMPARE(lab.table().targetHop(), hops);
    QCOMPARE(lab.table().rows().size(), size_t(hops));
    for (const auto& row : lab.table().rows())
      QVERIFY2(row.figures().lost() == 0 || row.hop() == silentHop,
               qPrintable(QStringLiteral("hop %1").arg(row.hop())));
    // Hop 3 was the target, then a router, then a router again.
    if (silentHop == 0) QCOMPARE(lab.table().rows()[2].nodes().size(), size_t(2));
    const auto verdict = lab.watch->verdict();
    QVERIFY2(!verdict.pathLossFromHop, qPrintable(verdict.text));
    QVERIFY(verdict.text.startsWith(QStringLiteral("No loss to the target.")));
  }

  // A silent router joins right before the target: the watch follows
  // within kForgetAfter cycles, judged as soon as the target's answers are
  // overdue, not when the lost probes time out. Whatever the timeout, the
  // target's new row misses only those cycles.
  void pathChangeFollowedWithinThreeCycles_data() {
    QTest::addColumn<int>("timeoutMs");
    QTest::newRow("timeout 40 ms") << 40;
    QTest::newRow("timeout 1.5 s") << 1500;
  }
  void pathChangeFollowedWithinThreeCycles() {
    QFETCH(int, timeoutMs);
    Lab lab(QStringLiteral("r r r t"));
    lab.events.onSent = [&](qint64 cycle) {
      if (cycle == 10) lab.transport->setPath(path(QStringLiteral("r r r s t")));
    };
    WatchSettings s = Lab::settings(40);
    s.intervalMs = 25;
    s.timeoutMs = timeoutMs;
    QVERIFY(lab.run(s));
    QCOMPARE(lab.table().targetHop(), 5);
    QCOMPARE(lab.table().rows().size(), size_t(5));
    // Cycles 11, 12 and 13 go to the old hop and miss; 14 on find it.
    QCOMPARE(lab.table().rows()[4].figures().sent(), 40 - 13);
    QCOMPARE(lab.table().rows()[4].figures().lost(), 0);
    QCOMPARE(lab.table().rows()[3].figures().received(), 10);
    const auto verdict = lab.watch->verdict();
    QVERIFY2(verdict.text.startsWith(QStringLiteral("No loss to the target.")),
             qPrintable(verdict.text));
  }

  // The target stops answering for 20 cycles (0.5 s) and comes back.
  // Meanwhile the watch looks further (rows join, once their cycles count:
  // seen only when the timeout is shorter than the outage); once it
  // answers again its hop is known at once, the rows found only while it
  // was silent leave, and the outage is the target's loss, drawn as one
  // block in the order the cycles were sent, whatever the timeout.
  void anOutageHeals_data() {
    QTest::addColumn<int>("timeoutMs");
    QTest::newRow("timeout 200 ms") << 200;
    QTest::newRow("timeout 2 s") << 2000;
  }
  void anOutageHeals() {
    QFETCH(int, timeoutMs);
    Lab lab(QStringLiteral("r r r t"));
    size_t widest = 0;
    QList<int> probedAfter;  // hop limits probed by the cycles after it came back
    lab.events.onSent = [&](qint64 cycle) {
      widest = std::max(widest, lab.table().rows().size());
      if (cycle == 10) lab.transport->path().back().silent = true;
      if (cycle == 30) lab.transport->path().back().silent = false;
      if (cycle > 32) probedAfter << lab.table().probeHops();
    };
    WatchSettings s = Lab::settings(50);
    s.intervalMs = 25;
    s.timeoutMs = timeoutMs;
    QVERIFY(lab.run(s));
    QVERIFY(lab.events.end.reached);
    if (timeoutMs < 500) QVERIFY2(widest > 4, qPrintable(QString::number(widest)));
    QCOMPARE(lab.table().rows().size(), size_t(4));
    QCOMPARE(lab.table().targetHop(), 4);
    for (int h = 1; h <= 3; ++h) QCOMPARE(lab.table().rows()[size_t(h - 1)].figures().lost(), 0);
    QCOMPARE(lab.table().rows()[3].figures().lost(), 20);
    QCOMPARE(probedAfter, QList<int>(probedAfter.size(), 4));
    // The target's timeline: answers, one block of 20 losses, answers.
    const std::vector<qint64> line = lab.table().timeline(4);
    QCOMPARE(line.size(), size_t(50));
    QString shape;
    for (const qint64 v : line) {
      const QChar c = v >= 0 ? QLatin1Char('a') : v == -1 ? QLatin1Char('L') : QLatin1Char('?');
      if (shape.isEmpty() || shape.back() != c) shape += c;
    }
    QCOMPARE(shape, QStringLiteral("aLa"));
    QCOMPARE(std::count(line.begin(), line.end(), qint64(-1)), 20);
    const auto verdict = lab.watch->verdict();
    QVERIFY2(!verdict.text.contains(QStringLiteral("never")), qPrintable(verdict.text));
    QCOMPARE(verdict.pathLossFromHop.value_or(0), 4);
  }

  // A node that refuses the probes (unreachable, prohibited) ends the path
  // where it answers, cycle by cycle, with the reason in its row and the
  // verdict; a refusal that stops lets the path heal.
  void aRefusalEndsThePath_data() {
    QTest::addColumn<QString>("spec");
    QTest::addColumn<int>("refusingUntil");  // cycle; 0: to the end
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("verdict");
    QTest::newRow("the target refuses")
        << "r r r t:x" << 0 << 4
        << "The target refuses the probes at hop 4: Communication administratively prohibited.";
    QTest::newRow("a router refuses the route")
        << "r r:x r t" << 0 << 2
        << "The path ends at hop 2 (10.0.2.1): Communication administratively prohibited.";
    QTest::newRow("a router refuses for a while, then forwards again")
        << "r r:x r t" << 15 << 4 << "No loss to the target.";
  }
  void aRefusalEndsThePath() {
    QFETCH(QString, spec);
    QFETCH(int, refusingUntil);
    QFETCH(int, rows);
    QFETCH(QString, verdict);
    Lab lab(spec);
    lab.events.onSent = [&](qint64 cycle) {
      if (refusingUntil > 0 && cycle == refusingUntil)
        for (Node& n : lab.transport->path()) n.refuses.clear();
    };
    WatchSettings s = Lab::settings(40);
    s.intervalMs = 5;
    QVERIFY(lab.run(s));
    QCOMPARE(lab.table().rows().size(), size_t(rows));
    const auto& end = lab.table().rows()[size_t(rows - 1)];
    if (refusingUntil == 0) {
      QVERIFY(!lab.events.end.reached);
      QCOMPARE(end.refusals(), 40);
      QCOMPARE(end.figures().lost(), 0);
      QCOMPARE(end.refusal(), QStringLiteral("Communication administratively prohibited"));
      // Hop limits past the refusal are probed only until it is heard.
      QVERIFY(lab.transport->sent() < quint64(40 * rows + 8));
      for (const auto& row : lab.table().rows()) QCOMPARE(row.figures().sent(), 40);
    } else {
      // The first probe past r2 says the refusal is over: the next cycle
      // looks further and finds the target.
      QVERIFY(lab.events.end.reached);
      QCOMPARE(lab.table().targetHop(), 4);
      QCOMPARE(lab.table().refusalHop(), 0);
      QVERIFY(end.figures().sent() >= 40 - 20);
      QCOMPARE(end.figures().lost(), 0);
    }
    const QString text = lab.watch->verdict().text;
    QVERIFY2(text.contains(verdict) && !text.contains(QStringLiteral("never")), qPrintable(text));
  }

  // A stop while a cycle's probes are out: the watch ends once they have
  // settled, and none of them counts as lost.
  void stopWaitsForProbesInFlight() {
    Lab lab(QStringLiteral("r r r t"));
    // Slow answers: each cycle's probes are still out when the next leaves.
    for (Node& n : lab.transport->path()) n.rttNs = 15'000 * kUs;
    lab.events.onSent = [&](qint64 cycle) {
      if (cycle == 25) lab.watch->requestStop();
    };
    WatchSettings s = Lab::settings(0);
    s.timeoutMs = 1000;
    QVERIFY(lab.run(s));
    QCOMPARE(lab.events.end.why, RunEnd::Why::Stopped);
    QCOMPARE(lab.table().cyclesBegun(), 25);
    QCOMPARE(lab.table().cyclesCounted(), 25);
    QCOMPARE(lab.table().probesOpen(), size_t(0));
    for (const auto& row : lab.table().rows()) QCOMPARE(row.figures().lost(), 0);
    QCOMPARE(lab.events.end.received, 25);
  }

  void errorsEndAtOnce_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("maxHops");
    QTest::addColumn<bool>("v6only");
    QTest::addColumn<QString>("error");
    QTest::newRow("no host") << "  " << 30 << false << "Please select a Host to Watch first.";
    QTest::newRow("hops out of range")
        << "10.0.99.1" << 256 << false << "Maximum hops 256 is out of range: use 1 to 255.";
    QTest::newRow("an address of the other family")
        << "10.0.99.1" << 30 << true << "10.0.99.1 is not an IPv6 address.";
  }
  void errorsEndAtOnce() {
    QFETCH(QString, host);
    QFETCH(int, maxHops);
    QFETCH(bool, v6only);
    QFETCH(QString, error);
    Lab lab(QStringLiteral("r t"));
    WatchSettings s = Lab::settings(5);
    s.maxHops = maxHops;
    if (v6only) s.family = net::Family::V6;
    lab.watch->start(host, s);
    QVERIFY(!lab.events.over);  // told from the event loop
    QTRY_VERIFY(lab.events.over);
    QCOMPARE(lab.events.end.why, RunEnd::Why::Error);
    QVERIFY(lab.events.end.fatal);
    QCOMPARE(lab.events.end.error, error);
    QCOMPARE(lab.transport->sent(), quint64(0));
  }
};

QTEST_GUILESS_MAIN(TestRouteWatch)
#include "tst_routewatch.moc"
