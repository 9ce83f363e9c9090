// The settings fuzz target's seed corpus and seeded mutations of it,
// through the document and the store's start-up and exit (see fuzz/).

#include <QTemporaryDir>
#include <QtTest>

#include "../../fuzz/replay.h"
#include "../../fuzz/settings_harness.h"

class TestSettingsFuzzReplay : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void seedsAndMutations() {
    const QList<QByteArray> seeds =
        fuzzing::seedsOf(QStringLiteral(SONARELLO_SOURCE_DIR), QStringLiteral("settings"));
    QVERIFY(!seeds.isEmpty());
    QTemporaryDir dir(fuzzing::scratchTemplate());
    QVERIFY(dir.isValid());
    const int runs = fuzzing::replay(seeds, 200, [&](const uint8_t* data, size_t size) {
      fuzzing::fuzzSettings(data, size, dir.path());
    });
    QVERIFY(runs > seeds.size());
  }
};

QTEST_MAIN(TestSettingsFuzzReplay)
#include "tst_settings_fuzz_replay.moc"
