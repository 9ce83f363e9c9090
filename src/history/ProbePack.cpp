#include "history/ProbePack.h"

#include "history/Varint.h"

namespace history {

namespace {
constexpr char kFormat = 1;
}

QByteArray packProbes(const std::vector<PackedProbe>& probes) {
  QByteArray out;
  out.reserve(1 + qsizetype(probes.size()) * 7);
  out.append(kFormat);
  qint64 previous = 0;
  for (const PackedProbe& p : probes) {
    varint::put(out, varint::zigzag(p.cycle - previous));
    previous = p.cycle;
    varint::put(out, quint64(p.offsetMs));
    const bool hasRtt = p.rttUs >= 0;
    varint::put(out, quint64(quint8(p.kind) & 7) | (hasRtt ? 8u : 0u) | (quint64(p.node + 1) << 4));
    if (hasRtt) varint::put(out, quint64(p.rttUs));
  }
  return out;
}

bool unpackProbes(const QByteArray& bytes, std::vector<PackedProbe>* out) {
  out->clear();
  if (bytes.isEmpty() || bytes[0] != kFormat) return false;
  qsizetype pos = 1;
  qint64 previous = 0;
  while (pos < bytes.size()) {
    PackedProbe p;
    quint64 cycleStep = 0, offset = 0, head = 0;
    if (!varint::get(bytes, &pos, &cycleStep) || !varint::get(bytes, &pos, &offset) ||
        !varint::get(bytes, &pos, &head))
      return false;
    if (offset >= 60000 || (head & 7) > quint8(ProbeKind::Lost) || (head >> 4) > 0x7fffffff)
      return false;
    p.cycle = previous + varint::unzigzag(cycleStep);
    previous = p.cycle;
    p.offsetMs = qint32(offset);
    p.kind = ProbeKind(head & 7);
    p.node = int(head >> 4) - 1;
    if (head & 8) {
      quint64 rtt = 0;
      if (!varint::get(bytes, &pos, &rtt) || rtt > 0x7fffffff) return false;
      p.rttUs = qint32(rtt);
    }
    out->push_back(p);
  }
  return true;
}

}  // namespace history
