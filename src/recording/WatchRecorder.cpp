/*
 * Turns a route watch's events into one history recording at a time, through the writer. begin()
 * opens it and keeps its id, and probeSent(), probeSettled() and namesChanged() write under that
 * id only while open_ is set. endNow() closes it, either from ended() or when a new start arrives
 * over an open recording. named_ holds the addresses already named in the current recording and is
 * cleared at each begin.
 */
#include "recording/WatchRecorder.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <limits>

#include "net/Clock.h"

namespace sonarello::recording {

namespace {

// Wall-clock milliseconds, truncated: for example 1'500'999'999 ns gives 1500 ms.
qint64 utcNowMs() { return net::realtimeNowNs() / 1'000'000; }

}  // namespace

WatchRecorder::WatchRecorder(const watch::RouteWatch& watch, history::HistoryWriter& writer,
                             const QString& targetText)
    : watch_(watch), writer_(writer), targetText_(targetText) {}

QString WatchRecorder::settingsJson(const watch::WatchSettings& s) {
  const QJsonObject o{{QStringLiteral("intervalMs"), s.intervalMs},
                      {QStringLiteral("timeoutMs"), s.timeoutMs},
                      {QStringLiteral("packetSize"), s.packetSize},
                      {QStringLiteral("maxHops"), s.maxHops},
                      {QStringLiteral("cycles"), s.cycles}};
  return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// Lost, and any fate not matched by the switch, reaches the final return and is recorded as a
// loss.
history::ProbeKind WatchRecorder::kindOf(watch::WatchProbe::Fate fate) {
  using Fate = watch::WatchProbe::Fate;
  switch (fate) {
    case Fate::Target: return history::ProbeKind::Reply;
    case Fate::Node: return history::ProbeKind::HopReply;
    case Fate::End: return history::ProbeKind::Unreachable;
    case Fate::Lost: break;
  }
  return history::ProbeKind::Lost;
}

// A start over an open recording ends it as "stopped" first. Clearing named_ lets the new
// recording get every node's name again. The recording only counts as open when the writer returns
// a nonzero id.
void WatchRecorder::begin(const QString& name, const QString& address) {
  if (open_) endNow(QStringLiteral("stopped"));
  named_.clear();
  history::RecordingStart start;
  start.target = targetText_;
  start.name = name;
  start.address = address;
  start.transport = watch_.port() ? QStringLiteral("tcp") : QStringLiteral("icmp");
  start.port = watch_.port();
  start.settingsJson = settingsJson(watch_.settings());
  start.startMs = utcNowMs();
  id_ = writer_.begin(start);
  open_ = id_ != 0;
}

void WatchRecorder::beginNow() {
  // Nothing is begun before the watch has resolved its target address.
  if (open_ || !watch_.isOn() || watch_.targetAddress().isEmpty()) return;
  begin(watch_.targetName(), watch_.targetAddress());
  namesChanged();  // the names known so far
}

void WatchRecorder::endNow(const QString& howEnded) {
  if (!open_) return;
  open_ = false;
  writer_.end(id_, utcNowMs(), howEnded);
}

void WatchRecorder::started(const QString& name, const QString& address) { begin(name, address); }

void WatchRecorder::probeSent(qint64 cycle, int hop, qint64 sentUtcMs) {
  if (open_) writer_.probeSent(id_, hop, cycle, sentUtcMs);
}

void WatchRecorder::probeSettled(qint64 cycle, int hop, const watch::WatchProbe& probe) {
  if (!open_) return;
  const history::ProbeKind kind = kindOf(probe.fate);
  qint32 rttUs = -1;
  // Losses, and replies with a negative round trip, are written with -1. Otherwise nanoseconds are
  // truncated to µs (2'500 ns gives 2 µs) and capped at qint32's maximum.
  if (kind != history::ProbeKind::Lost && probe.rttNs >= 0)
    rttUs = qint32(std::min<qint64>(probe.rttNs / 1000, std::numeric_limits<qint32>::max()));
  writer_.probeSettled(id_, hop, cycle, kind, rttUs,
                       kind == history::ProbeKind::Lost ? QString() : probe.address,
                       kind == history::ProbeKind::Unreachable ? probe.reason : QString());
}

void WatchRecorder::namesChanged() {
  if (!open_) return;
  for (const watch::WatchHop& row : watch_.table().rows()) {
    for (const watch::WatchNode& node : row.nodes()) {
      // Nodes without a name are skipped rather than marked, so a name learned later is still
      // written once.
      if (node.name.isEmpty() || named_.contains(node.address)) continue;
      named_.insert(node.address);
      writer_.nodeName(id_, node.address, node.name);
    }
  }
}

void WatchRecorder::ended(const RunEnd& end) {
  switch (end.why) {
    case RunEnd::Why::Complete: endNow(QStringLiteral("completed")); break;
    case RunEnd::Why::Stopped: endNow(QStringLiteral("stopped")); break;
    case RunEnd::Why::Error: endNow(QStringLiteral("error")); break;
  }
}

}  // namespace sonarello::recording
