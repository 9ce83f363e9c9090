#pragma once

// The seed corpus of a fuzz target and seeded mutations of it, for the
// tests that replay them under the normal build (the libFuzzer runs need a
// clang build; see fuzz/CMakeLists.txt).

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

namespace fuzzing {

// The files of fuzz/corpus/<name>, in name order.
inline QList<QByteArray> seedsOf(const QString& sourceDir, const QString& name) {
  QList<QByteArray> seeds;
  const QDir dir(sourceDir + QStringLiteral("/fuzz/corpus/") + name);
  for (const QString& file : dir.entryList(QDir::Files, QDir::Name)) {
    QFile f(dir.filePath(file));
    if (f.open(QIODevice::ReadOnly)) seeds << f.readAll();
  }
  return seeds;
}

// A folder template for the files of a harness: in memory where the
// system has such a folder, since every settings write is synced to disk.
inline QString scratchTemplate() {
  const QString shm = QStringLiteral("/dev/shm");
  return QFileInfo(shm).isDir() && QFileInfo(shm).isWritable()
             ? shm + QStringLiteral("/sonarello-fuzz-XXXXXX")
             : QDir::tempPath() + QStringLiteral("/sonarello-fuzz-XXXXXX");
}

using Runner = std::function<void(const uint8_t* data, size_t size)>;

// Runs every seed, then `perSeed` mutations of each (a fixed random seed:
// the same inputs on every run). Returns the number of runs.
inline int replay(const QList<QByteArray>& seeds, int perSeed, const Runner& run) {
  int runs = 0;
  for (const QByteArray& seed : seeds) {
    run(reinterpret_cast<const uint8_t*>(seed.constData()), size_t(seed.size()));
    ++runs;
  }
  std::mt19937 rng(20240611);
  static const uint8_t interesting[] = {0,    '\n', '\r', ' ',  '"',  '=',  '[',  ']',  ';',
                                        '#',  '\\', '/',  '@',  ':',  '%',  '<',  '>',  '-',
                                        0x7f, 0x80, 0xbf, 0xc3, 0xe9, 0xed, 0xef, 0xf0, 0xff};
  for (const QByteArray& seed : seeds) {
    for (int i = 0; i < perSeed; ++i) {
      std::vector<uint8_t> v(seed.begin(), seed.end());
      const int edits = 1 + int(rng() % 4);
      for (int e = 0; e < edits; ++e) {
        const size_t at = v.empty() ? 0 : rng() % v.size();
        switch (rng() % 6) {
          case 0:  // flip a bit
            if (!v.empty()) v[at] ^= uint8_t(1u << (rng() % 8));
            break;
          case 1:  // a byte that means something to some parser
            if (!v.empty()) v[at] = interesting[rng() % std::size(interesting)];
            break;
          case 2:  // cut the tail
            v.resize(v.empty() ? 0 : rng() % (v.size() + 1));
            break;
          case 3:  // insert a few bytes
            v.insert(v.begin() + std::min(v.size(), at), size_t(1 + rng() % 8),
                     interesting[rng() % std::size(interesting)]);
            break;
          case 4:  // repeat a piece
            if (!v.empty()) {
              const size_t len = 1 + rng() % std::min<size_t>(v.size() - at, 32);
              std::vector<uint8_t> piece(v.begin() + at, v.begin() + at + len);
              v.insert(v.begin() + at, piece.begin(), piece.end());
            }
            break;
          case 5:  // splice in a piece of another seed
            if (const QByteArray& other = seeds[rng() % seeds.size()]; !other.isEmpty()) {
              const size_t from = rng() % other.size();
              const size_t len = 1 + rng() % std::min<size_t>(other.size() - from, 64);
              v.insert(v.begin() + std::min(v.size(), at), other.begin() + from,
                       other.begin() + from + len);
            }
            break;
        }
      }
      run(v.data(), v.size());
      ++runs;
    }
  }
  return runs;
}

}  // namespace fuzzing
