// The report writers fuzz target's seed corpus and seeded mutations of it,
// through the JSON and CSV writers (see fuzz/).

#include <QtTest>

#include "../../fuzz/replay.h"
#include "../../fuzz/report_writers_harness.h"

class TestReportWritersFuzzReplay : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void seedsAndMutations() {
    const QList<QByteArray> seeds =
        fuzzing::seedsOf(QStringLiteral(SONARELLO_SOURCE_DIR), QStringLiteral("report_writers"));
    QVERIFY(!seeds.isEmpty());
    const int runs = fuzzing::replay(seeds, 500, fuzzing::fuzzReportWriters);
    QVERIFY(runs > seeds.size());
  }
};

QTEST_GUILESS_MAIN(TestReportWritersFuzzReplay)
#include "tst_report_writers_fuzz_replay.moc"
