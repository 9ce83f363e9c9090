#pragma once

#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "echo/EchoEngine.h"
#include "echo/EngineWaits.h"
#include "echo/HopReadAhead.h"
#include "echo/ProbeTable.h"
#include "echo/RunSchedule.h"
#include "echo/RunStatistics.h"
#include "names/NameLookup.h"
#include "probe/ProbeCore.h"
#include "probe/icmp/IcmpPacket.h"
#include "probe/icmp/IcmpSocket.h"
#include "probe/icmp/IcmpTransport.h"

// The real echo engine: ICMP and ICMPv6 over the system's sockets, as an
// adapter over the probing core (ProbeCore), whose outcomes it turns into
// the members, events and waits written below.
//
// Sockets: an ICMP datagram socket where the system allows one, else a raw
// socket (IcmpTransport); when neither opens, EchoError says what to change.
// One socket per address family, opened on first use.
//
// Names: writing Host starts a lookup on a worker thread and waits for it
// in a nested event loop (the window keeps painting) for at most
// checks::kLookupLimitSeconds; the write never raises an event. A host that did not
// resolve is reported by EchoError when a run is enabled or Echo() is
// called. Reverse names for member 10 wait at most kReverseWaitMs per
// Echo(); both kinds of answers are cached process-wide. A reverse name is
// for display only (one that reads as an address is not shown): it is
// never looked up forward, and the engine whose Host is written with it
// right after the Echo() that named the node (the latency prober) reaches
// that node by its address (NodeHandoff).
//
// Runs: while Enabled, requests leave on a fixed grid (start + n * Interval
// on the monotonic clock); a late turn never shifts the grid, it only skips
// the slots already missed. An Interval below 2 ms (0 included) runs at
// 2 ms (RunSchedule). Each request raises RequestSent, then Outcome
// and exactly one of EchoReply or EchoTimeout. A request that an ICMP error
// is about (unreachable, time exceeded, packet too big, a neighbour that
// did not answer) or that could not be sent is lost: its Outcome carries
// the reason and the reporter, its event is EchoTimeout, and the run goes
// on, so a host that is down for a while is pinged until it answers again.
// Errors that stop the run (bad settings, unknown host, no socket) raise
// EchoError once, with the flag passed as -1, and no further request is
// sent until the next run; Enabled stays true until the caller writes
// false. The engine does not read the flag back.
//
// Echo(): after status 0 or 22719, and after an ICMP error naming a node,
// Host and Address name the node that answered; the target itself stays as
// last written, so the next Echo() goes to the same target. A time-exceeded
// answer raises EchoReply (the node did answer); any other ICMP error about
// the request raises EchoError with the flag 0. Echo() gives up at once,
// raising EchoTimeout, when member 7 is written, when the engine is
// destroyed and when the application quits; the driver's stop
// (setStopped) ends it at once too, raising EchoError, and so ends the
// wait for the target's name.
//
// A rejected route ends a trace: once an Echo() at hop limit h got status
// 11003 (an ICMP error or a send error saying the target cannot be
// reached), every Echo() at a hop limit above h toward the same Host
// returns 11003 at once, sends nothing and raises only EchoTimeout, until
// member 1 is written, Host names another target or hop limit 1 starts a
// new trace.
//
// Consecutive hop-limited Echo() calls toward one target (h, h+1, ...)
// also send hop limits ahead and keep their answers (HopReadAhead says
// which and when), so a stretch of silent hops costs about one shared wait
// instead of one wait each. Once a hop beyond a silent one has answered,
// the silent hop's request is given up after a wait derived from that
// answer's round trip (HopReadAhead::silentHopWaitNs: ten times it, at
// least 500 ms, at most Timeout); an answer after that is dropped. A node named by any answer of
// such a walk (read-ahead answers included) has its reverse lookup started at once, so each hop's
// Echo() waits only for its own name, and those names come side by side.
// The first Echo() after member 1 on an engine
// that does not resolve names (the latency prober, which probes each node
// three times) sends kSpareProbes copies of its request along, and the
// next Echo() calls of the same shape take their answers: a node that
// ignores echo requests costs one Timeout, not three. Over TCP (a target
// port set) no copies go along and a walk reads at most
// HopReadAhead::kBoundedAhead hop limits ahead, never widening: a probe
// that reaches the target is a connection to its service, so each one
// leaves only when needed. Either way, what
// each Echo() returns and raises, in order, is what a single request would
// have given.
//
// Error codes passed with EchoError: an errno value (ENOENT unknown host,
// EAGAIN name server not answering, ETIMEDOUT lookup took too long,
// EDESTADDRREQ no host, EINVAL bad setting, EBUSY Echo() already waiting,
// or the socket's own errno), or (type << 8 | code) of an ICMP error.
//
// This class wires together units that keep one job each: ProbeCore
// (probes in flight and their outcomes) over IcmpTransport, IcmpSocket and
// IcmpPacket (the wire), AnswerMatch (what answers a request), RoundTrip
// (its time), ProbeTable (requests in flight), RunSchedule and
// RunStatistics (a run's turns and counts), HopReadAhead (what a walk of
// hop limits sends ahead), EngineWaits (nested waits and the one timer),
// NameLookup and NodeHandoff (names).
class CoreEchoEngine final : public EchoEngine {
  Q_OBJECT

