#pragma once

#include <QObject>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>

#include "probe/PortState.h"
#include "stats/RoundTripStatistics.h"

// What became of one request, in more detail than the contract's events
// carry: the exact round trip, who answered or reported the loss, why a
// request was lost, when it left. Raised through EchoEngine::Outcome for
// views and reports that only watch; the window's own handlers do not
// need it.
struct EchoOutcome {
  enum class Kind : quint8 {
    Reply,     // the target answered
    HopReply,  // a node on the way answered (the hop limit ran out)
    Lost,      // no usable answer: timed out, or a node reported an error
  };
  Kind kind = Kind::Lost;
  qint64 sequence = 0;   // the request's number in the run (1, 2, ...)
  int hopLimit = 0;      // the hop limit the request carried
  QString address;       // numeric address of who answered or reported; empty if nobody
  QString name;          // that node as Echo() shows it in Host (its reverse name
                         // when names are on and one came back), else the address
  qint64 rttNs = -1;     // round trip in nanoseconds; -1 when lost
  qint64 sentUtcMs = 0;  // when the request left: milliseconds since 1970 (UTC)
  QString reason;        // Lost: why, e.g. "Destination host unreachable";
                         // empty when no answer came within Timeout
  // Reply to a TCP probe (see EchoEngine::setTargetPort): the target's port
  // took the connection (Open) or refused it (Closed); None over ICMP.
  probe::PortState portState = probe::PortState::None;
  // Lost: the driver's stop ended the request before its answer, or kept
  // it from leaving (EchoEngine::setStopped); it counts as no request sent.
  bool stopped = false;
};

// The echo engine: what the window relies on to send ICMP echo requests
// and hear their answers. The window hosts three instances (ping runs,
// the hop prober and the latency prober) and drives them through the
// members below, the blocking Echo() call and four signals.
//
// Members are listed with the numbers the window's code historically
// used for them, so the callers' order of writes can be checked against
// them. Four numbered members have no name in that code; here they mean:
//
//   member 1  setStartRun(true):     begin a fresh run: zero Sent, Received
//                                    and the three times, and forget what
//                                    earlier Echo() calls learnt of the
//                                    path.
//   member 7  setAbandon(true):      abandon outstanding requests and their
//                                    timers; no event of them follows. A
//                                    waiting Echo() returns at once with
//                                    its one event, EchoTimeout.
//   member 10 setResolveNames(true): after a hop-limited Echo(), put the
//                                    answering node's reverse name into
//                                    Host (its address when no name comes
//                                    back within a short bound).
//   member 28 setDontFragment(b):    set the don't-fragment flag of
//                                    outgoing requests.
//
// Threading: every member, Echo() and every signal live on the thread of
// the window (the user-interface thread). Signals are meant for direct
// connections; EchoError passes its flag by reference.
//
// Times are round trips measured on a monotonic clock at a finer grain
// and rounded to the nearest whole millisecond (halves up).
//
// Counts are 64-bit: a run never wraps or overflows them.
//
// Beyond the contract, an engine raises RunStarted when member 1 is
// written true, and Outcome for every request just before that request's
// EchoReply, EchoTimeout or EchoError. lastFailure() keeps the last loss
// that came with a reason.
//
// Failures in an enabled run: an ICMP error or a send error about one
// request loses that request (Outcome of kind Lost with the reason, then
// EchoTimeout) and the run goes on; EchoError is raised only for what ends
// the run's requests (bad settings, unknown host, no socket).
class EchoEngine : public QObject {
  Q_OBJECT

 public:
  // Status of Echo().
  static constexpr qint16 kStatusSuccess = 0;              // the target answered
  static constexpr qint16 kStatusHopLimitExpired = 22719;  // a node on the way did
  static constexpr qint16 kStatusTimedOut = 11010;         // no answer within Timeout
  static constexpr qint16 kStatusUnreachable = 11003;      // a node reported the target unreachable
  static constexpr qint16 kStatusFailed = 11050;           // bad settings, no socket, unknown host

  explicit EchoEngine(QObject* parent = nullptr) : QObject(parent) {
    // Connected first, so observers of the same signals read it current.
    connect(this, &EchoEngine::Outcome, this, [this](const EchoOutcome& o) {
      if (o.kind == EchoOutcome::Kind::Lost && !o.reason.isEmpty()) lastFailure_ = o;
    });
    connect(this, &EchoEngine::RunStarted, this, [this] { lastFailure_ = EchoOutcome{}; });
  }
  ~EchoEngine() override = default;

