#pragma once

// Keeps the kernel stamping packets as they arrive, for as long as one
// holder lives in the process.
//
// The receive stamps round trips end on (SO_TIMESTAMPNS) are taken at
// arrival only while stamping is switched on for the whole system. Linux
// switches it on when the first socket asks for stamps, and off when the
// last such socket closes, but not at once: it does so later, from a work
// queue. Until then packets arrive unstamped and the kernel stamps each
// one when it is read. A socket opened right before its first request
// (ours open on first use) can thus see that request's answer stamped at
// the read: as late as the thread was busy, milliseconds while a window
// paints.
//
// So a holder asks for stamps from its creation, well before any socket of
// it opens: the probing core holds one for its whole life. What it holds is
// one UDP socket per process with stamps asked for, never bound, which
// sends and receives nothing; it closes with the last holder.
//
// Linux only; no Qt.

namespace net {

class ArrivalStamps {
 public:
  ArrivalStamps();
  ~ArrivalStamps();
  ArrivalStamps(const ArrivalStamps&) = delete;
  ArrivalStamps& operator=(const ArrivalStamps&) = delete;

  // Whether the process's socket is open (it is while a holder lives, unless
  // the system refused it a socket).
  static bool asked();
};

}  // namespace net
