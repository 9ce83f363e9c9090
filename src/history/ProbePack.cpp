/*
 * Packs one hop's probes for one minute into a blob and reads it back. Each field is stored as a
 * zigzag varint step from the previous probe's value, so a steady series takes about one byte a
 * field. packProbes and unpackProbes keep the same running cycle, offset, round trip and last
 * node, so they must change together. unpackProbes also rejects values packProbes could not have
 * produced.
 */
#include "history/ProbePack.h"

#include "history/Varint.h"

namespace history {

namespace {
constexpr char kFormat = 1;
}

QByteArray packProbes(const std::vector<PackedProbe>& probes) {
  QByteArray out;
  out.reserve(1 + qsizetype(probes.size()) * 6);
  out.append(kFormat);
  qint64 cycle = 0, offset = 0, rtt = 0;
  int node = -1;
  for (const PackedProbe& p : probes) {
    varint::put(out, varint::zigzag(p.cycle - cycle));
    cycle = p.cycle;
    varint::put(out, varint::zigzag(p.offsetMs - offset));
    offset = p.offsetMs;
    const bool hasRtt = p.rttUs >= 0;
    // Node 3 packs as code 1 when the last probe with a node was at node 3, and as 5 otherwise. A
    // probe without a node leaves the remembered node unchanged.
    const quint64 nodeCode = p.node < 0 ? 0 : (p.node == node ? 1 : quint64(p.node) + 2);
    if (p.node >= 0) node = p.node;
    // Node code 5 with a round trip gives head 0x58 | kind.
    varint::put(out, quint64(quint8(p.kind) & 7) | (hasRtt ? 8u : 0u) | (nodeCode << 4));
    if (hasRtt) {
      varint::put(out, varint::zigzag(p.rttUs - rtt));
      rtt = p.rttUs;
    }
  }
  return out;
}

bool unpackProbes(const QByteArray& bytes, std::vector<PackedProbe>* out) {
  out->clear();
  if (bytes.isEmpty() || bytes[0] != kFormat) return false;
  qsizetype pos = 1;
  qint64 cycle = 0, offset = 0, rtt = 0;
  int node = -1;
  while (pos < bytes.size()) {
    PackedProbe p;
    quint64 cycleStep = 0, offsetStep = 0, head = 0;
    if (!varint::get(bytes, &pos, &cycleStep) || !varint::get(bytes, &pos, &offsetStep) ||
        !varint::get(bytes, &pos, &head))
      return false;
    cycle += varint::unzigzag(cycleStep);
    offset += varint::unzigzag(offsetStep);
    const quint64 nodeCode = head >> 4;
    if (offset < 0 || offset >= 60000 || (head & 7) > quint8(ProbeKind::Lost) ||
        nodeCode > 0x7fffffff || (nodeCode == 1 && node < 0))
      return false;
    p.cycle = cycle;
    p.offsetMs = qint32(offset);
    p.kind = ProbeKind(head & 7);
    if (nodeCode == 1) p.node = node;
    if (nodeCode >= 2) p.node = node = int(nodeCode - 2);
    if (head & 8) {
      quint64 step = 0;
      if (!varint::get(bytes, &pos, &step)) return false;
      rtt += varint::unzigzag(step);
      if (rtt < 0 || rtt > 0x7fffffff) return false;
      p.rttUs = qint32(rtt);
    }
    out->push_back(p);
  }
  return true;
}

}  // namespace history
