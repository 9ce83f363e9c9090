#pragma once

// Reads recorded history back: the recordings, and for one recording and a
// period [from, to) the per-hop figures and the nodes seen.
//
// A period's figures come from the finest data that covers it: the probes
// while they are kept (exact, percentiles included), else the minute
// roll-ups, else the hour roll-ups. From roll-ups, the period is the
// buckets that start within it, so its edges snap to the bucket (a minute,
// an hour) and percentiles come from the histograms. Probes still unsettled
// (a process that died within their timeout) are counted apart, never as
// lost.
//
// Reads run on the connection given, from one thread; the writer may be
// writing the same file meanwhile (WAL: each read sees the last commit).

#include <QString>
#include <QtGlobal>

#include <optional>
#include <vector>

#include "history/HistoryTypes.h"
#include "history/RollUp.h"

struct sqlite3;

namespace history {

class HistoryReader final {
 public:
  explicit HistoryReader(sqlite3* db) : db_(db) {}

  std::vector<Recording> recordings() const;
  std::optional<Recording> recording(qint64 id) const;

  // Index order: node index -> address.
  std::vector<QString> nodeAddresses(qint64 recording) const;
  QString nodeName(qint64 recording, int index) const;

  // The probes sent in [fromMs, toMs), per hop in send order (hop, then
  // time). Empty where the probes are no longer kept.
  std::vector<StoredProbe> probes(qint64 recording, qint64 fromMs, qint64 toMs) const;

  // One entry per hop that has data in the period, by hop.
  std::vector<HopFigures> hopFigures(qint64 recording, qint64 fromMs, qint64 toMs) const;

  // Figures from one kind of data, whether or not it covers the period
  // (what hopFigures() picks from; for comparing them).
  std::vector<HopFigures> hopFiguresFrom(HopFigures::Source source, qint64 recording, qint64 fromMs,
                                         qint64 toMs) const;

 private:
  bool covers(HopFigures::Source source, qint64 recording, qint64 fromMs) const;
  sqlite3* db_;
};

}  // namespace history
