#pragma once

// The packed probes of one hop over one minute: what a row of the recent
// period holds in place of a row per probe (about 6 bytes a probe instead
// of 35 and an index entry). Pure functions over bytes; nothing here
// touches the database or a clock.
//
// Layout: a format byte (1), then per probe in send order, each value a
// step from the previous probe's so that a steady minute packs small:
//   zigzag varint  cycle minus the previous cycle (the first: minus 0)
//   zigzag varint  send time (ms after the minute's start) minus the previous
//   varint         kind (3 bits) | has round trip (1 bit) | node code << 4,
//                  the node code 0: none, 1: the previous node, n + 2: node n
//   zigzag varint  round trip (µs) minus the previous one, when it has one
// Decoding checks every length; a damaged blob reads as a failure.

#include <QByteArray>
#include <QtGlobal>

#include <vector>

#include "history/HistoryTypes.h"

namespace history {

struct PackedProbe {
  qint64 cycle = 0;
  qint32 offsetMs = 0;  // after the minute's start
  ProbeKind kind = ProbeKind::Pending;
  qint32 rttUs = -1;
  int node = -1;
};

QByteArray packProbes(const std::vector<PackedProbe>& probes);
bool unpackProbes(const QByteArray& bytes, std::vector<PackedProbe>* out);

}  // namespace history
