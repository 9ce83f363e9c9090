// The live journal fuzz target's seed corpus and seeded mutations of it,
// through the journal reader and the event decoder (see fuzz/).

#include <QtTest>

#include "../../fuzz/live_journal_harness.h"
#include "../../fuzz/replay.h"

class TestLiveJournalFuzzReplay : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void seedsAndMutations() {
    const QList<QByteArray> seeds =
        fuzzing::seedsOf(QStringLiteral(SONARELLO_SOURCE_DIR), QStringLiteral("live_journal"));
    QVERIFY(!seeds.isEmpty());
    const int runs = fuzzing::replay(seeds, 500, fuzzing::fuzzLiveJournal);
    QVERIFY(runs > seeds.size());
  }
};

QTEST_GUILESS_MAIN(TestLiveJournalFuzzReplay)
#include "tst_live_journal_fuzz_replay.moc"
