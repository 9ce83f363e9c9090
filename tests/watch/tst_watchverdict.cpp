// The route watch's verdict as a pure function: one table of paths, each
// hop given by its settled probes, losses and round trips.

#include <QtTest>

#include "watch/WatchVerdict.h"

using sonarello::stats::RoundTripStatistics;
using sonarello::watch::kMinCycles;
using sonarello::watch::VerdictHop;
using sonarello::watch::watchVerdict;

namespace {

// "lost/n@avg~jitter" per hop, blank-separated, times in ms ("~jitter" may
// be left out); "-n" is a hop where nothing answered n probes. Labels are
// "h1", "h2", ...
std::vector<VerdictHop> path(const QString& spec) {
  std::vector<VerdictHop> hops;
  for (const QString& item : spec.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
    VerdictHop h;
    // Hop numbers follow the position in the spec, starting at 1, so a silent "-n" item still
    // takes a number. For example, "0/50@1 -50 0/50@1" gives hops 1, 2 and 3.
    h.hop = static_cast<int>(hops.size()) + 1;
    // A silent hop gets n sends and n losses and no replies. Its label is left as VerdictHop's
    // default rather than "h<n>".
    if (item.startsWith(QLatin1Char('-'))) {
      for (int i = 0; i < item.mid(1).toInt(); ++i) {
        h.figures.addSent();
        h.figures.addLoss();
      }
      hops.push_back(h);
      continue;
    }
    h.label = QStringLiteral("h%1").arg(h.hop);
    // For "20/50@1~0.5": the part before '/' gives lost = 20, the part between '/' and '@' gives n
    // = 50, and times = "1~0.5" is split on '~' below.
    const int lost = item.section(QLatin1Char('/'), 0, 0).toInt();
    const int n = item.section(QLatin1Char('/'), 1).section(QLatin1Char('@'), 0, 0).toInt();
    const QString times = item.section(QLatin1Char('@'), 1);
    const double avgMs = times.section(QLatin1Char('~'), 0, 0).toDouble();
    // Without '~' the jitter is 0, so every reply of the hop has exactly the average round trip.
    const double jitterMs =
        times.contains(QLatin1Char('~')) ? times.section(QLatin1Char('~'), 1).toDouble() : 0.0;
    // Alternating round trips half the jitter either side of the average:
    // the jitter is the step between them.
    for (int i = 0; i < n - lost; ++i) {
      // Even i sits jitter/2 below the average and odd i sits jitter/2 above it. For example, avg
      // 1 and jitter 0.05 alternate 0.975 and 1.025 ms. The cast to nanoseconds truncates.
      const double ms = avgMs + (i % 2 ? jitterMs / 2 : -jitterMs / 2);
      // Replies are added before losses, so a hop's figures see all its answers first; sent ends
      // as n whenever lost is at most n.
      h.figures.addSent();
      h.figures.addReply(static_cast<qint64>(ms * 1e6));
    }
    for (int i = 0; i < lost; ++i) {
      h.figures.addSent();
      h.figures.addLoss();
    }
    hops.push_back(h);
  }
  return hops;
}

}  // namespace