 public:
  static constexpr qint32 kDefaultInterval = 1000;
  // The hop prober's values (the window never sets them): 32 data bytes
  // keep a probe far below any path's MTU and still carry our 8-byte
  // cookie; 2 s covers routers that answer from a busy control plane
  // across long-haul or satellite paths (RTTs of 600-700 ms) with margin,
  // while a silent hop costs little thanks to the read-ahead.
  static constexpr qint32 kDefaultPacketSize = 32;
  static constexpr qint32 kDefaultTimeout = 2000;
  static constexpr qint16 kDefaultHopLimit = 64;
  static constexpr int kReverseWaitMs = 1000;
  // Hop limits sent ahead of a hop-limited Echo(): at least kReadAheadMin,
  // growing with the run of silent hops up to kReadAheadMax.
  static constexpr int kReadAheadMin = echo::HopReadAhead::kMin;
  static constexpr int kReadAheadMax = echo::HopReadAhead::kMax;
  // Copies of the first request after member 1 (see the class comment).
  static constexpr int kSpareProbes = 2;

  explicit CoreEchoEngine(QObject* parent = nullptr);
  ~CoreEchoEngine() override;

  QString Host() const override { return host_; }
  void setHost(const QString& host) override;
  QString Address() const override { return address_; }
  void setAddress(const QString& address) override;
  qint32 Interval() const override { return interval_; }
  void setInterval(qint32 ms) override { interval_ = ms; }
  qint32 PacketSize() const override { return packetSize_; }
  void setPacketSize(qint32 bytes) override { packetSize_ = bytes; }
  qint32 Timeout() const override { return timeout_; }
  void setTimeout(qint32 ms) override { timeout_ = ms; }
  qint64 Received() const override { return stats_.received(); }
  qint64 Sent() const override { return stats_.sent(); }
  qint32 AverageTime() const override { return stats_.averageMs(); }
  qint32 MaximumTime() const override { return stats_.maximumMs(); }
  qint32 MinimumTime() const override { return stats_.minimumMs(); }
  const sonarello::stats::RoundTripStatistics& RunFigures() const override {
    return stats_.figures();
  }
  qint16 HopLimit() const override { return hopLimit_; }
  void setHopLimit(qint16 hops) override { hopLimit_ = hops; }
  bool Enabled() const override { return enabled_; }
  void setEnabled(bool on) override;
  void setStartRun(bool on) override;
  void setAbandon(bool on) override;
  void setResolveNames(bool on) override { resolveNames_ = on; }
  void setDontFragment(bool on) override { dontFragment_ = on; }
  qint64 RequestLimit() const override { return requestLimit_; }
  void setRequestLimit(qint64 requests) override;
  qint16 Echo() override;

