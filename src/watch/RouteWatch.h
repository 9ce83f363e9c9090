#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <map>
#include <memory>
#include <unordered_map>

#include "names/NameLookup.h"
#include "probe/ProbeCore.h"
#include "watch/CycleHops.h"
#include "watch/RouteWatchEvents.h"
#include "watch/WatchSettings.h"
#include "watch/WatchTable.h"
#include "watch/WatchVerdict.h"

// A route watch, without widgets: every hop of the path probed in cycles,
// one probe per hop limit 1..N, all of a cycle's probes in flight
// together, one cycle per interval (never faster than the ping's floor).
// N is the target's hop once the target answered, until then the maximum
// hops. Over TCP a cycle that does not know the target's hop yet grows
// towards it instead, so that few of its probes reach the target's service
// (CycleHops says which hop limits a cycle probes, and when). A node that
// refuses the probes (unreachable, prohibited) ends the path at its hop for
// that cycle (WatchTable). A hop's figures come from the
// hop-limited probes themselves (the node's time-exceeded, or the target's reply), so a router that
// ignores echo requests still has times. The window and the report present it through
// RouteWatchEvents.
//
// Accounting (WatchTable): a probe counts once its cycle has settled, so
// only a probe whose timeout has passed counts as lost. A stop (or the
// last cycle) sends nothing more and waits for the probes in flight,
// at most their timeout, before ended(): a report never counts an
// unsettled probe, and leaves none out.
//
// Everything runs from the event loop that runs; the driver never waits.
// Names of the nodes are looked up as the trace looks them up (a pool of
// lookups side by side, a reverse name shown only when it is a plain host
// name); at the end the watch waits for names still coming at most
// kNameWaitMs from when each lookup began.
namespace sonarello::watch {

class RouteWatch final : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(RouteWatch)

 public:
  static constexpr int kNameWaitMs = 1000;
  // The error of a host text that cleans to nothing.
  static const QString kNoHostMessage;

  // core and events must outlive the watch.
  RouteWatch(probe::ProbeCore& core, RouteWatchEvents& events, QObject* parent = nullptr);
  ~RouteWatch() override;

  // Further listeners (a recorder beside the window): each event goes to
  // the main events object first, then to these in the order added. A
  // listener must be removed before it goes; adding one twice is a no-op.
  void addListener(RouteWatchEvents& listener);
  void removeListener(RouteWatchEvents& listener);

  // Starts a watch of the cleaned host text. Returns at once; events
  // follow. An error (no host, unknown host, ICMP not allowed, a setting
  // out of range) ends the watch with a fatal error.
  void start(const QString& hostText, const WatchSettings& settings);
  // No further cycles; ended() once the probes in flight have settled.
  void requestStop();
  // Nodes' names looked up from now on (on), or no further lookups (off);
  // names already known stay in the table.
  void setLookUpNames(bool on);

  bool isOn() const { return on_; }
  const WatchSettings& settings() const { return settings_; }
  // The TCP port probed; 0: ICMP.
  quint16 port() const { return settings_.port; }
  QString targetName() const { return name_; }
  QString targetAddress() const { return address_.text; }
  const WatchTable& table() const { return *table_; }
  WatchVerdict verdict() const;
  // The verdict's input: every row, labelled by its main node.
  std::vector<VerdictHop> verdictInput() const;

 private:
  void resolveTarget();
  void begin();
  void sendCycle();
  void sendProbes(qint64 cycle, std::pair<int, int> hops);
  void onSettled(const probe::ProbeOutcome& outcome);
  void finishIfDone();
  void lookUpNames();
  bool namesPending() const;
  void end(const RunEnd& end);
  void fail(const QString& message);
  // Calls f on the main events object, then on every listener.
  template <typename F>
  void tell(F f);

  struct Sent {
    qint64 cycle = 0;
    int hop = 0;
  };

  probe::ProbeCore& core_;
  RouteWatchEvents& events_;
  std::vector<RouteWatchEvents*> listeners_;
  WatchSettings settings_;
  std::unique_ptr<WatchTable> table_;
  QString name_;
  names::ResolvedAddress address_;
  std::unordered_map<probe::ProbeId, Sent> inFlight_;
  std::map<qint64, CycleHops> growing_;  // open cycles that grow
  QTimer cycleTimer_;
  QTimer waitTimer_;  // the target's lookup, then names at the end
  std::shared_ptr<names::Waker> waker_;
  qint64 resolveStartedNs_ = 0;
  qint64 endingSinceNs_ = 0;
  bool on_ = false;
  bool resolving_ = false;
  bool stopping_ = false;
  bool interrupted_ = false;  // stopped before its count: no cycle grows
  bool ending_ = false;
};

}  // namespace sonarello::watch
