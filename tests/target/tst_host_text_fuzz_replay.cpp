// The host text fuzz target's seed corpus and seeded mutations of it,
// through the cleaning, numeric addresses and the command line (see fuzz/).

#include <QtTest>

#include "../../fuzz/host_text_harness.h"
#include "../../fuzz/replay.h"

class TestHostTextFuzzReplay : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void seedsAndMutations() {
    const QList<QByteArray> seeds =
        fuzzing::seedsOf(QStringLiteral(SONARELLO_SOURCE_DIR), QStringLiteral("host_text"));
    QVERIFY(!seeds.isEmpty());
    const int runs = fuzzing::replay(seeds, 500, fuzzing::fuzzHostText);
    QVERIFY(runs > seeds.size());
  }
};

QTEST_GUILESS_MAIN(TestHostTextFuzzReplay)
#include "tst_host_text_fuzz_replay.moc"
