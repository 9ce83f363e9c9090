/*
 * Builds the texts for failed pre-run checks. Each range check returns an empty string when its
 * value passes, else a message naming the value and the allowed range; the lookup messages are
 * always returned.
 */
#include "target/TargetChecks.h"

#include "probe/icmp/IcmpPacket.h"

namespace checks {

QString familyMismatch(const QString& addressText, net::Family address,
                       std::optional<net::Family> wanted) {
  // The message names the wanted family, not the address's own.
  if (!wanted || address == *wanted) return {};
  return QStringLiteral("%1 is not an %2 address.")
      .arg(addressText,
           *wanted == net::Family::V4 ? QStringLiteral("IPv4") : QStringLiteral("IPv6"));
}

QString lookupTooSlow(const QString& name) {
  return QStringLiteral("Looking up %1 took longer than %2 seconds; try again.")
      .arg(name)
      .arg(kLookupLimitSeconds);
}

QString lookupStopped(const QString& name) {
  return QStringLiteral("Looking up %1 was stopped.").arg(name);
}

QString packetSize(int bytes, net::Family family, bool tcp) {
  // The upper size bound comes from icmp::maxData for the family; a TCP probe skips the test
  // entirely, so even 0 passes.
  const int most = icmp::maxData(family);
  if (tcp || (bytes >= 1 && bytes <= most)) return {};
  return QStringLiteral("Packet size %1 is out of range: use 1 to %2 bytes.").arg(bytes).arg(most);
}

QString timeout(int ms) {
  if (ms >= 1) return {};
  return QStringLiteral("Timeout %1 ms is out of range: use at least 1 ms.").arg(ms);
}

QString hopLimit(int limit) {
  if (limit >= 1 && limit <= 255) return {};
  return QStringLiteral("Hop limit %1 is out of range: use 1 to 255.").arg(limit);
}

// The upper bound is the caller's, unlike the fixed 255 of hopLimit.
QString maximumHops(int hops, int most) {
  if (hops >= 1 && hops <= most) return {};
  return QStringLiteral("Maximum hops %1 is out of range: use 1 to %2.").arg(hops).arg(most);
}

}  // namespace checks
