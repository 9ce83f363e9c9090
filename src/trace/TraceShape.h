#pragma once

// The shape of a trace: the hop limits it tries and the latency probes it
// sends to each node that answers. Every face and format that lays out
// hops or probes takes them from here.
namespace sonarello::trace {

inline constexpr int kMaxHops = 255;
inline constexpr int kProbesPerHop = 3;

}  // namespace sonarello::trace
