#pragma once

// Probes in flight behind one asynchronous interface: submit() a probe and
// hear its outcome, exactly once, through settled().
//
//   ProbeCore core;
//   connect(&core, &ProbeCore::settled, ..., [](const ProbeOutcome& o) { ... });
//   const ProbeId id = core.submit({target, 0, hopLimit, 32, 2000});
//
// Any number of probes may be in flight, towards any targets and hop
// limits, each with its own timeout. An outcome is the target's answer,
// a node's answer on the way (the hop limit ran out), a report that the
// probe cannot be delivered (with the reason and the reporter, or this
// host's own refusal to send), or a loss: nothing usable within the
// timeout, or within the earlier limit giveUpAt() set, or cancel(). Round
// trips are exact, in nanoseconds (RoundTrip). An answer read after its
// probe's limit is dropped; the outcome says lost.
//
// Outcomes are raised from the event loop that happens to run: from a
// transport's socket notifier, from the core's own timer, or from a posted
// call (send failures, cancellations). Never from inside submit(),
// cancel() or giveUpAt(), and never from a nested event loop of the
// core's own: the core never waits. Handlers may submit, cancel and
// destroy the core.
//
// The core keeps the bookkeeping (ids, deadlines, the one timer, the
// queue of outcomes); transports (ProbeTransport) keep the wire. Without a
// transport installed for a kind, the core makes the ICMP one (datagram
// sockets, else raw) on first use.
//
// From its creation the core keeps the kernel stamping answers as they
// arrive (ArrivalStamps), so that its first probe's round trip, like every
// later one, ends at the answer's arrival and not at the moment a busy
// thread read it.
//
// User-interface thread only. It never resolves names.

#include <QObject>
#include <QString>
#include <deque>
#include <map>
#include <memory>

#include "net/ArrivalStamps.h"
#include "probe/InFlight.h"
#include "probe/ProbeTransport.h"

namespace net {
class MonotonicTimer;
}

namespace probe {

struct ProbeOutcome {
  enum class Kind : quint8 {
    Reply,        // the target answered
    HopReply,     // a node on the way answered: the hop limit ran out
    Unreachable,  // a node reported that the probe cannot be delivered, or
                  // this host refused to send it
    Lost,         // nothing usable in time, or given up
  };
  ProbeId id = 0;
  Kind kind = Kind::Lost;
  ProbeRequest request;  // as submitted
  bool hasFrom = false;
  net::IpAddress from;  // who answered or reported
  qint64 rttNs = -1;    // answers and reports: the exact round trip
  qint64 sentMonoNs = 0;
  qint64 sentRealNs = 0;  // wall clock when it left (or was refused)
  // HopReply, Unreachable: the error and its text, without the reporter.
  int errorCode = 0;               // the transport's code (ICMP: type << 8 | code)
  int sendError = 0;               // Unreachable: errno when this host refused to send
  bool targetUnreachable = false;  // Unreachable: the target cannot be reached
  QString reason;
  icmp::MplsStack mpls;    // HopReply, Unreachable: the reporter's MPLS labels
  bool cancelled = false;  // Lost: by cancel()
  // Reply over TCP: the port took the connection (Open) or refused it.
  PortState portState = PortState::None;
};

// What submit() can say at once about the send.
struct SendReport {
  int error = 0;  // errno when the probe could not leave (its outcome follows)
  qint64 sentMonoNs = 0;
  qint64 sentRealNs = 0;
};

class ProbeCore final : public QObject, private ProbeSink {
  Q_OBJECT

 public:
  explicit ProbeCore(QObject* parent = nullptr);
  ~ProbeCore() override;

  // The transport for a kind. Probes of the transport it replaces stay in
  // flight until their limits.
  void setTransport(TransportKind kind, std::unique_ptr<ProbeTransport> transport);
  ProbeTransport* transport(TransportKind kind);

  // Gets the kind's transport ready for a family: 0, or an errno with a
  // message that says what to change.
  int prepare(TransportKind kind, net::Family family, QString& message);

  // Puts a probe on the wire; its outcome follows later. `report` says at
  // once whether it left and when.
  ProbeId submit(const ProbeRequest& request, SendReport* report = nullptr);
  // Gives a probe up at `deadlineMonoNs` (monotonic) if nothing has
  // answered by then, never later than its own timeout. Ignored for a probe
  // that has its outcome.
  void giveUpAt(ProbeId id, qint64 deadlineMonoNs);
  // Ends a probe now: its outcome, lost and cancelled, follows.
  void cancel(ProbeId id);
  // Reads what the transports have and raises the outcomes due by now.
  void poll();

  bool pending(ProbeId id) const;
  size_t inFlight() const { return table_.size(); }
  // Answers read that named no probe in flight (late, or given up).
  quint64 lateAnswers() const { return late_; }

 Q_SIGNALS:
  void settled(const probe::ProbeOutcome& outcome);

 private:
  void answered(const TransportAnswer& answer) override;
  void flush() override;
  void finish(ProbeOutcome outcome);
  void expire(qint64 now);
  void onTimer();
  void rearm();
  void postFlush();
  static ProbeOutcome outcomeFor(const InFlight& p);

  // First: stamping is asked for before any transport's socket opens.
  net::ArrivalStamps stamps_;
  std::map<TransportKind, std::unique_ptr<ProbeTransport>> transports_;
  InFlightTable table_;
  std::deque<ProbeOutcome> ready_;
  ProbeId nextId_ = 0;
  quint64 late_ = 0;
  bool flushPosted_ = false;
  std::unique_ptr<net::MonotonicTimer> timer_;
};

}  // namespace probe
