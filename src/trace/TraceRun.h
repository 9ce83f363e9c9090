#pragma once

#include <QObject>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <optional>

#include "echo/EchoEngine.h"
#include "trace/TraceRunEvents.h"
#include "trace/TraceShape.h"

namespace sonarello {
struct PingSettings;
}

namespace sonarello::trace {

// One trace route, without widgets. The hop prober (Ping2) is asked once
// per hop limit, 1 to kMaxHops; every node that answers is measured
// kProbesPerHop times by the latency prober (Ping3); the hop prober's
// error event writes a hop line of its own, whenever it comes. The
// window's trace controller and the report mode both present it through
// TraceRunEvents.
//
// The whole trace runs inside click(): it lets other events run only at
// fixed points, where requestStop() may be called; the loop reads the
// request once per hop. When the face is gone (setGone) while the trace is
// on the stack, the trace returns at the next point without another event.
class TraceRun final : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TraceRun)

 public:
  // The engines, settings and events must outlive the trace. Only the
  // timeout and packet size of the settings play a part.
  TraceRun(EchoEngine& hopProber, EchoEngine& latencyProber, const PingSettings& settings,
           TraceRunEvents& events, QObject* parent = nullptr);

  void setGone(std::function<bool()> gone) { gone_ = std::move(gone); }
  // The last hop limit a trace probes (kMaxHops unless told; 1 to
  // kMaxHops), for the command line's -m.
  void setMaxHops(int hops);
  int maxHops() const { return maxHops_; }

  enum class Click { Traced, StopRequested, NoHost, BadHost, Gone };
  // The Trace button: a stop request while a trace is on, else NoHost for
  // an empty host text, BadHost for one that names its port or brackets
  // wrongly (refusal() says how), else a whole trace of the cleaned text.
  Click click(const QString& hostText);
  const QString& refusal() const { return refusal_; }
  // The TCP port to trace towards when the host text names none; 0 (the
  // default): ICMP. Over TCP a hop's latency probes are TCP probes to the
  // target with the hop's limit, and a probe answered by another node than
  // the hop's counts as failed.
  void setPort(quint16 port) { port_ = port; }
  // As a click on Stop while a trace is on; nothing otherwise. It also
  // ends at once the target's lookup and the latency probes of the hop
  // (each then writes "****** "): the hop line is finished as it stands.
  void requestStop();
  // The target's name is being looked up (the Trace button is still off).
  bool isLookingUp() const { return lookingUp_; }

  bool isOn() const { return on_; }
  // The TCP port of the trace on or last traced; 0: ICMP.
  quint16 port() const { return tracePort_; }
  // The hop limit being probed: 0 before the first trace, the hop at which
  // the last trace ended, or 256 after a trace that tried every hop.
  qint16 currentHop() const { return currentHop_; }
  // -1 once a stop was requested, 0 from the start of a trace.
  qint16 stopFlag() const { return stopTrace_; }

  // "Trace Route Setup: Timeout= 6000 ms - Packet Size= 64 bytes"
  static QString setupLine(qint32 timeoutMs, qint32 packetSize);

 private:
  // Each returns false when the face is gone: the caller returns at once.
  bool startTrace(const QString& target);
  bool hopLoop(const QString& target);
  bool processEvents();
  void endPhase();
  void prepareLatencyProbes();
  // Points the latency prober at the hop just found: its node over ICMP,
  // the target with the hop's limit over TCP.
  void aimLatencyProbes(bool byName);
  QString nodeText(bool named) const;
  bool gone() const { return gone_ && gone_(); }

  void onLatencyAnswer(const QString& field, const QString& error);
  void onHopError(const QString& message, bool runStopped);

  EchoEngine& ping2_;
  EchoEngine& ping3_;
  const PingSettings& settings_;
  TraceRunEvents& events_;
  std::function<bool()> gone_;
  bool on_ = false;
  bool lookingUp_ = false;
  bool lookupStopped_ = false;  // the stop cut the target's lookup
  bool reached_ = false;
  qint16 currentHop_ = 0;
  int maxHops_ = kMaxHops;
  qint16 stopTrace_ = 0;
  // The hop prober's last error text, shown when it cannot probe at all.
  QString hopErrorMessage_;
  bool cannotProbe_ = false;
  std::optional<EchoOutcome> probeOutcome_;
  QString refusal_;
  quint16 port_ = 0;
  quint16 tracePort_ = 0;  // the trace on: its port (0: ICMP)
  QString targetAddress_;  // the trace on: the target's address
  QString hopAddress_;     // the node of the hop being measured
};

}  // namespace sonarello::trace
