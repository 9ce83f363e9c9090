// The window's trace with the real echo engine across routers in network
// namespaces that the test builds and removes. The window runs in a child
// process started inside the client namespace, which has private hosts and
// resolver files and no route out. Needs root (CI runs as root).

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QtTest>

#include "LabNameServer.h"
#include "NetnsFixture.h"

namespace {

using Family = NetnsFixture::Family;

struct TraceRun {
  bool ok = false;
  qint64 ms = -1;
  int hop = -1;
  int stop = 0;
  QString caption;
  bool enabled = false;
  QString status;
  bool busy = true;
  QString pane;
};

QList<TraceRun> parseRuns(const QString& text) {
  QList<TraceRun> runs;
  for (const QString& raw : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    const QStringList parts = raw.split(QLatin1Char('\t'));
    if (parts.value(0) != QLatin1String("trace")) continue;
    QHash<QString, QString> f;
    for (const QString& p : parts.mid(1))
      f.insert(p.section(QLatin1Char('='), 0, 0), p.section(QLatin1Char('='), 1));
    TraceRun r;
    r.ok = true;
    r.ms = f.value(QStringLiteral("ms")).toLongLong();
    r.hop = f.value(QStringLiteral("hop")).toInt();
    r.stop = f.value(QStringLiteral("stop")).toInt();
    r.caption = f.value(QStringLiteral("caption"));
    r.enabled = f.value(QStringLiteral("enabled")) == QLatin1String("1");
    r.status = f.value(QStringLiteral("status"));
    r.busy = f.value(QStringLiteral("busy")) == QLatin1String("1");
    r.pane = QString::fromUtf8(
        QByteArray::fromPercentEncoding(f.value(QStringLiteral("pane")).toLatin1()));
    runs << r;
  }
  return runs;
}

// Three latency fields that all got a reply.
const QString kReplies = QStringLiteral("(?: {0,3}\\d{1,4}ms ){3}");

QString hopLine(int hop, const QString& node) {
  return QRegularExpression::escape(QString::number(hop).leftJustified(4)) + kReplies +
         QRegularExpression::escape(QStringLiteral("- ") + node + QStringLiteral("\r\n"));
}

QString headLines(const QString& header) {
  return QRegularExpression::escape(header +
                                    QStringLiteral("\r\n\r\nHop        Latency       - Node\r\n"));
}

const char* const kSilentRouter =
    "table inet snr_trace_silent {\n"
    "  chain out {\n"
    "    type filter hook output priority 0; policy accept;\n"
    "    icmp type time-exceeded drop\n"
    "    icmpv6 type time-exceeded drop\n"
    "  }\n"
    "}\n";

}  // namespace

