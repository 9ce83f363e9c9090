#pragma once

// Whether something read from a socket answers one of our requests.
//
// An echo reply counts when it carries the request's identifier and
// sequence and brings back the whole echo data as sent, our 8-byte random
// cookie first. An ICMP error (time exceeded, unreachable, packet too big,
// parameter problem) counts when the request it quotes carries our
// identifier and the sequence of a request still waiting, was sent to that
// request's target, and every echo data byte it quotes matches what we
// sent. Routers that quote as much as they may (RFC 1812) quote the whole
// cookie, which must then match in full. Routers that quote only the
// minimum (RFC 792: the IP header and 8 bytes, our echo header and no
// data) are still heard, since many do; for such a short quote what is
// checked is the identifier (on datagram sockets the kernel has matched it
// to our socket already; on raw sockets it is our random 16 bits), the
// sequence of a pending request, the quoted destination, which must be
// there and equal the request's target, and any cookie bytes it does
// quote. A short quote without a destination is not ours.
//
// A pure function of its arguments: no socket, clock or Qt.

#include <cstdint>

#include "probe/ProbeTransport.h"
#include "probe/icmp/IcmpSocket.h"

namespace probe {

// Whether `arrival` answers `request`, sent with the ICMP sequence `wire`.
// `identifier` is what our requests carry on the wire for the family.
bool answersProbe(const icmp::Arrival& arrival, const ProbeRequest& request, uint16_t wire,
                  uint16_t identifier, uint64_t cookie);

}  // namespace probe
