// The fuzz target's seed corpus and a few thousand seeded mutations of it,
// run through the reply parsers under the normal build (the libFuzzer run
// needs a clang build; see fuzz/).

#include <QDir>
#include <QtTest>
#include <random>

#include "../../../fuzz/icmp_reply_harness.h"

class TestPacketFuzzReplay : public QObject {
  Q_OBJECT

 private:
  QList<QByteArray> seeds_;

 private Q_SLOTS:
  void initTestCase() {
    const QDir dir(QStringLiteral(SONARELLO_SOURCE_DIR "/fuzz/corpus/icmp_reply"));
    const QStringList files = dir.entryList(QDir::Files, QDir::Name);
    QVERIFY2(!files.isEmpty(), qPrintable(dir.path()));
    for (const QString& name : files) {
      QFile f(dir.filePath(name));
      QVERIFY(f.open(QIODevice::ReadOnly));
      seeds_ << f.readAll();
    }
  }

  void seedsParse() {
    for (const QByteArray& seed : std::as_const(seeds_)) {
      std::vector<uint8_t> exact(seed.begin(), seed.end());
      fuzzIcmpReply(exact.data(), exact.size());
    }
  }

  void mutationsParse() {
    // Fixed seed: the same inputs on every run.
    std::mt19937 rng(20240611);
    int runs = 0;
    for (const QByteArray& seed : std::as_const(seeds_)) {
      for (int i = 0; i < 300; ++i) {
        std::vector<uint8_t> v(seed.begin(), seed.end());
        const int edits = 1 + int(rng() % 4);
        for (int e = 0; e < edits; ++e) {
          switch (rng() % 5) {
            case 0:  // flip a bit
              if (v.size() > 1) v[1 + rng() % (v.size() - 1)] ^= uint8_t(1u << (rng() % 8));
              break;
            case 1:  // set a byte to an interesting value
              if (v.size() > 1) {
                static const uint8_t values[] = {0, 1, 0x45, 0x46, 0x4f, 0x60, 0x7f, 0x80, 0xff};
                v[1 + rng() % (v.size() - 1)] = values[rng() % std::size(values)];
              }
              break;
            case 2:  // cut the tail
              if (v.size() > 1) v.resize(1 + rng() % v.size());
              break;
            case 3:  // insert a few bytes
              v.insert(v.begin() + std::min<size_t>(v.size(), 1 + rng() % (v.size() + 1)),
                       size_t(1 + rng() % 8), uint8_t(rng()));
              break;
            case 4:  // another framing
              if (!v.empty()) v[0] = uint8_t(rng() % 8);
              break;
          }
        }
        fuzzIcmpReply(v.data(), v.size());
        ++runs;
      }
    }
    QVERIFY(runs >= 3000);
  }
};

QTEST_APPLESS_MAIN(TestPacketFuzzReplay)
#include "tst_packet_fuzz_replay.moc"
