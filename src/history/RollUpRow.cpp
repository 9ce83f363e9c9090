/*
 * Maps a RollUp to and from fourteen consecutive statement slots in the column order of
 * HISTORY_ROLLUP_COLUMNS, so bindRollUp and readRollUp must change with that list. Times that are
 * -1 in memory are NULL in the table.
 */
#include "history/RollUpRow.h"

#include "history/Varint.h"

namespace history {

namespace {

void bindOptional(sqlite::Statement& s, int index, qint64 value) {
  if (value < 0)
    s.bindNull(index);
  else
    s.bind(index, value);
}

qint64 readOptional(const sqlite::Statement& s, int column) {
  return s.isNull(column) ? -1 : s.integer(column);
}

}  // namespace

void bindRollUp(sqlite::Statement& s, int i, const RollUp& r) {
  s.bind(i, r.sent);
  s.bind(i + 1, r.lost);
  s.bind(i + 2, r.errors);
  s.bind(i + 3, r.answered);
  bindOptional(s, i + 4, r.minUs);
  bindOptional(s, i + 5, r.maxUs);
  s.bind(i + 6, r.sumUs);
  s.bind(i + 7, r.sumSqUs);
  s.bind(i + 8, r.sumAbsDiffUs);
  bindOptional(s, i + 9, r.firstUs);
  bindOptional(s, i + 10, r.lastUs);
  QByteArray nodes;
  // Nodes are plain varints back to back with no count: {3, 200} becomes 03 C8 01.
  for (int n : r.nodes) varint::put(nodes, quint64(n));
  s.bindBlob(i + 11, nodes);
  s.bindBlob(i + 12, r.histogram.encode());
  s.bind(i + 13, r.unsettled);
}

RollUp readRollUp(const sqlite::Statement& s, int c) {
  RollUp r;
  r.sent = s.integer(c);
  r.lost = s.integer(c + 1);
  r.errors = s.integer(c + 2);
  r.answered = s.integer(c + 3);
  r.minUs = readOptional(s, c + 4);
  r.maxUs = readOptional(s, c + 5);
  r.sumUs = s.integer(c + 6);
  r.sumSqUs = s.integer(c + 7);
  r.sumAbsDiffUs = s.integer(c + 8);
  r.firstUs = readOptional(s, c + 9);
  r.lastUs = readOptional(s, c + 10);
  const QByteArray nodes = s.blob(c + 11);
  qsizetype pos = 0;
  quint64 n = 0;
  while (pos < nodes.size() && varint::get(nodes, &pos, &n)) r.nodes.push_back(int(n));
  // A histogram that fails to decode becomes an empty one.
  if (!LatencyHistogram::decode(s.blob(c + 12), &r.histogram)) r.histogram = {};
  r.unsettled = s.integer(c + 13);
  return r;
}

}  // namespace history
