#pragma once

// A node named by one engine's hop-limited Echo(), handed to the engine
// told to reach that name next.
//
// The trace writes the hop prober's Host (the answering node's reverse
// name) into the latency prober's Host right after the hop prober's call.
// A reverse name is the word of whoever runs that address's reverse zone:
// looked up forward it may lead to another host, and two nodes may share
// it. So the name is never looked up and never remembered as a way to an
// address; the node itself goes over by its address, as an offer that
// the giver makes once its call has raised its events and that stands only
// for a moment: it is withdrawn once taken, when its giver is told another
// Host or goes away, and as soon as the event loop next runs (a user who
// types that name later reaches whatever it resolves to).
// There is one offer at a time: a newer one replaces it, so two nodes with
// the same name are never confused.
//
// User-interface thread only. It never resolves a name and never sends.

#include <QString>
#include <optional>

#include "names/NameLookup.h"

class QObject;

namespace echo {

class NodeHandoff {
 public:
  // `giver` just named the node at `address` as `name`.
  static void offer(const QObject* giver, const QString& name,
                    const names::ResolvedAddress& address);
  // The node offered under exactly `name` by an engine other than `taker`,
  // if the offer still stands; taking it withdraws it.
  static std::optional<names::ResolvedAddress> take(const QObject* taker, const QString& name);
  // Withdraws `giver`'s offer, if it made the one that stands.
  static void withdraw(const QObject* giver);
};

}  // namespace echo
