#pragma once

#include <QByteArray>

#include "report/ReportWriter.h"

namespace sonarello::report {

// The JSON format: one document, written as the run goes (one record per
// line), so a run that lasts is followed live and never held in memory.
// UTF-8; every key is always present, null where it has no value; round
// trips in whole microseconds.
//
//   {
//     "report": "ping",                      or "trace"
//     "host": "www.example.com/x",           as given
//     "target": {"name": "www.example.com", "address": "192.0.2.7"},
//     "settings": {"count": 4, "interval_ms": 1000, "timeout_ms": 6000,
//                  "packet_size": 64},       a trace: timeout and size only
//     "start": "2026-03-01T09:15:02.125Z",
//     "requests": [                          a trace: "hops" (below)
//       {"sequence": 1, "time": "...", "rtt_us": 412, "lost": false,
//        "reason": null, "from": "192.0.2.7"},
//       {"sequence": 2, "time": "...", "rtt_us": null, "lost": true,
//        "reason": "timeout", "from": null}
//     ],
//     "end": "complete",                     "stopped" or "error"
//     "error": null,
//     "summary": {"sent": 4, "received": 3, "loss_percent": 25.00,
//                 "min_us": 398, "avg_us": 405, "max_us": 412, "jitter_us": 9}
//   }
//
// A trace's hop: {"hop": 2, "name": "r2.lab", "address": "10.0.1.2",
// "error": null, "probes": [three records as above, sequence 1 to 3], and
// the hop's "sent", "received", "loss_percent", "min_us", "avg_us",
// "max_us", "jitter_us"}. Its summary leads with "reached" and gives the
// figures of the hop at which the target answered.
//
// A route watch: "report": "watch"; "settings": {"cycles", "interval_ms",
// "timeout_ms", "packet_size", "max_hops"}; "hops": one record per hop,
//   {"hop": 2, "nodes": [{"address": "10.0.1.2", "name": "r2.lab",
//    "received": 40}], "sent": 50, "received": 40, "loss_percent": 20.00,
//    "last_us", "avg_us", "best_us", "worst_us", "stdev_us", "jitter_us",
//    "own_loss": true}
// ("nodes" empty where nothing answered; figures over settled probes);
// after "end" and "error", in place of a summary, "verdict":
// {"path_loss_from_hop": 4, "latency_rise_at_hop": null, "text": "...",
// "path_loss_by_hop": 4}: path loss begins at a hop from the first to the
// last of the range (the same hop when the data places it).
class JsonReportWriter final : public ReportWriter {
 public:
  explicit JsonReportWriter(QIODevice& out) : out_(out) {}

  void started(const RunInfo& info) override;
  void request(const RequestRecord& record) override;
  void hop(const HopRecord& record) override;
  void watchHop(const WatchHopRecord& record) override;
  void watchVerdict(const WatchVerdictRecord& verdict) override;
  void finished(const RunEnd& end) override;

 private:
  void record(const QByteArray& object);
  void write(const QByteArray& bytes);

  QIODevice& out_;
  bool started_ = false;
  bool firstRecord_ = true;
  ReportKind kind_ = ReportKind::Ping;
  WatchVerdictRecord verdict_;
};

}  // namespace sonarello::report
