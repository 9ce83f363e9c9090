/*
 * Keeps one hop's record. Each settled probe either adds a reply, which updates the figures, the
 * matching node or a new one, and the ring, or adds a loss. noteRefusal() then marks the answer
 * just added. mainNode() and history() read what these keep.
 */
#include "watch/WatchHop.h"

namespace sonarello::watch {

int WatchHop::addReply(const net::IpAddress& ip, quint32 scopeId, const QString& address,
                       bool target, qint64 rttNs) {
  figures_.addSent();
  figures_.addReply(rttNs);
  latestRefused_ = false;
  // The figures take rttNs as given, while Last and the ring take a negative time as 0.
  remember(rttNs < 0 ? 0 : rttNs);
  for (size_t i = 0; i < nodes_.size(); ++i) {
    // A node is the same only when both its address and its scope id match.
    if (nodes_[i].ip == ip && nodes_[i].scopeId == scopeId) {
      ++nodes_[i].received;
      latest_ = static_cast<int>(i);
      return latest_;
    }
  }
  // Beyond kMaxNodes a new sender's reply still counts in the figures and the ring but keeps no
  // node, and latest_ stays on the previous node.
  if (nodes_.size() >= static_cast<size_t>(kMaxNodes)) {
    ++others_;
    return -1;
  }
  WatchNode node;
  node.ip = ip;
  node.scopeId = scopeId;
  node.address = address;
  node.received = 1;
  node.target = target;
  nodes_.push_back(node);
  latest_ = static_cast<int>(nodes_.size()) - 1;
  return latest_;
}

void WatchHop::addLoss() {
  figures_.addSent();
  figures_.addLoss();
  remember(stats::kNoValue);
}

void WatchHop::noteRefusal(const QString& reason) {
  ++refusals_;
  refusal_ = reason;
  latestRefused_ = true;
}

const WatchNode* WatchHop::mainNode() const {
  const WatchNode* best = nullptr;
  for (const WatchNode& n : nodes_)
    if (!best || n.received > best->received) best = &n;
  return best;
}

std::vector<qint64> WatchHop::history() const {
  std::vector<qint64> out;
  out.reserve(static_cast<size_t>(ringSize_));
  // The oldest entry lies ringSize_ slots behind ringNext_. With 5 kept and ringNext_ 5 it is slot
  // 0; once the ring is full with ringNext_ 3, it is slot 3.
  const int first = (ringNext_ - ringSize_ + kHistory) % kHistory;
  for (int i = 0; i < ringSize_; ++i)
    out.push_back(ring_[static_cast<size_t>((first + i) % kHistory)]);
  return out;
}

void WatchHop::remember(qint64 rttNs) {
  // A loss leaves "Last" as it was: it is the latest answer.
  if (rttNs != stats::kNoValue) last_ = rttNs;
  ring_[static_cast<size_t>(ringNext_)] = rttNs;
  ringNext_ = (ringNext_ + 1) % kHistory;
  // The size stops at kHistory while ringNext_ keeps wrapping, so the oldest entries are
  // overwritten.
  if (ringSize_ < kHistory) ++ringSize_;
}

}  // namespace sonarello::watch
