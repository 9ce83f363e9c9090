#pragma once

// Host names to addresses and addresses to names without blocking the
// user-interface thread.
//
// The system resolver has no asynchronous reverse lookup and can block for
// many seconds, so every lookup runs on a small pool of worker threads,
// side by side: at most kMaxWorkers lookups at once, the rest queued. A
// lookup that has run longer than kStuckAfterNs (the resolver retrying a
// name server that does not answer can hold its thread for 10 s) no longer
// counts against that, so stuck lookups never starve those after them; at
// most kMaxThreads threads in all. Callers never block on a worker: they
// read the current state, and register a waker that is called on the
// user-interface thread when the answer arrives; how long they wait for it
// is theirs to bound, from the moment the lookup began on its worker
// (startedNs). Answers are cached process-wide, per name and
// per address, so the three engine instances and the hops of a trace share
// them.

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "probe/icmp/IcmpPacket.h"

namespace names {

struct ResolvedAddress {
  net::IpAddress ip;
  uint32_t scopeId = 0;  // IPv6 link-local zone
  QString text;          // numeric text, with "%zone" when there is one
};

// Called on the user-interface thread when a lookup it waits for ends. The
// caller keeps the shared pointer; once it is gone the call is skipped.
using Waker = std::function<void()>;

class NameLookup {
 public:
  static constexpr int kMaxWorkers = 8;
  static constexpr int kMaxThreads = 32;
  static constexpr int64_t kStuckAfterNs = 1000000000;

  enum class Status { Pending, Found, NotFound };

  struct Forward {
    Status status = Status::Pending;
    ResolvedAddress address;  // Found
    int code = 0;             // NotFound: an errno value for the engine's error event
    QString message;          // NotFound: readable reason
    int64_t startedNs = 0;    // Pending: when the lookup began (monotonic), or
                              // was queued if it has not yet begun
  };
  struct Reverse {
    Status status = Status::Pending;
    QString name;           // Found
    int64_t startedNs = 0;  // Pending: as for Forward
  };

  // A numeric IPv4 or IPv6 address (IPv6 may be in brackets and carry a
  // "%zone"). Empty optional when the text is not one; a text with control
  // characters or other than printable ASCII never is. A zone on an address
  // that takes none (see takesZone) is dropped.
  static std::optional<ResolvedAddress> parseNumeric(const QString& text);
  // Numeric text of an address, formatted here (never by the resolver),
  // so that parseNumeric() takes it back to the same address and zone.
  static QString formatAddress(const net::IpAddress& ip, uint32_t scopeId = 0);
  // Whether the address needs a zone: IPv6 link-local unicast, and
  // interface- and link-local multicast.
  static bool takesZone(const net::IpAddress& ip);

  // Looks a host name up (starting a lookup when neither cached nor under
  // way). While Pending, `waker` is called when the state changes. Callers
  // bound their wait from startedNs, so one slow lookup is waited for once
  // however often it is asked for.
  // `family`: only addresses of that family (none: the first of either).
  static Forward resolve(const QString& name, const std::shared_ptr<Waker>& waker,
                         std::optional<net::Family> family = std::nullopt);
  // Looks an address's name up in the same way.
  static Reverse reverse(const net::IpAddress& ip, uint32_t scopeId,
                         const std::shared_ptr<Waker>& waker);
  // Whether a name a reverse lookup gave back is shown for its node: a
  // plain host name that does not read as an address. A reverse name is
  // the word of whoever runs the address's reverse zone, so it is for
  // display only: it never leads anywhere (see NodeHandoff).
  static bool isUsableReverseName(const QString& name);

  // Forgets every cached answer (tests).
  static void clearCaches();
};

}  // namespace names