class TestTraceNetns : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<NetnsFixture> chain_;

  TraceRun trace(const QStringList& args) {
    const auto r = chain_->runProbing(QStringLiteral("client"),
                                      QStringLiteral(TRACE_WINDOW_PROBE_PATH), args, 120000);
    const auto runs = parseRuns(r.out);
    if (r.exitCode != 0 || runs.size() != 1) {
      qWarning().noquote() << "probe failed:" << r.exitCode << r.out << r.err;
      return {};
    }
    return runs[0];
  }

  void checkIdleAfterwards(const TraceRun& r) {
    QCOMPARE(r.caption, QStringLiteral("&Trace"));
    QVERIFY(r.enabled);
    QCOMPARE(r.status, QStringLiteral("Sonarello"));
    QVERIFY(!r.busy);
  }

  QString addr(const char* node, Family f) const {
    return chain_->address(QString::fromLatin1(node), f);
  }

  void setTargetSilent(bool on) {
    const QString v = on ? QStringLiteral("1") : QStringLiteral("0");
    chain_->sysctl(QStringLiteral("target"), QStringLiteral("net.ipv4.icmp_echo_ignore_all"), v);
    chain_->sysctl(QStringLiteral("target"), QStringLiteral("net.ipv6.icmp.echo_ignore_all"), v);
  }

 private Q_SLOTS:
  void initTestCase() {
    QString why;
    if (!NetnsFixture::available(&why)) QSKIP(qPrintable(why));
    chain_ = std::make_unique<NetnsFixture>();
    QString error;
    QVERIFY2(chain_->build(3, &error), qPrintable(error));
    QVERIFY2(chain_->useLabSockets(&error), qPrintable(error));
  }

  void cleanupTestCase() { chain_.reset(); }

  void routersAndTarget_data() {
    QTest::addColumn<int>("family");
    QTest::addColumn<bool>("named");
    QTest::newRow("IPv4 by address") << int(Family::V4) << false;
    QTest::newRow("IPv6 by address") << int(Family::V6) << false;
    QTest::newRow("IPv4 by name") << int(Family::V4) << true;
    QTest::newRow("IPv6 by name") << int(Family::V6) << true;
  }

  void routersAndTarget() {
    QFETCH(int, family);
    QFETCH(bool, named);
    const auto f = Family(family);
    // Names for two routers and the target; r3 has none and shows its number.
    if (named) {
      QVERIFY(
          chain_->setClientHosts({addr("r1", f) + QStringLiteral(" r1.sonarello.test"),
                                  addr("r2", f) + QStringLiteral(" r2.sonarello.test"),
                                  addr("target", f) + QStringLiteral(" target.sonarello.test")}));
    }
    auto restore = qScopeGuard([this] { chain_->setClientHosts({}); });
    const QString target = addr("target", f);
    const auto r = trace(
        {QStringLiteral("host=") + (named ? QStringLiteral("target.sonarello.test") : target)});
    QVERIFY(r.ok);
    QString expected;
    if (named) {
      expected = headLines(QStringLiteral("Running Trace on target.sonarello.test [") + target +
                           QStringLiteral("]")) +
                 hopLine(1, QStringLiteral("r1.sonarello.test")) +
                 hopLine(2, QStringLiteral("r2.sonarello.test")) + hopLine(3, addr("r3", f)) +
                 hopLine(4, QStringLiteral("target.sonarello.test"));
    } else {
      expected = headLines(QStringLiteral("Running Trace on ") + target) +
                 hopLine(1, addr("r1", f)) + hopLine(2, addr("r2", f)) + hopLine(3, addr("r3", f)) +
                 hopLine(4, target);
    }
    expected += QRegularExpression::escape(QStringLiteral("Trace complete.\r\n"));
    const QRegularExpression re(QLatin1Char('^') + expected + QLatin1Char('$'));
    QVERIFY2(re.match(r.pane).hasMatch(), qPrintable(r.pane));
    QCOMPARE(r.hop, 4);
    checkIdleAfterwards(r);
    qInfo("trace of 3 routers and the target: %lld ms", r.ms);
  }

  void silentRouterLeavesItsHopOut_data() {
    QTest::addColumn<int>("family");
    QTest::newRow("IPv4") << int(Family::V4);
    QTest::newRow("IPv6") << int(Family::V6);
  }

  void silentRouterLeavesItsHopOut() {
    QFETCH(int, family);
    const auto f = Family(family);
    QVERIFY(chain_->nft(QStringLiteral("r2"), QString::fromLatin1(kSilentRouter)));
    auto restore = qScopeGuard([this] {
      chain_->nft(QStringLiteral("r2"), QStringLiteral("delete table inet snr_trace_silent\n"));
    });
    const QString target = addr("target", f);
    const auto r = trace({QStringLiteral("host=") + target});
    QVERIFY(r.ok);
    const QRegularExpression re(
        QLatin1Char('^') + headLines(QStringLiteral("Running Trace on ") + target) +
        hopLine(1, addr("r1", f)) + hopLine(3, addr("r3", f)) + hopLine(4, target) +
        QRegularExpression::escape(QStringLiteral("Trace complete.\r\n")) + QLatin1Char('$'));
    QVERIFY2(re.match(r.pane).hasMatch(), qPrintable(r.pane));
    checkIdleAfterwards(r);
    qInfo("trace with a silent router: %lld ms", r.ms);
  }

  void routerIgnoringEchoCostsOneTimeout_data() {
    QTest::addColumn<int>("family");
    QTest::newRow("IPv4") << int(Family::V4);
    QTest::newRow("IPv6") << int(Family::V6);
  }

  // r2 answers the hop probe but ignores echo requests: its line has three
  // lost latency fields, and they cost one PingTimeout, not three.
  void routerIgnoringEchoCostsOneTimeout() {
    QFETCH(int, family);
    const auto f = Family(family);
    QVERIFY(chain_->ignoreEchoRequests(QStringLiteral("r2"), true));
    auto restore = qScopeGuard([this] { chain_->ignoreEchoRequests(QStringLiteral("r2"), false); });
    const QString target = addr("target", f);
    const auto r = trace({QStringLiteral("host=") + target, QStringLiteral("timeout=1500")});
    QVERIFY(r.ok);
    const QRegularExpression re(
        QLatin1Char('^') + headLines(QStringLiteral("Running Trace on ") + target) +
        hopLine(1, addr("r1", f)) +
        QRegularExpression::escape(QStringLiteral("2   ****** ****** ****** - ") + addr("r2", f) +
                                   QStringLiteral("\r\n")) +
        hopLine(3, addr("r3", f)) + hopLine(4, target) +
        QRegularExpression::escape(QStringLiteral("Trace complete.\r\n")) + QLatin1Char('$'));
    QVERIFY2(re.match(r.pane).hasMatch(), qPrintable(r.pane));
    checkIdleAfterwards(r);
    // Three timeouts one after the other took 4500 ms.
    QVERIFY2(r.ms >= 1450 && r.ms < 3500, qPrintable(QString::number(r.ms)));
    qInfo("trace past a router that ignores echo requests: %lld ms", r.ms);
  }

  void nodesSharingAReverseNameStayApart_data() { routerIgnoringEchoCostsOneTimeout_data(); }

  // r1 and r2 share a reverse name and r2 ignores echo requests: each hop
  // line measures its own node (r1 answers, r2 does not), whatever the
  // name may resolve to.
  void nodesSharingAReverseNameStayApart() {
    QFETCH(int, family);
    const auto f = Family(family);
    QVERIFY(chain_->setClientHosts({addr("r1", f) + QStringLiteral(" dup.sonarello.test"),
                                    addr("r2", f) + QStringLiteral(" dup.sonarello.test")}));
    QVERIFY(chain_->ignoreEchoRequests(QStringLiteral("r2"), true));
    auto restore = qScopeGuard([this] {
      chain_->setClientHosts({});
      chain_->ignoreEchoRequests(QStringLiteral("r2"), false);
    });
    const QString target = addr("target", f);
    const auto r = trace({QStringLiteral("host=") + target, QStringLiteral("timeout=1000")});
    QVERIFY(r.ok);
    const QRegularExpression re(
        QLatin1Char('^') + headLines(QStringLiteral("Running Trace on ") + target) +
        hopLine(1, QStringLiteral("dup.sonarello.test")) +
        QRegularExpression::escape(
            QStringLiteral("2   ****** ****** ****** - dup.sonarello.test\r\n")) +
        hopLine(3, addr("r3", f)) + hopLine(4, target) +
        QRegularExpression::escape(QStringLiteral("Trace complete.\r\n")) + QLatin1Char('$'));
    QVERIFY2(re.match(r.pane).hasMatch(), qPrintable(r.pane));
  }

  void rejectedRouteEndsTheTrace_data() {
    QTest::addColumn<int>("family");
    QTest::newRow("IPv4") << int(Family::V4);
    QTest::newRow("IPv6") << int(Family::V6);
  }

  // r2 rejects the route: its hop line, written by the hop prober's error
  // handler, is the last; the trace then runs out without sending.
  void rejectedRouteEndsTheTrace() {
    QFETCH(int, family);
    const auto f = Family(family);
    const QString target = chain_->rejectedAddress(f);
    const auto r = trace({QStringLiteral("host=") + target});
    QVERIFY(r.ok);
    const QRegularExpression re(
        QLatin1Char('^') + headLines(QStringLiteral("Running Trace on ") + target) +
        hopLine(1, addr("r1", f)) + hopLine(2, addr("r2", f)) +
        QRegularExpression::escape(QStringLiteral("Trace complete.\r\n")) + QLatin1Char('$'));
    QVERIFY2(re.match(r.pane).hasMatch(), qPrintable(r.pane));
    QCOMPARE(r.hop, 256);
    checkIdleAfterwards(r);
    // It took 165 s when every later hop asked r2 again.
    QVERIFY2(r.ms < 5000, qPrintable(QString::number(r.ms)));
    qInfo("trace to a rejected address: %lld ms", r.ms);
  }

  void stopRequestMidTrace_data() {
    QTest::addColumn<QString>("how");
    // At the first point after the last router's line.
    QTest::newRow("after a hop line") << "stop-when=- 10.77.2.2\\r\\n";
    // While the hop prober waits in the silent stretch beyond the routers.
    QTest::newRow("during silent hops") << "stop-after=1500";
  }

  void stopRequestMidTrace() {
    QFETCH(QString, how);
    // The target keeps quiet: without a stop the trace would try all 255 hops.
    setTargetSilent(true);
    auto restore = qScopeGuard([this] { setTargetSilent(false); });
    const QString target = addr("target", Family::V4);
    const auto r = trace({QStringLiteral("host=") + target, how});
    QVERIFY(r.ok);
    const QRegularExpression re(
        QLatin1Char('^') + headLines(QStringLiteral("Running Trace on ") + target) +
        hopLine(1, addr("r1", Family::V4)) + hopLine(2, addr("r2", Family::V4)) +
        hopLine(3, addr("r3", Family::V4)) +
        QRegularExpression::escape(QStringLiteral("Trace stopped by User.\r\n")) +
        QLatin1Char('$'));
    QVERIFY2(re.match(r.pane).hasMatch(), qPrintable(r.pane));
    QCOMPARE(r.stop, -1);
    QVERIFY2(r.hop >= 3 && r.hop < 255, qPrintable(QString::number(r.hop)));
    checkIdleAfterwards(r);
    // The request is seen when the hop prober's current wait ends.
    QVERIFY2(r.ms < 10000, qPrintable(QString::number(r.ms)));
    qInfo("stopped at hop %d after %lld ms", r.hop, r.ms);
  }

  // What the stop ends at once instead of waiting for: the lookup of the
  // target (its name server drops every query), by Escape or Alt+S while
  // the button is still off; a latency probe of a router that ignores echo
  // requests, by a click on Stop.
  void stopEndsWhatWouldWait_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("host");
    QTest::newRow("Escape during the lookup") << "key-after=1000,escape"
                                              << "slow.sonarello.test";
    QTest::newRow("Alt+S during the lookup") << "key-after=1000,alt+s"
                                             << "slow.sonarello.test";
    QTest::newRow("Stop inside a silent latency probe") << "stop-when=\\r\\n2   "
                                                        << "";
  }
  void stopEndsWhatWouldWait() {
    QFETCH(QString, how);
    QFETCH(QString, host);
    std::unique_ptr<LabNameServer> silent;
    if (!host.isEmpty()) {
      silent = std::make_unique<LabNameServer>(*chain_, QStringLiteral("client"),
                                               QHash<QString, QString>{}, -1);
      QString why;
      QVERIFY2(silent->ready(&why), qPrintable(why));
      QVERIFY(chain_->setClientResolver(
          QStringLiteral("nameserver 127.0.0.1\noptions timeout:30 attempts:1\n")));
    }
    QVERIFY(chain_->ignoreEchoRequests(QStringLiteral("r2"), true));
    auto restore = qScopeGuard([this] {
      chain_->ignoreEchoRequests(QStringLiteral("r2"), false);
      chain_->setClientResolver(
          QStringLiteral("nameserver 127.0.0.1\noptions timeout:1 attempts:1\n"));
    });
    const QString target = host.isEmpty() ? addr("target", Family::V4) : host;
    const auto r = trace({QStringLiteral("host=") + target, QStringLiteral("timeout=6000"), how});
    QVERIFY(r.ok);
    QString lines;
    if (host.isEmpty())
      lines = hopLine(1, addr("r1", Family::V4)) +
              QRegularExpression::escape(QStringLiteral("2   ****** ****** ****** - ") +
                                         addr("r2", Family::V4) + QStringLiteral("\r\n"));
    const QRegularExpression re(
        QLatin1Char('^') + headLines(QStringLiteral("Running Trace on ") + target) + lines +
        QRegularExpression::escape(QStringLiteral("Trace stopped by User.\r\n")) +
        QLatin1Char('$'));
    QVERIFY2(re.match(r.pane).hasMatch(), qPrintable(r.pane));
    QCOMPARE(r.stop, -1);
    checkIdleAfterwards(r);
    // Neither the lookup's bound (8 s) nor the probes' timeout (6 s).
    QVERIFY2(r.ms < 4000, qPrintable(QString::number(r.ms)));
  }

  void closingTheWindowMidTrace() {
    // While the hop prober waits in the silent stretch, the close box ends
    // the program: the wait is cut short, the trace returns without writing
    // anything more, and the event loop ends with 0.
    setTargetSilent(true);
    auto restore = qScopeGuard([this] { setTargetSilent(false); });
    const auto r = chain_->runProbing(
        QStringLiteral("client"), QStringLiteral(TRACE_WINDOW_PROBE_PATH),
        {QStringLiteral("host=") + addr("target", Family::V4), QStringLiteral("close-after=1500")},
        60000);
    QCOMPARE(r.exitCode, 0);
    QHash<QString, QString> f;
    for (const QString& line : r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
      const QStringList parts = line.split(QLatin1Char('\t'));
      if (parts.value(0) != QLatin1String("closed")) continue;
      for (const QString& p : parts.mid(1))
        f.insert(p.section(QLatin1Char('='), 0, 0), p.section(QLatin1Char('='), 1));
    }
    QVERIFY2(!f.isEmpty(), qPrintable(r.out + r.err));
    QCOMPARE(f.value(QStringLiteral("rc")), QStringLiteral("0"));
    QCOMPARE(f.value(QStringLiteral("trace-returned")), QStringLiteral("1"));
    QCOMPARE(f.value(QStringLiteral("unloaded")), QStringLiteral("1"));
    QCOMPARE(f.value(QStringLiteral("pane-changed")), QStringLiteral("0"));
    const int after = f.value(QStringLiteral("after-close-ms")).toInt();
    QVERIFY2(after >= 0 && after < 1000, qPrintable(QString::number(after)));
  }
};

QTEST_GUILESS_MAIN(TestTraceNetns)
#include "tst_trace_netns.moc"
