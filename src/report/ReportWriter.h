#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>
#include <memory>
#include <optional>

#include "common/RunEnd.h"
#include "echo/EchoEngine.h"
#include "stats/RoundTripStatistics.h"

class QIODevice;

namespace sonarello::report {

enum class ReportKind { Ping, Trace, Watch };
enum class ReportFormat { Text, Json, Csv };

// What a run is about, known once the target's name has been looked up.
struct RunInfo {
  ReportKind kind = ReportKind::Ping;
  QString host;     // the host text as given
  QString name;     // the cleaned name the engine was given (its Host member)
  QString address;  // its numeric address; empty when it did not resolve
  // The settings in force. Ping runs use all of them; a trace only the
  // timeout and the packet size of its latency probes; a route watch all
  // of them, count being its cycles, and maxHops.
  qint32 count = 0;  // requests (cycles) of a counted run; 0: until interrupted
  qint32 intervalMs = 0;
  qint32 timeoutMs = 0;
  qint32 packetSize = 0;
  qint32 maxHops = 0;
  qint64 startUtcMs = 0;  // when the run began (ms since 1970, UTC)
  quint16 port = 0;       // TCP probes to this port; 0: ICMP echo
};

// One request of a ping run, or one latency probe of a trace.
struct RequestRecord {
  qint64 sequence = 0;   // the request's number in its run (probes: 1..3 in the hop)
  qint64 sentUtcMs = 0;  // when it left (ms since 1970, UTC)
  qint64 rttNs = -1;     // round trip; -1 when lost
  QString reason;        // why it was lost; kTimedOut when no answer came in time
  QString from;          // numeric address of who answered or reported; may be empty
  // A TCP probe the target answered: its port took the connection or
  // refused it.
  probe::PortState portState = probe::PortState::None;
  // A ping's reply that came from another address than the target's (our
  // data sent back by someone else): counted as a reply, and marked.
  bool differentAddress = false;
  // A trace's probe that a stop ended before its answer or kept from
  // leaving (reason kStopped): it counts as no request sent.
  bool stopped = false;
  bool lost() const { return rttNs < 0; }
};

// A target's address for RunInfo: the engine's Address, or empty when it
// reads the name itself and that is no numeric address (the lookup failed).
QString targetAddress(const QString& name, const QString& address);

// "icmp" or "tcp", and a probe's port state: "open", "closed", or empty
// (ICMP, or no answer from the target).
QString transportName(quint16 port);
QString portStateName(probe::PortState state);

// Reasons of a loss that the engine gives no text for.
inline const QString kTimedOut = QStringLiteral("timeout");
inline const QString kHopLimitExceeded = QStringLiteral("hop limit exceeded");
inline const QString kStopped = QStringLiteral("stopped");

// One hop line of a trace: the node and its three latency probes.
struct HopRecord {
  qint32 hop = 0;
  QString name;     // the node's reverse name, or its address when it has none
  QString address;  // its numeric address
  QString error;    // the hop prober's error that wrote this line, else empty
  QList<RequestRecord> probes;
};

// A node that answered at a hop of a route watch.
struct WatchNodeRecord {
  QString address;  // numeric
  QString name;     // reverse name; empty when it has none
  qint64 received = 0;
};

// One hop of a route watch: its nodes (none: nothing ever answered) and
// the exact figures of its settled probes.
struct WatchHopRecord {
  qint32 hop = 0;
  QList<WatchNodeRecord> nodes;
  stats::RoundTripStatistics figures;
  qint64 lastNs = -1;    // the latest answered round trip; -1: none yet
  bool ownLoss = false;  // its loss is that router's own (later hops do not show it)
  qsizetype latest = 0;  // in nodes: the node of the hop's latest answer
  // Answers that were refusals (unreachable, prohibited), and the latest
  // one's reason.
  qint64 refusals = 0;
  QString refused;
};

// The route watch's verdict.
struct WatchVerdictRecord {
  // Path loss begins at a hop from the first to the second (the same hop
  // when the data places it exactly).
  std::optional<int> pathLossFromHop;
  std::optional<int> pathLossByHop;
  std::optional<int> latencyRiseAtHop;
  QString text;
  // What the verdict stands on: the cycles counted and the time since the
  // start (-1: not known).
  qint64 cycles = -1;
  qint64 durationMs = -1;
};

// How a run ended, with its figures.
using RunEnd = sonarello::RunEnd;

// Receives a report as the run goes. Every call but paneText() carries
// structured data for the machine formats; paneText() carries the text the
// window's pane would hold, in order, in pieces that are final. Writers
// write as they receive, so a long run is followed live.
class ReportWriter {
 public:
  virtual ~ReportWriter() = default;
  virtual void started(const RunInfo&) {}
  virtual void paneText(const QString&) {}
  virtual void request(const RequestRecord&) {}
  virtual void hop(const HopRecord&) {}
  // A route watch's table and verdict, once it has ended (before finished).
  virtual void watchHop(const WatchHopRecord&) {}
  virtual void watchVerdict(const WatchVerdictRecord&) {}
  virtual void finished(const RunEnd&) {}
};

// The figures of a list of records: each one sent, then answered or lost;
// a stopped one counts nowhere.
stats::RoundTripStatistics statsOf(const QList<RequestRecord>& records);
// 100 - received * 100 / sent with two decimals, as the pane's summary
// writes it ("33.33"); empty when nothing was sent.
QString lossPercent(qint64 received, qint64 sent);
// ISO 8601 in UTC with milliseconds ("2026-03-01T09:15:02.125Z"); empty for
// 0 (no time known).
QString isoUtc(qint64 utcMs);

// The writer of a format, writing to out (which must outlive it).
std::unique_ptr<ReportWriter> makeReportWriter(ReportFormat format, QIODevice& out);

}  // namespace sonarello::report
