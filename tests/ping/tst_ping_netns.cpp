// Counted ping runs of the window with the real echo engine, toward a
// target in network namespaces that the test builds and removes. The
// target counts the echo requests that reach it (an nftables counter) and
// answers all, some or none of them. The window runs in a child process
// started inside the client namespace. Needs root (CI runs as root).

#include <QRegularExpression>
#include <QScopeGuard>
#include <QtTest>

#include "NetnsFixture.h"

namespace {

using Family = NetnsFixture::Family;

struct PingRun {
  bool ok = false;
  bool ended = false;
  QString caption;
  qint64 sent = -1;
  QStringList labels;
  QString pane;
};

PingRun parseRun(const QString& text) {
  for (const QString& raw : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    const QStringList parts = raw.split(QLatin1Char('\t'));
    if (parts.value(0) != QLatin1String("ping")) continue;
    QHash<QString, QString> f;
    for (const QString& p : parts.mid(1))
      f.insert(p.section(QLatin1Char('='), 0, 0), p.section(QLatin1Char('='), 1));
    PingRun r;
    r.ok = true;
    r.ended = f.value(QStringLiteral("ended")) == QLatin1String("1");
    r.caption = f.value(QStringLiteral("caption"));
    r.sent = f.value(QStringLiteral("sent")).toLongLong();
    r.labels = f.value(QStringLiteral("labels")).split(QLatin1Char('|'), Qt::SkipEmptyParts);
    r.pane = QString::fromUtf8(
        QByteArray::fromPercentEncoding(f.value(QStringLiteral("pane")).toLatin1()));
    return r;
  }
  return {};
}

// Counts the echo requests that reach the target, then applies the row's
// rule to them.
QString targetRules(Family family, const QString& rule) {
  const QString proto = family == Family::V4 ? QStringLiteral("icmp") : QStringLiteral("icmpv6");
  QString script = QStringLiteral(
                       "table inet snr_count {\n"
                       "  chain in {\n"
                       "    type filter hook input priority 0; policy accept;\n"
                       "    %1 type echo-request counter\n")
                       .arg(proto);
  if (!rule.isEmpty()) script += QStringLiteral("    %1 type echo-request %2\n").arg(proto, rule);
  return script + QStringLiteral("  }\n}\n");
}

}  // namespace

