#pragma once

// Unsigned LEB128 varints and zigzag signed values for the packed blobs.
// Readers check every byte against the end; a short or overlong value
// reads as a failure, never past the buffer.

#include <QByteArray>
#include <QtGlobal>

namespace history::varint {

inline void put(QByteArray& out, quint64 value) {
  while (value >= 0x80) {
    out.append(char((value & 0x7f) | 0x80));
    value >>= 7;
  }
  out.append(char(value));
}

inline quint64 zigzag(qint64 v) { return (quint64(v) << 1) ^ quint64(v >> 63); }
inline qint64 unzigzag(quint64 v) { return qint64(v >> 1) ^ -qint64(v & 1); }

// Reads one value at *pos, advancing it; false when the bytes run out or
// the value is longer than 64 bits.
inline bool get(const QByteArray& in, qsizetype* pos, quint64* value) {
  quint64 result = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    if (*pos >= in.size()) return false;
    const auto byte = quint8(in[(*pos)++]);
    result |= quint64(byte & 0x7f) << shift;
    if ((byte & 0x80) == 0) {
      *value = result;
      return true;
    }
  }
  return false;
}

}  // namespace history::varint
