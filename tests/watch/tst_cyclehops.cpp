// Which hop limits one cycle of a route watch probes: a cycle driven over
// scripted paths, answers coming back in hop order (nearer hops answer
// first, as round trips grow along a path; a silent hop settles when its
// turn comes, as its timeout would).

#include <QtTest>
#include <set>

#include "watch/CycleHops.h"

using sonarello::watch::CycleHops;
using Answer = CycleHops::Answer;

namespace {

// One character per hop: 'n' a node on the way, 'x' silence, 'u' a node
// saying the probe cannot go on, 't' the target; hops past the text answer
// as the target does (or are silent after an 'x' ending, as a target that
// drops its probes).
Answer answerAt(const QString& path, int hop) {
  const QChar c = hop <= path.size() ? path[hop - 1] : path.back();
  switch (c.toLatin1()) {
    case 'n': return hop <= path.size() ? Answer::Node : Answer::None;
    case 't': return Answer::Target;
    case 'u': return Answer::End;
    default: return Answer::None;
  }
}

}  // namespace

class TestCycleHops : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void oneCycle_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("limit");
    QTest::addColumn<bool>("tcp");
    QTest::addColumn<bool>("lengthKnown");
    QTest::addColumn<int>("firstBatch");  // hop limits sent at the start
    QTest::addColumn<int>("sent");        // hop limits sent in all
    QTest::addColumn<int>("atTarget");    // of them, those at or past the target's hop

    // ICMP, and TCP once the length is known: everything at once.
    QTest::newRow("ICMP, unknown length") << "nnnt" << 30 << false << false << 30 << 30 << 27;
    QTest::newRow("TCP, known length") << "nnnt" << 4 << true << true << 4 << 4 << 1;
    // TCP, unknown length: at most kBeyond past the probe that finds it.
    QTest::newRow("target at hop 1") << "t" << 30 << true << false << 3 << 3 << 3;
    QTest::newRow("target at hop 2") << "nt" << 30 << true << false << 3 << 4 << 3;
    QTest::newRow("four hops") << "nnnt" << 30 << true << false << 3 << 6 << 3;
    QTest::newRow("a silent router") << "nxnt" << 30 << true << false << 3 << 6 << 3;
    QTest::newRow("silent routers in a row") << "nxxxnnt" << 30 << true << false << 3 << 9 << 3;
    QTest::newRow("twelve hops") << "nnnnnnnnnnnt" << 30 << true << false << 3 << 14 << 3;
    QTest::newRow("the maximum comes first") << "nnnnnt" << 5 << true << false << 3 << 5 << 0;
    QTest::newRow("an unreachable route") << "nnu" << 30 << true << false << 3 << 5 << 0;
    // A target that drops every probe is searched for up to the maximum,
    // as a trace goes on past silent hops.
    QTest::newRow("nothing beyond hop 2") << "nnx" << 10 << true << false << 3 << 10 << 0;
  }

  void oneCycle() {
    QFETCH(QString, path);
    QFETCH(int, limit);
    QFETCH(bool, tcp);
    QFETCH(bool, lengthKnown);
    QFETCH(int, firstBatch);
    QFETCH(int, sent);
    QFETCH(int, atTarget);
    const int targetHop = int(path.indexOf(QLatin1Char('t'))) + 1;  // 0: none

    CycleHops cycle(tcp, lengthKnown);
    std::set<int> out;
    int total = 0;
    int reached = 0;
    const auto send = [&](std::pair<int, int> hops) {
      for (int h = hops.first; h <= hops.second; ++h) {
        QVERIFY2(h >= 1 && h <= limit, qPrintable(QString::number(h)));
        QVERIFY2(out.insert(h).second, "a hop limit sent twice");
        ++total;
        if (targetHop > 0 && h >= targetHop) ++reached;
      }
    };
    const auto first = cycle.next(limit);
    QCOMPARE(first.first, 1);
    QCOMPARE(first.second, firstBatch);
    send(first);
    while (!out.empty()) {
      const int hop = *out.begin();
      out.erase(out.begin());
      cycle.settled(hop, answerAt(path, hop));
      send(cycle.next(limit));
    }
    QCOMPARE(total, sent);
    QCOMPARE(cycle.top(), sent);
    QCOMPARE(reached, atTarget);
  }

  // A limit that shrinks while the cycle grows (another cycle heard the
  // target nearer) holds at once.
  void aShrunkenLimitHolds() {
    CycleHops cycle(true, false);
    QCOMPARE(cycle.next(30), std::make_pair(1, 3));
    cycle.settled(1, Answer::Node);
    QCOMPARE(cycle.next(3).second, 3);  // nothing new
    cycle.settled(2, Answer::Node);
    QCOMPARE(cycle.next(30), std::make_pair(4, 5));
  }
};

QTEST_GUILESS_MAIN(TestCycleHops)
#include "tst_cyclehops.moc"
