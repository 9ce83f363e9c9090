#pragma once

// One fuzz input through what reads a dead writer's live journal: the
// input is the journal file's bytes, and each of its records an event.
// Shared by the libFuzzer target and the test that replays the seeds.
//
// Properties: reading never goes past the bytes; the records read fit in
// the ring; an event that decodes has its fields within the ranges the
// writer accepts, and its encoding decodes to the same event.

#include <QByteArray>

#include "fuzz_input.h"
#include "history/LiveJournal.h"
#include "history/WriterEvent.h"

namespace fuzzing {

inline void checkEvent(const QByteArray& payload) {
  history::WriterEvent e;
  if (!history::decodeEvent(payload, &e)) return;
  FUZZ_CHECK(e.recording > 0);
  FUZZ_CHECK(e.hop >= 0 && e.hop <= 255);
  FUZZ_CHECK(e.cycle >= 0);
  FUZZ_CHECK(e.rttUs >= -1);
  history::WriterEvent again;
  FUZZ_CHECK(history::decodeEvent(history::encodeEvent(e), &again) && again == e);
}

inline void fuzzLiveJournal(const uint8_t* data, size_t size) {
  const QByteArray file(reinterpret_cast<const char*>(data), qsizetype(size));
  qsizetype total = 0;
  for (const QByteArray& payload : history::LiveJournal::readEvents(file)) {
    total += payload.size();
    checkEvent(payload);
  }
  FUZZ_CHECK(total <= file.size());
  checkEvent(file);  // the bytes as one record
}

}  // namespace fuzzing
