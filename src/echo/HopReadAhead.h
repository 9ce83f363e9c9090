#pragma once

// Which hop limits a walk of hop-limited Echo() calls sends ahead.
//
// A walk is a run of Echo() calls toward one target with the hop limits
// 1, 2, 3, ... (a trace). While one call waits for its hop, the next few
// hop limits are already on the wire, so a stretch of silent hops costs a
// few shared waits instead of one wait each:
//
// - each call keeps kMin hop limits ahead of its own, more (up to kMax)
//   as the run of silent hops grows;
// - while a call waits and nothing at its hop or beyond has answered for
//   silenceNs() (kSilenceMs, or four times the worst round trip of the
//   walk if that is longer), the walk is taken to be silent from there:
//   kWave more hop limits go out, and after another such pause all the
//   rest up to 255. A trace into a silent stretch thus costs about one
//   Timeout plus two pauses, not a Timeout per hop;
// - nothing is sent beyond the lowest hop limit at which the target
//   answered or an error came back (stopHop()): routers allow their
//   errors only in short bursts, and requests sent beyond such a hop would
//   spend the burst and silence the answers of the hops that follow. Past
//   that hop a request sent ahead counts only if its answer is already in.
// - a bounded walk (TCP, where every probe that reaches the target is a
//   connection to its service) keeps only kBoundedAhead hop limits ahead
//   of the call's own and never widens: whichever hop the target turns out
//   to be at, at most kBoundedAhead probes beyond the one that finds it
//   reach it. A silent stretch then costs a Timeout per kBoundedAhead + 1
//   hops.
//
// Every request sent ahead is a full request with the call's own Timeout:
// reading ahead changes when requests leave, never which answers count,
// with one exception. Once a hop beyond a silent one has answered, the
// path goes on past it, and the silent hop's request is given up after a
// wait derived from the round trip of the nearest answering hop beyond
// (silentHopWaitNs(): kSilentHopFactor times it, at least kSilentHopFloorMs,
// at most the request's Timeout), counted from when it left; an answer
// after that no longer counts.
//
// Policy only: this decides what to send and reads the probe table; the
// engine sends, matches answers and waits. Nothing here touches a socket,
// reads a clock or raises a signal.

#include <QtGlobal>
#include <optional>
#include <utility>
#include <vector>

#include "echo/ProbeTable.h"

namespace echo {

class HopReadAhead {
 public:
  static constexpr int kMin = 8;
  static constexpr int kMax = 64;
  static constexpr int kMaxAgeMs = 30000;  // older requests sent ahead are dropped
  static constexpr int kSilenceMs = 250;
  static constexpr int kWave = 64;
  static constexpr int kBoundedAhead = 2;
  // Giving up a silent hop: a router beyond it answered in some round trip;
  // the silent one gets this many times that, and never less than the
  // floor. A router answers a hop probe from its slow path (ICMP generated
  // by a control plane that may be busy), which a fast round trip beyond it
  // says nothing about; such answers lag forwarding by tens and at times a
  // few hundred milliseconds, so the floor keeps them. It costs a trace
  // little: a walk's silent hops were sent together, so a stretch of them
  // shares one such wait.
  static constexpr int kSilentHopFactor = 10;
  static constexpr int kSilentHopFloorMs = 500;

  void setEnabled(bool on) { on_ = on; }
  // Bounded walks (see above); off by default.
  void setBounded(bool on) { bounded_ = on; }
  bool bounded() const { return bounded_; }
  // No hop limit above this is sent ahead (255 unless a trace stops
  // sooner).
  void setCeiling(int hop);
  bool enabled() const { return on_; }
  // Forgets the walk (a fresh run, an abandon).
  void reset();

  // An Echo() shaped like `shape` begins at `now`. Drops requests sent
  // ahead that no longer fit (another target or settings, or older than
  // kMaxAgeMs). Returns whether the call continues a walk (hop limit 1,
  // or the hop limit after the last toward the same target), that is,
  // whether it reads ahead.
  bool begin(const Probe& shape, qint64 now, ProbeTable& table);

  // The request sent ahead for the current call's hop limit, if there is
  // one the call may take (past stopHop() only an answered one).
  const Probe* claimable(const ProbeTable& table) const;
  // Hop limits to send ahead of the current call now, in order; the
  // caller reports each one sent with sentAhead().
  std::pair<int, int> nextSpan(const ProbeTable& table) const;
  // When the current call, waiting for `waited`, should widen the walk
  // with nextWave(); 0 for never.
  qint64 widenAt(const Probe& waited, const ProbeTable& table) const;
  std::pair<int, int> nextWave(qint64 now);
  void sentAhead(int hop) { top_ = qMax(top_, hop); }
  bool hasAhead(int hop, const ProbeTable& table) const;

  // The current call ended with `outcome` (its round trip, if answered).
  void finished(Probe::Outcome outcome, qint64 rttNs);

  // How long a silent hop's request is waited for, from when it left, once
  // a hop beyond answered in `rttBeyondNs`.
  static qint64 silentHopWaitNs(qint64 rttBeyondNs, int timeoutMs);
  // The walk's pending requests that a hop beyond has answered, with the
  // (monotonic) time each is given up at.
  std::vector<std::pair<probe::ProbeId, qint64>> silentHopLimits(const ProbeTable& table) const;

  // The lowest hop limit of this walk at which the target answered or an
  // error came back, counting answers to requests sent ahead; 0 if none.
  int stopHop(const ProbeTable& table) const;
  qint64 silenceNs() const;

 private:
  bool on_ = true;
  bool bounded_ = false;
  std::optional<Probe> shape_;  // of the current (or last) call
  bool walking_ = false;
  int lastHop_ = 0;
  int silentRun_ = 0;
  int top_ = 0;  // the highest hop limit sent ahead and still kept
  int ceiling_ = 255;
  int stopHop_ = 0;  // as found by the calls themselves
  int waves_ = 0;    // widenings of this walk
  qint64 lastWave_ = 0;
  qint64 worstRttNs_ = 0;
};

}  // namespace echo