class TestWatchVerdict : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Each row gives a path spec, the cycles counted, whether the target was reached, and the
  // expected figures; 0 in pathLoss or rise stands for an empty optional through value_or(0).
  void verdict_data() {
    QTest::addColumn<QString>("hops");
    QTest::addColumn<int>("cycles");
    QTest::addColumn<bool>("reached");
    QTest::addColumn<int>("pathLoss");  // 0: none
    QTest::addColumn<int>("rise");      // 0: none
    QTest::addColumn<QString>("own");   // hops, blank-separated
    QTest::addColumn<QString>("text");

    // With fewer cycles than kMinCycles, ready is false and the text reports the progress instead
    // of placing loss.
    QTest::newRow("too few cycles") << "0/10@1 0/10@2" << 10 << true << 0 << 0 << ""
                                    << "No verdict yet: 10 of 20 cycles.";
    QTest::newRow("a clean path") << "0/50@1 0/50@1.05 0/50@1.1" << 50 << true << 0 << 0 << ""
                                  << "No loss to the target.";
    // Hop 2 loses 40 % but hop 3 loses none, so hop 2's loss does not carry on and counts only as
    // its own. The target's 20 % first appears after the clean hop 3, so loss starts at hop 4.
    QTest::newRow("own replies limited at 2, loss begins at the target")
        << "0/50@1 20/50@1 0/50@1 10/50@1" << 50 << true << 4 << 0 << "2"
        << "Loss starts at hop 4 (h3 → h4): 20 % to the target. Hop 2 drops only its own "
           "replies.";
    // Hop 3's 52 % falls back to 20 % at the target, so hop 3 is own-loss. The 20 % already seen
    // at hop 2 is where path loss is named.
    QTest::newRow("forward loss at 1, own limiting at 3: the first is named")
        << "0/50@1 10/50@1 26/50@1 10/50@1" << 50 << true << 2 << 0 << "3"
        << "Loss starts at hop 2 (h1 → h2): 20 % to the target. Hop 3 drops only its own "
           "replies.";
    QTest::newRow("loss from the first hop") << "5/50@1 5/50@1" << 50 << true << 1 << 0 << ""
                                             << "Loss starts at hop 1 (this host → h1): 10 % to "
                                                "the target.";
    QTest::newRow("loss that adds up: where it begins")
        << "0/100@1 10/100@1 20/100@1 20/100@1" << 100 << true << 2 << 0 << ""
        << "Loss starts at hop 2 (h1 → h2): 20 % to the target.";
    // Hop 1's 6 of 50 vanishes at hop 2's 0 of 50, so it is own-loss. The target's 12 % is placed
    // after the clean hop 2.
    QTest::newRow("12 % against none, told apart in 50 probes")
        << "6/50@1 0/50@1 6/50@1" << 50 << true << 3 << 0 << "1"
        << "Loss starts at hop 3 (h2 → h3): 12 % to the target. Hop 1 drops only its own "
           "replies.";
    // Hop 2's 2 % is not told apart from hop 1's 8 % in 50 probes, so the loss is placed at hop 1
    // rather than being broken by hop 2.
    QTest::newRow("8 % then 2 %: within the sampling error of 50, it carries on")
        << "4/50@1 1/50@1 12/50@1" << 50 << true << 1 << 0 << ""
        << "Loss starts at hop 1 (this host → h1): 24 % to the target.";
    QTest::newRow("too little loss to place")
        << "0/50@1 0/50@1 1/50@1" << 50 << true << 0 << 0 << ""
        << "2 % loss to the target, too little yet to say where it starts.";
    // A hop that never answers while later hops do is listed as limiting its own replies, not as
    // path loss.
    QTest::newRow("a silent router drops its own replies")
        << "0/50@1 -50 0/50@1" << 50 << true << 0 << 0 << "2"
        << "No loss to the target.";
    QTest::newRow("the target never answers")
        << "0/50@1 0/50@1 -50 -50" << 50 << false << 0 << 0 << ""
        << "The target never answered; the last hop that answers is 2 (h2).";
    // The averages step by 0.05, 9.95 and 0.2 ms. Only the 9.95 ms step stays in every later hop
    // and exceeds the 0.05 ms jitter, so hop 3 is named.
    QTest::newRow("a rise that carries on")
        << "0/50@1~0.05 0/50@1.05~0.05 0/50@11~0.05 0/50@11.2~0.05" << 50 << true << 0 << 3 << ""
        << "No loss to the target. Latency rises by 9.95 ms at hop 3 (h2 → h3).";
    // Hop 2's 10 ms step is gone again at hop 3, so no rise is reported.
    QTest::newRow("a slow router whose delay does not carry on")
        << "0/50@1 0/50@11 0/50@1.05 0/50@1.1" << 50 << true << 0 << 0 << ""
        << "No loss to the target.";
    // A 3 ms step against 5 ms jitter on both hops is not reported.
    QTest::newRow("a step within the hops' jitter")
        << "0/50@10~5 0/50@13~5 0/50@13~5" << 50 << true << 0 << 0 << ""
        << "No loss to the target.";
    QTest::newRow("a step below the floor")
        << "0/50@1 0/50@1.09 0/50@1.1" << 50 << true << 0 << 0 << ""
        << "No loss to the target.";
    // Both the 2 ms step at hop 2 and the 10 ms step at hop 3 last to the target; the larger one
    // is named.
    QTest::newRow("the largest of two lasting rises")
        << "0/50@1 0/50@3 0/50@13 0/50@13" << 50 << true << 0 << 3 << ""
        << "No loss to the target. Latency rises by 10.00 ms at hop 3 (h2 → h3).";
    QTest::newRow("nothing answers") << "-30 -30" << 30 << false << 0 << 0 << ""
                                     << "Nothing answered.";
  }
  void verdict() {
    QFETCH(QString, hops);
    QFETCH(int, cycles);
    QFETCH(bool, reached);
    QFETCH(int, pathLoss);
    QFETCH(int, rise);
    QFETCH(QString, own);
    QFETCH(QString, text);
    // The parsed path, the cycle count and the reached flag are the only inputs; the verdict is
    // compared field by field and then as text.
    const auto v = watchVerdict(path(hops), cycles, reached);
    QCOMPARE(v.ready, cycles >= kMinCycles);
    QCOMPARE(v.pathLossFromHop.value_or(0), pathLoss);
    // Each of these cases places the loss at one hop.
    QCOMPARE(v.pathLossByHop.value_or(0), pathLoss);
    QCOMPARE(v.latencyRiseAtHop.value_or(0), rise);
    QStringList ownHops;
    for (int h : v.ownLossHops) ownHops << QString::number(h);
    QCOMPARE(ownHops.join(QLatin1Char(' ')), own);
    QCOMPARE(v.text, text);
  }

  // Where hops that limit their own replies stand between the last hop
  // clearly below the target's loss and the first that matches it, the
  // verdict says the range, and never names a hop both as where loss
  // starts and as dropping only its own replies. 100 cycles, as the lab's.
  void lossRange_data() {
    QTest::addColumn<QString>("hops");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("by");
    QTest::addColumn<QString>("own");
    QTest::addColumn<QString>("text");
    // Hops 1 and 2 lose more than the target's 20 % and cannot bound where it starts. Hop 3, the
    // first at 20 %, closes the range, so the range is hop 1 to hop 3.
    QTest::newRow(
        "hops 1 and 2 limit their own replies, 20 % lost on the way (was a "
        "contradiction)")
        << "40/100@1 50/100@1 20/100@1 20/100@1" << 1 << 3 << "1 2"
        << "Loss to the target, 20 %, begins between hop 1 and hop 3; hops 1 and 2 also limit "
           "their own replies, so they cannot narrow it.";
    QTest::newRow("every router at its rate limit, 10 % lost between r2 and r3")
        << "85/100@1 85/100@1 86/100@1 10/100@1" << 1 << 4 << "1 2 3"
        << "Loss to the target, 10 %, begins between hop 1 and hop 4; hops 1, 2 and 3 also "
           "limit their own replies, so they cannot narrow it.";
    // Clean hop 1 lies below the target's loss and moves the start of the range up to hop 2.
    QTest::newRow("a clean hop narrows it from below")
        << "0/100@1 45/100@1 20/100@1 20/100@1" << 2 << 3 << "2"
        << "Loss to the target, 20 %, begins between hop 2 and hop 3; hop 2 also limits its "
           "own replies, so it cannot narrow it.";
    QTest::newRow("a silent hop in the range")
        << "0/100@1 -100 20/100@1 20/100@1" << 2 << 3 << "2"
        << "Loss to the target, 20 %, begins between hop 2 and hop 3; hop 2 also limits its "
           "own replies, so it cannot narrow it.";
    QTest::newRow("the target not reached: the range ends at the last hop that answers")
        << "40/100@1 20/100@1 -100" << 1 << 2 << "1"
        << "Loss to hop 2, the last that answers, 20 %, begins between hop 1 and hop 2; hop 1 "
           "also limits its own replies, so it cannot narrow it. The target never answered; "
           "the last hop that answers is 2 (h2).";
  }
  void lossRange() {
    QFETCH(QString, hops);
    QFETCH(int, from);
    QFETCH(int, by);
    QFETCH(QString, own);
    QFETCH(QString, text);
    const auto path = ::path(hops);
    // Each spec here that misses the target ends in a silent "-100" hop, so the reached flag is
    // taken from that ending.
    const bool reached = !hops.endsWith(QLatin1String("-100"));
    const auto v = watchVerdict(path, 100, reached);
    QCOMPARE(v.pathLossFromHop.value_or(0), from);
    QCOMPARE(v.pathLossByHop.value_or(0), by);
    QStringList ownHops;
    for (int h : v.ownLossHops) {
      ownHops << QString::number(h);
      // A hop named as the end of the range must not also appear among the hops that limit their
      // own replies.
      QVERIFY2(h != by, "the hop loss has begun by is not also an own-loss hop");
    }
    QCOMPARE(ownHops.join(QLatin1Char(' ')), own);
    QCOMPARE(v.text, text);
  }

  // How the verdict ends when the last answering hop is not the target:
  // "never answered" only of a target that never did; a refusal there is
  // said with its reason.
  void pathEnd_data() {
    QTest::addColumn<QString>("hops");
    QTest::addColumn<QString>("refusal");  // of the last answering hop
    QTest::addColumn<bool>("byTarget");
    QTest::addColumn<bool>("answeredBefore");
    QTest::addColumn<QString>("text");
    QTest::newRow("never answered") << "0/50@1 0/50@1 -50"
                                    << "" << false << false
                                    << "The target never answered; the last hop that answers "
                                       "is 2 (h2).";
    QTest::newRow("answered, then stopped")
        << "0/50@1 0/50@1 -50"
        << "" << false << true
        << "The target stopped answering; the last hop that answers is 2 (h2).";
    QTest::newRow("the target refuses")
        << "0/50@1 0/50@1"
        << "Communication administratively prohibited" << true << false
        << "The target refuses the probes at hop 2: Communication administratively prohibited.";
    QTest::newRow("a router refuses the route")
        << "0/50@1 0/50@1"
        << "Destination net unreachable" << false << true
        << "The path ends at hop 2 (h2): Destination net unreachable.";
  }
  void pathEnd() {
    QFETCH(QString, hops);
    QFETCH(QString, refusal);
    QFETCH(bool, byTarget);
    QFETCH(bool, answeredBefore);
    QFETCH(QString, text);
    auto input = path(hops);
    // The walk goes back from the last hop to the first one with any reply and puts the refusal
    // there. For example, "0/50@1 0/50@1 -50" marks hop 2, skipping the silent hop 3.
    for (auto it = input.rbegin(); it != input.rend(); ++it) {
      if (it->figures.received() == 0) continue;
      it->refusal = refusal;
      it->refusedByTarget = byTarget;
      break;
    }
    // Reached is false in every row; answeredBefore decides between "never answered" and "stopped
    // answering".
    QCOMPARE(watchVerdict(input, 50, false, answeredBefore).text, text);
  }

  // The smallest loss told apart from none, as the notes give it.
  void resolvableLoss_data() {
    QTest::addColumn<int>("n");
    QTest::addColumn<double>("loss");
    // The rows give the smallest resolvable loss as 4/24, about 16.7 %, at 20 cycles and 4/104,
    // about 3.8 %, at 100.
    QTest::newRow("20 cycles") << 20 << 4.0 / 24;
    QTest::newRow("100 cycles") << 100 << 4.0 / 104;
  }
  void resolvableLoss() {
    QFETCH(int, n);
    QFETCH(double, loss);
    // QCOMPARE on doubles compares fuzzily, so a value computed in another order still matches.
    QCOMPARE(sonarello::watch::resolvableLoss(n), loss);
  }
};

// Runs the slots under a QCoreApplication, with no widgets needed.
QTEST_GUILESS_MAIN(TestWatchVerdict)
#include "tst_watchverdict.moc"
