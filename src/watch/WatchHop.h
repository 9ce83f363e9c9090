#pragma once

#include <QString>
#include <QtGlobal>
#include <array>
#include <vector>

#include "probe/icmp/IcmpPacket.h"
#include "stats/RoundTripStatistics.h"

// One hop of a route watch: every node that answered at its hop limit,
// each with its count and name, the exact figures of the hop's probes, the
// last round trip and a ring of recent ones for drawing.
//
// Only probes whose fate is known are added (the watch counts a probe when
// its cycle has settled), so figures().sent() is received() + lost() and
// nothing in flight ever reads as lost. Memory is fixed however long a
// watch runs: at most kMaxNodes nodes (answers from further nodes count in
// the figures and in otherReplies()) and kHistory recent round trips.
namespace sonarello::watch {

struct WatchNode {
  net::IpAddress ip;
  quint32 scopeId = 0;
  QString address;      // numeric
  QString name;         // reverse name; empty until (or unless) one is known
  bool named = false;   // the lookup has ended (found or not)
  qint64 received = 0;  // answers from this node at this hop
  bool target = false;  // the node is the watch's target
};

class WatchHop {
 public:
  static constexpr int kMaxNodes = 16;
  static constexpr int kHistory = 128;

  explicit WatchHop(int hop = 0) : hop_(hop) {}

  int hop() const { return hop_; }

  // A probe of this hop settled: answered by a node after rttNs, or lost.
  // Returns the node's index, or -1 when it went past kMaxNodes.
  int addReply(const net::IpAddress& ip, quint32 scopeId, const QString& address, bool target,
               qint64 rttNs);
  void addLoss();
  // The answer just added was a refusal: the node said the probe cannot
  // go on (unreachable, prohibited), for this reason.
  void noteRefusal(const QString& reason);

  const std::vector<WatchNode>& nodes() const { return nodes_; }
  std::vector<WatchNode>& nodes() { return nodes_; }
  qint64 otherReplies() const { return others_; }
  // The node that answered most often; null when none did.
  const WatchNode* mainNode() const;
  // The node of the latest answer (of those kept); null when none did.
  const WatchNode* latestNode() const {
    return latest_ < 0 ? nullptr : &nodes_[static_cast<size_t>(latest_)];
  }

  // Refusals among the answers, the latest one's reason, and whether the
  // latest answer was one.
  qint64 refusals() const { return refusals_; }
  const QString& refusal() const { return refusal_; }
  bool latestRefused() const { return latestRefused_; }

  const stats::RoundTripStatistics& figures() const { return figures_; }
  // The latest answered probe's round trip (cycles count in the order they
  // were sent); kNoValue until one is answered.
  qint64 lastNs() const { return last_; }

  // The newest settled probes, oldest first: round trips, kNoValue for a
  // loss. At most kHistory.
  std::vector<qint64> history() const;

 private:
  void remember(qint64 rttNs);

  int hop_ = 0;
  std::vector<WatchNode> nodes_;
  qint64 others_ = 0;
  int latest_ = -1;  // index in nodes_
  qint64 refusals_ = 0;
  QString refusal_;
  bool latestRefused_ = false;
  stats::RoundTripStatistics figures_;
  qint64 last_ = stats::kNoValue;
  std::array<qint64, kHistory> ring_{};
  int ringNext_ = 0;
  int ringSize_ = 0;
};

}  // namespace sonarello::watch
