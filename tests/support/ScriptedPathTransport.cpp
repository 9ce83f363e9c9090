/*
 * Plays one probe down the scripted path and answers it later. send() picks the node the probe
 * ends at from its hop limit, applies the routers' forward drops and that node's own silence or
 * drop, and builds the answer that node gives. The answer waits in pending_ and reaches the sink
 * from a zero timer, so the core only sees it after send() returns; if release() erases it first,
 * the timer does nothing.
 */
#include "ScriptedPathTransport.h"

#include <QTimer>
#include <algorithm>

#include "net/Clock.h"
#include "probe/icmp/IcmpSocket.h"

int ScriptedPathTransport::send(probe::ProbeId id, const probe::ProbeRequest& request,
                                qint64& sentMono, qint64& sentReal) {
  sentMono = net::monotonicNowNs();
  sentReal = net::realtimeNowNs();
  ++sent_;
  const int last = static_cast<int>(path_.size());
  if (last == 0) return 0;
  // Example: on a path of three nodes, hop limit 5 ends at the target (reach 3, a Reply), while
  // hop limit 2 ends at the second router (a HopLimit answer).
  int reach = std::min(request.hopLimit, last);  // the node the probe ends at
  if (reach == last) ++sentToTarget_;
  for (int i = 1; i <= reach; ++i) {
    if (!path_[static_cast<size_t>(i - 1)].refuses.isEmpty()) {
      reach = i;
      break;
    }
    // Only nodes the probe passes through advance their forward counters; the node it ends at does
    // not.
    if (i < reach && path_[static_cast<size_t>(i - 1)].forward.drop()) return 0;
  }
  Node& node = path_[static_cast<size_t>(reach - 1)];
  const bool target = reach == last;
  const bool refused = !node.refuses.isEmpty();
  // Because of the short-circuit, a silent node's own counter does not advance, and a refusing
  // node still answers even when it is marked silent.
  if ((!refused && node.silent) || node.own.drop()) return 0;

  probe::TransportAnswer a;
  a.id = id;
  a.what = refused  ? probe::TransportAnswer::What::Error
           : target ? probe::TransportAnswer::What::Reply
                    : probe::TransportAnswer::What::HopLimit;
  a.hasFrom = true;
  a.from = node.address;
  a.readMonoNs = sentMono + node.rttNs;
  a.readRealNs = sentReal + node.rttNs;
  if (refused) {
    a.errorCode = 3 << 8 | 13;
    a.reason = node.refuses;
    a.targetUnreachable = true;
  } else if (!target) {
    a.errorCode = 11 << 8;
    a.reason = QStringLiteral("Time to live exceeded");
  }
  pending_[id] = a;
  QTimer::singleShot(0, this, [this, id] {
    const auto it = pending_.find(id);
    if (it == pending_.end() || !sink_) return;
    const probe::TransportAnswer answer = it->second;
    pending_.erase(it);
    sink_->answered(answer);
    sink_->flush();
  });
  return 0;
}
