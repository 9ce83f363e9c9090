#pragma once

// The values the history keeps and gives back: a recording's description
// and a probe's fate. Plain values; nothing here touches the database.

#include <QString>
#include <QtGlobal>

#include <optional>

namespace history {

// A probe's fate as stored. Pending: sent, not settled yet (or never, when
// the recording process died within the probe's timeout). The numbers are
// on disk: never renumber, only add.
enum class ProbeKind : quint8 {
  Pending = 0,
  Reply = 1,        // the target answered
  HopReply = 2,     // a node on the way answered (hop limit ran out)
  Unreachable = 3,  // a node said the probe cannot be delivered
  Lost = 4,         // nothing usable in time
};

inline bool isSettled(ProbeKind kind) { return kind != ProbeKind::Pending; }

// What a recording is of, given when it starts.
struct RecordingStart {
  QString target;     // as the user typed it
  QString name;       // the target's name, when known
  QString address;    // the address probed
  QString transport;  // "icmp", "tcp"
  int port = 0;       // TCP: the port probed
  QString settingsJson = QStringLiteral("{}");
  qint64 startMs = 0;  // UTC, ms since the epoch
};

struct Recording {
  qint64 id = 0;
  RecordingStart start;
  std::optional<qint64> endMs;  // none: running, or its process died
  QString howEnded;             // "completed", "stopped", "error", ... or empty
};

// One probe as read back from the recent period.
struct StoredProbe {
  int hop = 0;
  qint64 cycle = 0;
  qint64 sentMs = 0;
  ProbeKind kind = ProbeKind::Pending;
  qint32 rttUs = -1;  // -1: no round trip
  int node = -1;      // index into the recording's nodes; -1: none
};

}  // namespace history
