#pragma once

// The history writer's worker side: applies queued events to the recent
// minutes' rows held in memory and writes what changed in one transaction.
// Used by HistoryWriter's thread, and by JournalReplay for the journal of
// a writer that died. Not thread-safe: one thread at a time.

#include <QHash>
#include <QString>
#include <QtGlobal>

#include <map>
#include <optional>
#include <tuple>
#include <vector>

#include "history/ProbePack.h"
#include "history/RollUpWriter.h"
#include "history/Sqlite.h"
#include "history/WriterEvent.h"

struct sqlite3;

namespace history {

// What the worker keeps between batches: the recent minutes' rows, where
// each probe in flight is, the node numbers, and its prepared statements.
class WriterState {
 public:
  explicit WriterState(sqlite3* db);

  bool statementsValid() const {
    return putProbes_.isValid() && getProbes_.isValid() && recentProbes_.isValid() &&
           rollUps_.isValid() && putNode_.isValid() && getNodes_.isValid() && nameNode_.isValid() &&
           refuseNode_.isValid() && endRecording_.isValid();
  }

  qint64 latestSentMs() const { return latestSentMs_; }

  // Applies a batch in memory and writes it; false (state kept dirty for the
  // next try) when the transaction fails. `allRollUps`: the roll-ups of
  // every changed minute too, the ones still changing included.
  bool write(std::vector<WriterEvent>& batch, bool allRollUps, QString* error);

  // Replaying a dead writer's journal: a settle whose send an earlier
  // transaction wrote is looked up in the file (within the hour a settle
  // may take) instead of being dropped.
  void setReplaying(bool on) { replaying_ = on; }

 private:
  using Key = std::tuple<qint64, int, qint64>;  // recording, hop, minute or cycle
  struct Row {
    std::vector<PackedProbe> probes;
    bool dirty = false;       // probes changed since the last write
    bool rollUpOwed = false;  // probes written, their roll-ups not yet
    // A minute's roll-ups wait while transactions keep changing it (the
    // current minute, and the last one while its probes settle): written
    // once it rests, not every second.
    bool rollUpNow(bool all) const { return (dirty || rollUpOwed) && (all || !dirty); }
  };
  struct NodeTable {
    QHash<QString, int> index;
    std::vector<QString> unsaved;
    int saved = 0;  // indices below this are in the file
  };

  void apply(const WriterEvent& e);
  Row& row(const Key& key);
  std::optional<qint64> sentMinuteInFile(qint64 recording, int hop, qint64 cycle);
  int nodeIndex(qint64 recording, const QString& address);
  bool hasWork() const;
  bool writeDirty(bool allRollUps);
  void evict(bool allRollUps);

  sqlite3* db_;
  sqlite::Statement putProbes_, getProbes_, recentProbes_;
  RollUpWriter rollUps_;
  sqlite::Statement putNode_, getNodes_, nameNode_, refuseNode_, endRecording_;
  std::map<Key, Row> rows_;
  std::map<Key, qint64> inFlight_;  // (recording, hop, cycle) -> minute
  std::map<qint64, NodeTable> nodes_;
  std::vector<WriterEvent> later_;                      // names and ends, written in order
  std::map<std::pair<qint64, int>, QString> refusals_;  // (recording, node) -> latest reason
  qint64 latestSentMs_ = 0;
  bool ending_ = false;
  bool replaying_ = false;  // a recording ends in this batch: every roll-up goes with it
};

}  // namespace history
