#pragma once

// Reads recorded history back: the recordings, and for one recording and a
// period [from, to) the per-hop figures and the nodes seen.
//
// A period's figures come from the finest data that covers it. A short
// period (up to exactSpanMs(), an hour by default) that the probes cover
// is read from the probes alone: every figure exact, percentiles included.
// A longer one is read in time order as ragged edges and a whole middle:
// the probes before the first whole minute and after the last one, the
// minute roll-ups up to the first whole hour and from the last one, the
// hour roll-ups between; each piece falls back to the next coarser data
// where the finer is no longer kept (its edges then snap to that data's
// buckets). Counts, extremes, mean, spread, jitter and Last are those of
// the probes whenever the probes cover the edges; percentiles then come
// from the histograms. Probes still unsettled (a process that died within
// their timeout) are counted apart, never as lost.
//
// Every query walks the tables' key (recording, hop, time) hop by hop, so
// its cost follows the period asked for, not the recording's length.
//
// Reads run on the connection given, from one thread; the writer may be
// writing the same file meanwhile (WAL: each read sees the last commit).

#include <QString>
#include <QtGlobal>

#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "history/HistoryTypes.h"
#include "history/RollUp.h"
#include "history/Sqlite.h"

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
  // Why the node last refused a probe (unreachable, prohibited); empty
  // when it never did.
  QString nodeRefusal(qint64 recording, int index) const;

  // The probes sent in [fromMs, toMs), per hop in send order (hop, then
  // time). Empty where the probes are no longer kept.
  std::vector<StoredProbe> probes(qint64 recording, qint64 fromMs, qint64 toMs) const;

  // One entry per hop that has data in the period, by hop. Its source is
  // the coarsest data that contributed.
  std::vector<HopFigures> hopFigures(qint64 recording, qint64 fromMs, qint64 toMs) const;

  // Whether hopFigures() reads the period from the probes alone: it is no
  // longer than exactSpanMs() and the probes are kept from its start.
  bool fromProbes(qint64 recording, qint64 fromMs, qint64 toMs) const;

  // Figures from one kind of data alone, whether or not it covers the
  // period (for comparing them).
  std::vector<HopFigures> hopFiguresFrom(HopFigures::Source source, qint64 recording, qint64 fromMs,
                                         qint64 toMs) const;

  // The hops with any data kept for the recording, in order.
  std::vector<int> hops(qint64 recording) const;
  // The time the recording's kept data reaches: its last probe's send
  // time, or where its last roll-up bucket ends when no probe is kept;
  // -1 when nothing is kept.
  qint64 lastDataMs(qint64 recording) const;
  // The start (ms) of the oldest data of a kind kept for the recording;
  // -1 when there is none.
  qint64 oldestMs(HopFigures::Source source, qint64 recording) const;

  // One hop's roll-ups of `count` equal slices of [fromMs, toMs), from one
  // kind of data, in one query: what a timeline draws. A probe goes to the
  // slice of its send time; a minute or hour bucket wholly to the slice
  // its start falls in (slices narrower than the bucket leave the others
  // empty). From roll-ups, a slice holds the counts, the extremes and the
  // histogram only (no sums, jitter or nodes). With `roundTrips` (probes
  // only), each slice's round trips, sorted, for exact percentiles.
  std::vector<RollUp> sliceRollUps(HopFigures::Source source, qint64 recording, int hop,
                                   qint64 fromMs, qint64 toMs, int count,
                                   std::vector<std::vector<qint32>>* roundTrips = nullptr) const;

  // The longest period read from the probes alone.
  qint64 exactSpanMs() const { return exactSpanMs_; }
  void setExactSpanMs(qint64 ms) { exactSpanMs_ = ms; }

 private:
  std::vector<int> hopsIn(const char* table, qint64 recording) const;
  sqlite::Statement probeMinutes() const;
  // Calls `each` with every probe of `hop` sent in [fromMs, toMs), in send
  // order.
  void forEachProbe(sqlite::Statement& minutes, qint64 recording, int hop, qint64 fromMs,
                    qint64 toMs, const std::function<void(const StoredProbe&)>& each) const;
  std::map<int, RollUp> rollUps(HopFigures::Source source, qint64 recording, qint64 fromMs,
                                qint64 toMs) const;
  sqlite3* db_;
  qint64 exactSpanMs_ = 3600LL * 1000;  // ~100k probes of a 30-hop watch
};

}  // namespace history
