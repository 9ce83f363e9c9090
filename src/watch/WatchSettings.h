#pragma once

#include <QtGlobal>
#include <optional>

#include "probe/icmp/IcmpPacket.h"

// What a route watch is asked to do: how many cycles, how often, and how
// far and how big its probes go. Plain values; the driver checks them.
namespace sonarello::watch {

inline constexpr qint32 kDefaultCycles = 10;
inline constexpr qint32 kDefaultIntervalMs = 1000;
inline constexpr qint32 kDefaultMaxHops = 30;
// Hop limits a watch may probe: an IP hop limit is one byte.
inline constexpr qint32 kMaxHopLimit = 255;

struct WatchSettings {
  qint32 cycles = kDefaultCycles;          // 0: until stopped
  qint32 intervalMs = kDefaultIntervalMs;  // below the ping floor, the floor
  qint32 timeoutMs = 6000;                 // per probe
  qint32 packetSize = 64;                  // echo data bytes
  qint32 maxHops = kDefaultMaxHops;        // 1..kMaxHopLimit
  // Reverse names of the nodes, looked up as the trace looks them up.
  bool names = true;
  // Only this address family for the target (a name is looked up in it
  // alone, a numeric address of the other is refused); none: either.
  std::optional<net::Family> family;
  // TCP probes to this port of the target when the host text names none
  // ("host:443" always wins); 0: ICMP echo.
  quint16 port = 0;
};

}  // namespace sonarello::watch