  // (3) Target host name, as written. After a hop-limited Echo() that got
  // an answer: the answering node (see member 10).
  virtual QString Host() const = 0;
  virtual void setHost(const QString& host) = 0;

  // (2) Numeric text of the address Host resolved to (Host itself when it
  // did not resolve); after a hop-limited Echo(), the answering node's.
  // Writing it names the target by address directly.
  virtual QString Address() const = 0;
  virtual void setAddress(const QString& address) = 0;

  // (4) Milliseconds between requests while enabled.
  virtual qint32 Interval() const = 0;
  virtual void setInterval(qint32 ms) = 0;

  // (6) Echo data bytes per request.
  virtual qint32 PacketSize() const = 0;
  virtual void setPacketSize(qint32 bytes) = 0;

  // (8) Milliseconds to wait for each reply.
  virtual qint32 Timeout() const = 0;
  virtual void setTimeout(qint32 ms) = 0;

  // (11), (12) Replies and requests of the current run.
  virtual qint64 Received() const = 0;
  virtual qint64 Sent() const = 0;

  // (13), (14), (15) Round trip milliseconds over the run's replies.
  virtual qint32 AverageTime() const = 0;
  virtual qint32 MaximumTime() const = 0;
  virtual qint32 MinimumTime() const = 0;

  // The run's figures in full, the source of the members above: the same
  // requests sent and replies, with the exact round trips and the requests
  // lost. Every view of a ping run (its summary records, the live view)
  // reads these rather than counting for itself. Updated before Outcome
  // is raised for a request of the run.
  virtual const sonarello::stats::RoundTripStatistics& RunFigures() const = 0;

  // (27) Time to live / hop limit of the next request (1..255).
  virtual qint16 HopLimit() const = 0;
  virtual void setHopLimit(qint16 hops) = 0;

  // True: send a request every Interval, raising events; false: stop,
  // with no further event of the run.
  virtual bool Enabled() const = 0;
  virtual void setEnabled(bool on) = 0;

  virtual void setStartRun(bool on) = 0;      // member 1
  virtual void setAbandon(bool on) = 0;       // member 7
  virtual void setResolveNames(bool on) = 0;  // member 10
  virtual void setDontFragment(bool on) = 0;  // member 28

  // Beyond the contract: the number of requests an enabled run sends, 0
  // for no limit. After the last one the run stays enabled and still
  // delivers the answers and timeouts of its outstanding requests. Kept
  // across runs until written again.
  virtual qint64 RequestLimit() const = 0;
  virtual void setRequestLimit(qint64 requests) = 0;

  // Beyond the contract: the address family of the target. A host name is
  // looked up in it alone, and a numeric address of the other family is
  // refused when Host is written. Any (the default) takes the first
  // address the name gives. Kept across runs.
  enum class AddressFamily : quint8 { Any, V4, V6 };
  AddressFamily addressFamily() const { return family_; }
  void setAddressFamily(AddressFamily family) { family_ = family; }

  // Beyond the contract: whether member 10 looks the answering nodes'
  // names up (the default) or leaves them as their addresses, sparing the
  // name server. Member 10's other effects stay.
  bool lookUpNodeNames() const { return lookUpNodeNames_; }
  void setLookUpNodeNames(bool on) { lookUpNodeNames_ = on; }

  // Beyond the contract: hop-limited requests are sent ahead of Echo() up
  // to this hop limit and no further (255, the default, lets a silent path
  // be read ahead to the end), so a trace that ends sooner probes no
  // further. Kept across runs.
  qint16 hopCeiling() const { return hopCeiling_; }
  void setHopCeiling(qint16 hops) { hopCeiling_ = hops; }

  // Beyond the contract: what this engine's Echo() calls are for, as the
  // driver knows it. HopWalk: hop limits 1, 2, 3, ... toward one target
  // (a trace's hop prober); the walk may be read ahead over TCP too, within
  // its bounds. NodeProbes: the same hop limit asked several times (a
  // trace's latency prober); over ICMP the first call of a run sends the
  // next calls' requests with its own, so a silent node costs one Timeout.
  // Single (the default): each call sends its own request. Kept across runs.
  enum class EchoRole : quint8 { Single, HopWalk, NodeProbes };
  EchoRole echoRole() const { return role_; }
  void setEchoRole(EchoRole role) { role_ = role; }

