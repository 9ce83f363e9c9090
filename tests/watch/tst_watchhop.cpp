// One hop of a route watch: its nodes and their counts, its figures, the
// ring of recent round trips, and the bounds that keep a long watch small.

#include <QtTest>

#include "watch/WatchHop.h"

using sonarello::stats::kNoValue;
using sonarello::watch::WatchHop;

namespace {
net::IpAddress node(int i) { return net::IpAddress::v4(10, 0, 0, static_cast<uint8_t>(i)); }
}  // namespace

class TestWatchHop : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // "n<i>:<us>" a reply from node i after that many microseconds, "x" a
  // loss; then the figures and the ring as they should read.
  void figures_data() {
    QTest::addColumn<QString>("probes");
    QTest::addColumn<int>("nodes");
    QTest::addColumn<qint64>("lastNs");
    QTest::addColumn<QString>("history");  // microseconds, "x" for a loss
    QTest::newRow("nothing yet") << "" << 0 << kNoValue << "";
    QTest::newRow("one node") << "n1:100 n1:300" << 1 << qint64(300'000) << "100 300";
    QTest::newRow("a loss last: Last is the latest answer")
        << "n1:100 x" << 1 << qint64(100'000) << "100 x";
    QTest::newRow("a balanced hop")
        << "n1:100 n2:200 n1:100" << 2 << qint64(100'000) << "100 200 100";
  }
  void figures() {
    QFETCH(QString, probes);
    QFETCH(int, nodes);
    QFETCH(qint64, lastNs);
    QFETCH(QString, history);
    WatchHop hop(3);
    for (const QString& p : probes.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
      if (p == QLatin1String("x")) {
        hop.addLoss();
      } else {
        const int i = p.mid(1).section(QLatin1Char(':'), 0, 0).toInt();
        hop.addReply(node(i), 0, QStringLiteral("10.0.0.%1").arg(i), false,
                     p.section(QLatin1Char(':'), 1).toLongLong() * 1000);
      }
    }
    QCOMPARE(int(hop.nodes().size()), nodes);
    QCOMPARE(hop.lastNs(), lastNs);
    QStringList ring;
    for (qint64 ns : hop.history())
      ring << (ns == kNoValue ? QStringLiteral("x") : QString::number(ns / 1000));
    QCOMPARE(ring.join(QLatin1Char(' ')), history);
    QCOMPARE(hop.figures().sent(),
             qint64(probes.split(QLatin1Char(' '), Qt::SkipEmptyParts).size()));
    if (nodes > 0) QCOMPARE(hop.mainNode()->address, QStringLiteral("10.0.0.1"));
  }

  // However long it runs and however many nodes answer, a hop keeps
  // kMaxNodes nodes and kHistory round trips; every answer still counts.
  void bounded() {
    WatchHop hop(1);
    const int answers = 10 * WatchHop::kHistory;
    for (int i = 0; i < answers; ++i)
      hop.addReply(node(i % 40 + 1), 0, QString::number(i % 40 + 1), false, i * 1000);
    QCOMPARE(int(hop.nodes().size()), WatchHop::kMaxNodes);
    qint64 counted = hop.otherReplies();
    for (const auto& n : hop.nodes()) counted += n.received;
    QCOMPARE(counted, qint64(answers));
    QCOMPARE(hop.figures().received(), qint64(answers));
    const std::vector<qint64> ring = hop.history();
    QCOMPARE(int(ring.size()), WatchHop::kHistory);
    QCOMPARE(ring.front(), qint64(answers - WatchHop::kHistory) * 1000);
    QCOMPARE(ring.back(), qint64(answers - 1) * 1000);
  }
};

QTEST_GUILESS_MAIN(TestWatchHop)
#include "tst_watchhop.moc"
