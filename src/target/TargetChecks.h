#pragma once

// The checks a run makes of its target and settings before anything is
// sent, and what each says when it fails. Ping, trace and the route watch
// ask the same questions and so say the same words. Each check returns the
// message, or an empty string when the value is fine.

#include <QString>
#include <optional>

#include "net/Address.h"

namespace checks {

// Seconds a name lookup may take before the run gives up on it.
constexpr int kLookupLimitSeconds = 8;

// The address (numeric text) is not of the family the user asked for.
QString familyMismatch(const QString& addressText, net::Family address,
                       std::optional<net::Family> wanted);
QString lookupTooSlow(const QString& name);
// The user stopped the run while the name was being looked up.
QString lookupStopped(const QString& name);
// Echo data bytes; a TCP probe carries none, so any size is fine there.
QString packetSize(int bytes, net::Family family, bool tcp);
QString timeout(int ms);
QString hopLimit(int limit);
QString maximumHops(int hops, int most);

}  // namespace checks
