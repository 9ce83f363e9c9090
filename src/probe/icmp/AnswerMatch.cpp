#include "probe/icmp/AnswerMatch.h"

#include <algorithm>

namespace probe {

namespace {
constexpr size_t kCookieSize = 8;
}

bool answersProbe(const icmp::Arrival& a, const ProbeRequest& p, uint16_t wire, uint16_t identifier,
                  uint64_t cookie) {
  if (p.target.family != a.family || a.identifier != identifier || a.sequence != wire) return false;
  if (a.what == icmp::Arrival::What::Echo) {
    // The whole echo data must come back as we sent it.
    return a.data.size() == static_cast<size_t>(p.size) && icmp::matchesEchoData(a.data, cookie, 0);
  }
  if (a.kind != icmp::Kind::TimeExceeded && a.kind != icmp::Kind::Unreachable &&
      a.kind != icmp::Kind::PacketTooBig && a.kind != icmp::Kind::ParameterProblem)
    return false;
  // What the error kept of our data: all of it must be ours.
  const auto quoted = a.data.first(std::min(a.data.size(), static_cast<size_t>(p.size)));
  if (!icmp::matchesEchoData(quoted, cookie, 0)) return false;
  const bool wholeCookie = quoted.size() >= std::min(kCookieSize, static_cast<size_t>(p.size));
  if (a.hasQuotedDestination) return a.quotedDestination == p.target;
  return wholeCookie;
}

}  // namespace probe
