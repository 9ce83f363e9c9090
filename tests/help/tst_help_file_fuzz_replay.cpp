// The help file fuzz target's seed corpus and seeded mutations of it,
// through the parser (see fuzz/).

#include <QtTest>

#include "../../fuzz/help_file_harness.h"
#include "../../fuzz/replay.h"

class TestHelpFileFuzzReplay : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void seedsAndMutations() {
    const QList<QByteArray> seeds =
        fuzzing::seedsOf(QStringLiteral(SONARELLO_SOURCE_DIR), QStringLiteral("help_file"));
    QVERIFY(!seeds.isEmpty());
    const int runs = fuzzing::replay(seeds, 300, fuzzing::fuzzHelpFile);
    QVERIFY(runs > seeds.size());
  }
};

QTEST_MAIN(TestHelpFileFuzzReplay)
#include "tst_help_file_fuzz_replay.moc"
