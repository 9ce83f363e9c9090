#pragma once

// The benches' recorded watch: a plausible path of `hops` hops, round
// trips growing with the hop, noise, 1 % loss, a balanced pair of routers
// at hops 10..14, one cycle every `intervalMs` of recorded time, written
// through the real writer.

#include <QString>
#include <random>
#include <vector>

#include "history/HistoryWriter.h"

namespace history::bench {

class Watch {
 public:
  Watch(HistoryWriter& writer, qint64 startMs, int hops = 30, qint64 intervalMs = 1000)
      : writer_(writer), hops_(hops), startMs_(startMs), intervalMs_(intervalMs) {
    RecordingStart start;
    start.target = QStringLiteral("bench.example");
    start.address = QStringLiteral("192.0.2.30");
    start.transport = QStringLiteral("icmp");
    start.settingsJson = QStringLiteral(R"({"interval":1000,"hops":30})");
    start.startMs = startMs;
    id_ = writer_.begin(start);
    for (int i = 0; i < hops * 2; ++i)
      addresses_.push_back(QStringLiteral("10.%1.%2.1").arg(i / 2).arg(i % 2));
  }

  void cycle(qint64 c) {
    const qint64 sent = startMs_ + c * intervalMs_;
    for (int hop = 0; hop < hops_; ++hop) writer_.probeSent(id_, hop, c, sent + hop);
    if (c == 0) return;
    for (int hop = 0; hop < hops_; ++hop) {
      if (noise_(random_) < 0.01) {
        writer_.probeSettled(id_, hop, c - 1, ProbeKind::Lost, -1, QString());
        continue;
      }
      const auto rtt = qint32(800 * (hop + 1) + noise_(random_) * 3000);
      const int variant = hop >= 10 && hop < 15 ? int(c % 2) : 0;
      writer_.probeSettled(id_, hop, c - 1,
                           hop == hops_ - 1 ? ProbeKind::Reply : ProbeKind::HopReply, rtt,
                           addresses_[size_t(hop * 2 + variant)]);
    }
  }

  qint64 id() const { return id_; }

 private:
  HistoryWriter& writer_;
  int hops_;
  qint64 id_ = 0;
  qint64 startMs_ = 0;
  qint64 intervalMs_ = 1000;
  std::mt19937 random_{35};
  std::uniform_real_distribution<double> noise_{0.0, 1.0};
  std::vector<QString> addresses_;
};

}  // namespace history::bench
