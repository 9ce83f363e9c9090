#pragma once

#include <QString>
#include <QtGlobal>

#include "common/RunEnd.h"
#include "watch/WatchTable.h"

namespace sonarello::watch {

// What a route watch tells the faces that present it (a window, a
// report), in the order it happens. Faces read the figures from the
// driver (RouteWatch::table(), verdict()); these calls say when.
class RouteWatchEvents {
 public:
  virtual ~RouteWatchEvents() = default;

  // The target is looked up and the first cycle is about to leave.
  virtual void started(const QString& name, const QString& address) {
    Q_UNUSED(name)
    Q_UNUSED(address)
  }
  // A cycle's probes left (cycle: 1, 2, ...).
  virtual void cycleSent(qint64 cycle) { Q_UNUSED(cycle) }
  // A probe left for this hop limit (sentUtcMs: the wall clock, UTC ms
  // since the epoch). A cycle that grows sends more after cycleSent().
  virtual void probeSent(qint64 cycle, int hop, qint64 sentUtcMs) {
    Q_UNUSED(cycle)
    Q_UNUSED(hop)
    Q_UNUSED(sentUtcMs)
  }
  // A probe's outcome is known: it is in its cycle's slot of the table's
  // timeline, before its cycle counts. probe: as the table took it.
  virtual void probeSettled(qint64 cycle, int hop, const WatchProbe& probe) {
    Q_UNUSED(cycle)
    Q_UNUSED(hop)
    Q_UNUSED(probe)
  }
  // Cycles settled and were counted, in the order they were sent, up to
  // this one: rows, figures and the verdict may have changed.
  virtual void cycleCounted(qint64 cycle) { Q_UNUSED(cycle) }
  // A node's name arrived.
  virtual void namesChanged() {}
  // No more cycles leave; the watch ends once those in flight settle.
  virtual void stopRequested() {}
  // The watch is over: every probe sent has settled and counted (or the
  // watch never began: an error). reached: the target answered.
  virtual void ended(const RunEnd& end) = 0;
};

}  // namespace sonarello::watch
