#pragma once

// One thing a recorder told the history writer: a probe sent or settled, a
// node's name, a recording's end. The writer queues these in memory and
// keeps each, encoded, in its live journal until a transaction holds it.
// The encoding is a pure function over bytes; decoding checks every length
// and value, so a torn or damaged record reads as a failure.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include "history/HistoryTypes.h"

namespace history {

struct WriterEvent {
  enum class Type : quint8 { Sent = 1, Settled = 2, NodeName = 3, End = 4 };
  Type type = Type::Sent;
  qint64 recording = 0;
  int hop = 0;
  qint64 cycle = 0;
  qint64 ms = 0;  // Sent: the send time; End: the end time (UTC ms)
  ProbeKind kind = ProbeKind::Pending;
  qint32 rttUs = -1;
  QString text;   // Settled: the node; NodeName: the address; End: how it ended
  QString text2;  // Settled: the refusal reason; NodeName: the name

  bool operator==(const WriterEvent&) const = default;
};

QByteArray encodeEvent(const WriterEvent& e);
bool decodeEvent(const QByteArray& bytes, WriterEvent* out);

}  // namespace history