 protected:
  void stoppedChanged() override;

 public:
  // Beyond the contract, for tests, benchmarks and diagnostics.
  void setSocketPreference(icmp::SocketPreference preference);
  // The kind of socket in use for a family (empty before its first use).
  std::optional<icmp::SocketKind> socketKind(net::Family family) const;
  // The identifier our requests carry for a family (0 before first use).
  quint16 identifier(net::Family family) const;
  quint64 cookie() const { return icmp_->cookie(); }
  // The next sequence number put on the wire (16 bits, wraps).
  void setNextWireSequence(quint16 sequence) { icmp_->setNextWireSequence(sequence); }
  // Sending hop limits ahead (on by default).
  void setReadAhead(bool on);
  // Round trip of the last answer, in nanoseconds.
  qint64 lastRoundTripNs() const { return lastRttNs_; }
  // Packets read but not counted: malformed, bad checksum, or not ours.
  quint64 droppedPackets() const;
  // Requests put on the wire, read-ahead included.
  quint64 packetsOnWire() const { return packetsOnWire_; }
  // The highest hop limit a request has carried (0 before the first).
  int highestHopLimitOnWire() const { return highestHopOnWire_; }

 private:
  struct Life {
    bool destroyed = false;
  };
  using WaitResult = echo::EngineWaits::Result;

  using Probe = echo::Probe;

  struct Problem {
    int code = 0;
    QString message;
    qint16 status = kStatusFailed;
  };

  enum class TargetState { None, Resolving, Ready, Failed };

  // What one Echo() ends with, before its event is raised.
  struct EchoResult {
    enum class Event { Reply, Timeout, Error } event = Event::Timeout;
    qint16 status = kStatusTimedOut;
    qint64 sequence = 0;
    QString address;
    qint32 ms = 0;
    int code = 0;
    QString message;
    bool fatal = false;
    bool destroyed = false;              // the engine went away while it waited
    std::optional<EchoOutcome> outcome;  // when a request went out
    // The node, when Host now holds its reverse name: offered to the engine
    // told that name next (NodeHandoff).
    std::optional<names::ResolvedAddress> namedNode;
    QString nodeName;
  };

  // Where a trace found the target cannot be reached: later hop limits of
  // the same trace give the same status without sending.
  struct Rejection {
    int hop = 0;  // 0: none
    qint16 status = kStatusUnreachable;
    QString host;
    net::IpAddress target;
    quint32 scopeId = 0;
  };

  // Targets.
  // The family addressFamily() asks for; none for either.
  std::optional<net::Family> wantedFamily() const;
  void setTargetReady(const names::ResolvedAddress& address);
  void setTargetFailed(int code, const QString& message);
  std::optional<Problem> checkSettings() const;
  quint32 scopeFor(const net::IpAddress& ip) const;

  // The core and the wire.
  // ICMP echo, or TCP when a target port is set.
  probe::TransportKind transportKind() const;
  // Whether requests to the target's family can leave (its socket opens).
  bool wireReady(Problem& problem);
  void installTransport();
  int sendProbe(Probe& probe);
  Probe makeProbe(Probe::Owner owner, int hopLimit) const;
  void onSettled(const probe::ProbeOutcome& outcome);
  void settle(Probe& probe, Probe::Outcome outcome);
  // Forgets requests (cancelling them in the core): no event of them follows.
  void dropIf(const std::function<bool(const Probe&)>& drop);
  void dropOwner(Probe::Owner owner) {
    dropIf([owner](const Probe& p) { return p.owner == owner; });
  }
  // Gives up the walk's silent hops once a hop beyond them answered.
  void giveUpSilentHops();