class TestPingNetns : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<NetnsFixture> chain_;

  PingRun ping(const QStringList& args) {
    const auto r = chain_->runProbing(QStringLiteral("client"),
                                      QStringLiteral(PING_WINDOW_PROBE_PATH), args, 120000);
    const PingRun run = parseRun(r.out);
    if (r.exitCode != 0 || !run.ok)
      qWarning().noquote() << "probe failed:" << r.exitCode << r.out << r.err;
    return run;
  }

  // Echo requests counted in the target since its rules were written.
  qint64 requestsAtTarget() {
    QString out;
    if (chain_->exec(QStringLiteral("target"),
                     {QStringLiteral("nft"), QStringLiteral("list"), QStringLiteral("table"),
                      QStringLiteral("inet"), QStringLiteral("snr_count")},
                     &out) != 0)
      return -1;
    static const QRegularExpression counter(QStringLiteral("counter packets (\\d+)"));
    const auto m = counter.match(out);
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
  }

 private Q_SLOTS:
  void initTestCase() {
    QString why;
    if (!NetnsFixture::available(&why)) QSKIP(qPrintable(why));
    chain_ = std::make_unique<NetnsFixture>();
    QString error;
    QVERIFY2(chain_->build(1, &error), qPrintable(error));
    QVERIFY2(chain_->useLabSockets(&error), qPrintable(error));
    // The first packets over fresh links can wait a second or more for the
    // neighbours to be found (IPv6 often loses its first solicitation): a
    // run of one with a long timeout settles the path before anything is
    // counted.
    for (const Family f : {Family::V4, Family::V6}) {
      const QString target = chain_->address(QStringLiteral("target"), f);
      const PingRun r = ping({QStringLiteral("host=") + target, QStringLiteral("count=1"),
                              QStringLiteral("timeout=5000")});
      QVERIFY2(r.pane.contains(QStringLiteral("Packets Received: 1\r\n")), qPrintable(r.pane));
    }
  }

  void cleanupTestCase() { chain_.reset(); }

  // A counted run sends its count and no more, whatever comes back, and
  // its summary counts exactly those requests.
  void countedRunSendsItsCount_data() {
    QTest::addColumn<int>("family");
    QTest::addColumn<QString>("rule");  // what the target does after counting
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("interval");
    QTest::addColumn<int>("timeout");
    QTest::addColumn<QList<int>>("answered");  // the sequences that get replies
    QTest::addColumn<QString>("loss");

    QTest::newRow("total loss, timeout longer than the interval")
        << int(Family::V4) << "drop" << 4 << 100 << 500 << QList<int>{} << "100.00";
    QTest::newRow("total loss, IPv6")
        << int(Family::V6) << "drop" << 4 << 100 << 500 << QList<int>{} << "100.00";
    QTest::newRow("every third request dropped")
        << int(Family::V4) << "numgen inc mod 3 == 2 drop" << 12 << 150 << 600
        << QList<int>{1, 2, 4, 5, 7, 8, 10, 11} << "33.33";
    QTest::newRow("all answered") << int(Family::V4) << "" << 5 << 50 << 1000
                                  << QList<int>{1, 2, 3, 4, 5} << "0.00";
  }

  void countedRunSendsItsCount() {
    QFETCH(int, family);
    QFETCH(QString, rule);
    QFETCH(int, count);
    QFETCH(int, interval);
    QFETCH(int, timeout);
    QFETCH(QList<int>, answered);
    QFETCH(QString, loss);
    const auto f = Family(family);
    QVERIFY(chain_->nft(QStringLiteral("target"), targetRules(f, rule)));
    auto restore = qScopeGuard([this] {
      chain_->nft(QStringLiteral("target"), QStringLiteral("delete table inet snr_count\n"));
    });
    const QString target = chain_->address(QStringLiteral("target"), f);

    const PingRun r = ping({QStringLiteral("host=") + target, QStringLiteral("count=%1").arg(count),
                            QStringLiteral("interval=%1").arg(interval),
                            QStringLiteral("timeout=%1").arg(timeout)});
    QVERIFY(r.ok);
    QVERIFY2(r.ended, qPrintable(r.pane));
    QCOMPARE(r.caption, QStringLiteral("Pin&g"));

    static const QRegularExpression sentLine(QStringLiteral("Packets Sent    : (\\d+)\r\n"));
    static const QRegularExpression receivedLine(QStringLiteral("Packets Received: (\\d+)\r\n"));
    static const QRegularExpression lossLine(QStringLiteral("Percentage Lost : ([0-9.]+)%\r\n"));
    const qint64 atTarget = requestsAtTarget();
    qInfo().noquote() << QStringLiteral(
                             "requests at the target %1, summary sent %2 received %3 "
                             "lost %4%, Sent label %5")
                             .arg(atTarget)
                             .arg(sentLine.match(r.pane).captured(1),
                                  receivedLine.match(r.pane).captured(1),
                                  lossLine.match(r.pane).captured(1),
                                  r.labels.value(0) + " .. " + r.labels.value(r.labels.size() - 1));

    // Requests that actually left.
    QCOMPARE(atTarget, qint64(count));
    QCOMPARE(r.sent, qint64(count));

    // One line per request, and the replies are those of the answered ones.
    static const QRegularExpression replyLine(
        QStringLiteral(" Packet received, icmp_seq= (\\d+), time= \\d+ ms\r\n"));
    QList<int> replied;
    for (auto it = replyLine.globalMatch(r.pane); it.hasNext();)
      replied << it.next().captured(1).toInt();
    std::sort(replied.begin(), replied.end());
    QCOMPARE(replied, answered);
    QCOMPARE(r.pane.count(QStringLiteral(" Timeout occured, Packet lost! \r\n")),
             count - answered.size());

    // The summary, exactly.
    const QString times =
        answered.isEmpty() ? QRegularExpression::escape(
                                 QStringLiteral("  Minimum:0 ms \\ Average:0 ms \\ Maximum:0 ms"))
                           : QStringLiteral(
                                 "  Minimum:\\d+ ms \\\\ Average:\\d+ ms \\\\ "
                                 "Maximum:\\d+ ms");
    const QRegularExpression summary(
        QStringLiteral("\r\n\r\nPing Results for ") + QRegularExpression::escape(target) +
        QRegularExpression::escape(
            QStringLiteral("\r\nPackets Sent    : %1\r\nPackets Received: %2\r\n"
                           "Percentage Lost : %3%\r\n\r\nTrip Times\r\n")
                .arg(count)
                .arg(answered.size())
                .arg(loss)) +
        times + QStringLiteral("$"));
    QVERIFY2(summary.match(r.pane).hasMatch(), qPrintable(r.pane));
    QVERIFY(r.pane.startsWith(QStringLiteral("Pinging ") + target + QStringLiteral("\r\n\r\n")));

    // The Sent label counted up to the count and never past it.
    QStringList expectedLabels;
    for (int i = 1; i <= count; ++i) expectedLabels << QStringLiteral("%1 / %2").arg(i).arg(count);
    QCOMPARE(r.labels, expectedLabels);
  }
};

QTEST_GUILESS_MAIN(TestPingNetns)
#include "tst_ping_netns.moc"
