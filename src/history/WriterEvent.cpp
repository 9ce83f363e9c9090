/*
 * Serialises a WriterEvent as a type byte, the zigzag recording id, and then only the fields that
 * type uses. It parses the record back with a range check on every field. Texts are a varint byte
 * length followed by UTF-8, capped at 4096 bytes on both sides. decodeEvent fills a local event
 * and copies it out only when every field is in range and no byte is left over, so *out is
 * untouched on failure.
 */
#include "history/WriterEvent.h"

#include <limits>

#include "history/Varint.h"

namespace history {

namespace {

// Longer texts than any address, name or reason we keep.
constexpr quint64 kMaxTextBytes = 4096;

void putText(QByteArray& out, const QString& text) {
  // The cap is applied to the UTF-8 bytes, so the length written never exceeds what getText
  // accepts.
  const QByteArray utf8 = text.toUtf8().left(qsizetype(kMaxTextBytes));
  varint::put(out, quint64(utf8.size()));
  out.append(utf8);
}

bool getText(const QByteArray& in, qsizetype* pos, QString* text) {
  quint64 size = 0;
  // Checking the size against the bytes remaining keeps the read inside the buffer even when the
  // stored length is damaged.
  if (!varint::get(in, pos, &size) || size > kMaxTextBytes || size > quint64(in.size() - *pos))
    return false;
  *text = QString::fromUtf8(in.constData() + *pos, qsizetype(size));
  *pos += qsizetype(size);
  return true;
}

bool getSigned(const QByteArray& in, qsizetype* pos, qint64* value) {
  quint64 raw = 0;
  if (!varint::get(in, pos, &raw)) return false;
  *value = varint::unzigzag(raw);
  return true;
}

bool getInt(const QByteArray& in, qsizetype* pos, qint64 low, qint64 high, qint64* value) {
  return getSigned(in, pos, value) && *value >= low && *value <= high;
}

}  // namespace

QByteArray encodeEvent(const WriterEvent& e) {
  QByteArray out;
  out.reserve(24 + 2 * (e.text.size() + e.text2.size()));
  out.append(char(e.type));
  // A Sent event for recording 1, hop 3, cycle 10 at 1000 ms encodes as 01 02 06 14 D0 0F.
  varint::put(out, varint::zigzag(e.recording));
  switch (e.type) {
    case WriterEvent::Type::Sent:
      varint::put(out, varint::zigzag(e.hop));
      varint::put(out, varint::zigzag(e.cycle));
      varint::put(out, varint::zigzag(e.ms));
      break;
    case WriterEvent::Type::Settled:
      varint::put(out, varint::zigzag(e.hop));
      varint::put(out, varint::zigzag(e.cycle));
      // The kind is one raw byte, not a varint.
      out.append(char(e.kind));
      varint::put(out, varint::zigzag(e.rttUs));
      putText(out, e.text);
      putText(out, e.text2);
      break;
    case WriterEvent::Type::NodeName:
      putText(out, e.text);
      putText(out, e.text2);
      break;
    case WriterEvent::Type::End:
      varint::put(out, varint::zigzag(e.ms));
      putText(out, e.text);
      break;
  }
  return out;
}

bool decodeEvent(const QByteArray& in, WriterEvent* out) {
  constexpr qint64 kInt32Max = std::numeric_limits<qint32>::max();
  constexpr qint64 kInt64Max = std::numeric_limits<qint64>::max();
  constexpr qint64 kInt64Min = std::numeric_limits<qint64>::min();
  if (in.isEmpty()) return false;
  WriterEvent e;
  const auto type = quint8(in[0]);
  if (type < quint8(WriterEvent::Type::Sent) || type > quint8(WriterEvent::Type::End)) return false;
  e.type = WriterEvent::Type(type);
  qsizetype pos = 1;
  qint64 hop = 0;
  qint64 rtt = -1;
  // Recording ids below 1 are rejected.
  if (!getInt(in, &pos, 1, kInt64Max, &e.recording)) return false;
  switch (e.type) {
    case WriterEvent::Type::Sent:
      if (!getInt(in, &pos, 0, 255, &hop) || !getInt(in, &pos, 0, kInt64Max, &e.cycle) ||
          !getInt(in, &pos, kInt64Min, kInt64Max, &e.ms))
        return false;
      break;
    case WriterEvent::Type::Settled: {
      if (!getInt(in, &pos, 0, 255, &hop) || !getInt(in, &pos, 0, kInt64Max, &e.cycle) ||
          pos >= in.size())
        return false;
      const auto kind = quint8(in[pos++]);
      if (kind < quint8(ProbeKind::Reply) || kind > quint8(ProbeKind::Lost)) return false;
      e.kind = ProbeKind(kind);
      // The round trip may be -1 for none, up to the 32-bit maximum, so it narrows to qint32
      // without loss.
      if (!getInt(in, &pos, -1, kInt32Max, &rtt) || !getText(in, &pos, &e.text) ||
          !getText(in, &pos, &e.text2))
        return false;
      break;
    }
    case WriterEvent::Type::NodeName:
      if (!getText(in, &pos, &e.text) || !getText(in, &pos, &e.text2)) return false;
      break;
    case WriterEvent::Type::End:
      if (!getInt(in, &pos, kInt64Min, kInt64Max, &e.ms) || !getText(in, &pos, &e.text))
        return false;
      break;
  }
  // Trailing bytes mean a damaged record, not extra fields.
  if (pos != in.size()) return false;
  e.hop = int(hop);
  e.rttUs = qint32(rtt);
  *out = std::move(e);
  return true;
}

}  // namespace history