  // Beyond the contract: the driver's stop, for the waits that must not
  // outlast it. Written true, it ends at once a lookup of the target that
  // writing Host waits for (lookupStopped() then says so) and an Echo()
  // waiting for its answer, and every later Echo() sends nothing. Such an
  // Echo() raises Outcome marked stopped, then EchoError (code ECANCELED,
  // flag 0), and returns kStatusFailed: no reply failed to come within
  // Timeout, so it is no EchoTimeout. A later write of Host with a name
  // fails as stopped at once. An enabled run is left alone (the driver
  // ends it through Enabled). Stays until the driver writes false, when
  // its next run or trace begins.
  bool stopped() const { return stopped_; }
  void setStopped(bool on) {
    if (on == stopped_) return;
    stopped_ = on;
    stoppedChanged();
  }
  // Beyond the contract: the last write of Host ended, by setStopped(true),
  // before its name was looked up. Address then reads the name, and Echo()
  // or an enabled run raise EchoError (code ECANCELED) saying so.
  bool lookupStopped() const { return lookupStopped_; }
  // The message of an Echo() that the stop ended or refused.
  static QString echoStoppedMessage() { return QStringLiteral("The echo request was stopped."); }

  // Beyond the contract: 0 (the default) sends ICMP echo requests; a port
  // sends TCP connection attempts to that port of the target instead, for
  // runs and Echo() alike, hop limits included. A connection taken or
  // refused is the target's reply (EchoOutcome::portState says which); no
  // data is sent, so PacketSize does not apply. Kept across runs.
  quint16 targetPort() const { return targetPort_; }
  void setTargetPort(quint16 port) { targetPort_ = port; }

  // Beyond the contract: the last request lost with a reason (an ICMP error
  // such as "Destination host unreachable" with the reporter's address, or
  // a send error), as its Outcome said, since member 1 was last written.
  // A default EchoOutcome (empty reason) when there was none.
  const EchoOutcome& lastFailure() const { return lastFailure_; }

  // (22) One request with the current settings and HopLimit; waits for
  // the answer or the timeout while window events keep flowing, raises
  // exactly one EchoReply, EchoTimeout or EchoError before returning, and
  // returns one of the status values above. A node reporting that the hop
  // limit ran out raises EchoReply (it answered); after such an answer, a
  // reply of the target or an ICMP error naming a node, Host and Address
  // name that node while the target stays as written.
  virtual qint16 Echo() = 0;

 Q_SIGNALS:
  // After each request of an enabled instance.
  void RequestSent();
  // An error about the engine or an Echo() call. code: an errno or
  // (type << 8 | code) of the ICMP error; message: readable text naming
  // the reporting node where there is one; flag: -1 when the error stops
  // the run's requests or Echo() could not probe at all (bad settings,
  // unknown host, no socket), 0 when it concerns one Echo()'s request. A
  // handler may change it; the engine does not read it back. Requests of
  // an enabled run never raise it (see the class comment).
  void EchoError(int code, const QString& message, qint16& flag);
  // sequence: the request's number in the run (1, 2, ...); address: who
  // answered; ms: the round trip in whole milliseconds.
  void EchoReply(qint64 sequence, const QString& address, qint32 ms);
  // No reply came within Timeout, or the request was lost (an error about
  // it, or it could not be sent).
  void EchoTimeout();

  // Beyond the contract, for observers (see the class comment).
  void RunStarted();
  void Outcome(const EchoOutcome& outcome);

 protected:
  // Told after setStopped() changed the value, so that a wait can end.
  virtual void stoppedChanged() {}
  void setLookupStopped(bool on) { lookupStopped_ = on; }

 private:
  EchoOutcome lastFailure_;
  AddressFamily family_ = AddressFamily::Any;
  bool lookUpNodeNames_ = true;
  qint16 hopCeiling_ = 255;
  EchoRole role_ = EchoRole::Single;
  quint16 targetPort_ = 0;
  bool stopped_ = false;
  bool lookupStopped_ = false;
};

// Makes the window's engine instances; the program passes the real
// engine's factory and tests a scripted one.
using EchoEngineFactory = std::function<EchoEngine*(QObject* parent)>;