  // Runs.
  // Forgets the run's outstanding requests and those sent ahead of Echo()
  // calls, and the hop bookkeeping, so no event of them follows.
  void dropOutstanding();
  void runTurn(qint64 now);
  // A request of the run that could not be sent: counted as sent and lost.
  void loseUnsent(const Probe& probe, int err);
  void deliverRun(const Probe& probe);
  void raiseError(int code, const QString& message, bool fatal);
  // A request of a run that got an error is lost: Outcome says so, with the
  // reason and the reporter, whatever the error was.
  EchoOutcome outcomeOf(const Probe& probe, bool errorIsLoss = false) const;
  bool underRequestLimit() const { return requestLimit_ <= 0 || stats_.sent() < requestLimit_; }

  // Echo().
  EchoResult performEcho();
  // The name to show for a node: its reverse name when one comes back in
  // time, else its number. Empty optional: the engine was destroyed.
  std::optional<QString> nodeName(const net::IpAddress& ip, quint32 scopeId);
  // The request an Echo() shaped like `shape` waits for: taken over from
  // those sent ahead, or sent now (with spares after member 1); empty, with
  // `err` set, when it could not be sent.
  std::optional<probe::ProbeId> sendForEcho(const Probe& shape, int& err);
  // Waits for that request's outcome, widening a silent walk meanwhile.
  WaitResult waitForAnswer(probe::ProbeId id, bool walking);
  // After an answer or an error naming a node: Host and Address name it.
  // False when the engine was destroyed while the name was awaited.
  bool nameNode(Probe& probe, EchoResult& result);
  // The request this Echo() takes over: a spare of an earlier call of the
  // same shape, or a hop limit read ahead.
  std::optional<probe::ProbeId> claimSentAhead(const Probe& shape);
  void sendAhead(std::pair<int, int> hops);

  // Time and waiting.
  void onTimer();
  // Arms the timer for the earliest of the engine's deadlines (those of
  // requests are the core's).
  void rearm();
  // A wait of this engine, cut short by member 7 and by the application
  // quitting, and by the driver's stop when `endsOnStop`.
  WaitResult waitFor(const std::function<bool()>& done, qint64 deadline, bool endsOnStop = false);
  void onAboutToQuit();

  // Members as the window sees them.
  QString host_;
  QString address_;
  qint32 interval_ = kDefaultInterval;
  qint32 packetSize_ = kDefaultPacketSize;
  qint32 timeout_ = kDefaultTimeout;
  qint16 hopLimit_ = kDefaultHopLimit;
  bool enabled_ = false;
  bool resolveNames_ = false;
  bool dontFragment_ = false;
  qint64 requestLimit_ = 0;

  // Statistics of the run.
  echo::RunStatistics stats_;
  qint64 lastRttNs_ = 0;

  // The target.
  TargetState targetState_ = TargetState::None;
  names::ResolvedAddress target_;
  int targetErrorCode_ = 0;
  QString targetError_;
  quint64 resolveSerial_ = 0;

  // The core and its ICMP transport (owned by the core).
  icmp::SocketPreference preference_ = icmp::SocketPreference::Auto;
  probe::ProbeCore core_;
  probe::IcmpTransport* icmp_ = nullptr;
  quint64 packetsOnWire_ = 0;
  int highestHopOnWire_ = 0;

  // Requests this engine submitted and still follows (and answers kept for
  // later Echo() calls), by the core's probe id.
  echo::ProbeTable probes_;

  // The run's schedule.
  quint64 runGeneration_ = 0;
  echo::RunSchedule schedule_;

  // Requests sent ahead of Echo() calls.
  echo::HopReadAhead readAhead_;
  bool firstEchoOfRun_ = false;
  Rejection rejection_;

  // Echo() and waiting.
  bool echoActive_ = false;
  bool quitting_ = false;
  quint64 abandonSerial_ = 0;
  std::shared_ptr<Life> life_;
  std::shared_ptr<names::Waker> waker_;
  // Nested waits and the one timer that carries every deadline.
  echo::EngineWaits waits_;
};
