/*
 * Builds the RunInfo header for each kind of run from its driver. A shared helper fills the target
 * fields, then each function copies only the settings its kind reports and leaves the rest at 0.
 */
#include "report/RunDescription.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "history/HistoryTypes.h"
#include "ping/PingRun.h"
#include "trace/TraceRun.h"
#include "watch/RouteWatch.h"

namespace sonarello::report {

namespace {

// Fills the target fields every kind shares; the address goes through targetAddress, so a name
// that did not resolve leaves it empty.
RunInfo described(ReportKind kind, const QString& hostText, const QString& name,
                  const QString& address, qint64 startUtcMs, quint16 port) {
  RunInfo info;
  info.kind = kind;
  info.host = hostText;
  info.name = name;
  info.address = targetAddress(name, address);
  info.startUtcMs = startUtcMs;
  info.port = port;
  return info;
}

}  // namespace

RunInfo pingRunInfo(const ping::PingRun& run, const PingSettings& settings, const QString& hostText,
                    const QString& name, const QString& address, qint64 startUtcMs) {
  RunInfo info = described(ReportKind::Ping, hostText, name, address, startUtcMs, run.port());
  // A continuous ping is reported with count 0, the header's mark for running until interrupted:
  // PingCount 10 with PingContinuous set still gives 0.
  info.count = settings.PingContinuous ? 0 : settings.PingCount;
  info.intervalMs = settings.PingInterval;
  info.timeoutMs = settings.PingTimeout;
  info.packetSize = settings.PingSize;
  return info;
}

RunInfo traceRunInfo(const trace::TraceRun& run, const PingSettings& settings,
                     const QString& hostText, const QString& name, const QString& address,
                     qint64 startUtcMs) {
  RunInfo info = described(ReportKind::Trace, hostText, name, address, startUtcMs, run.port());
  // Count, interval and hop limit stay 0, because a trace reports only its probes' timeout and
  // packet size.
  info.timeoutMs = settings.PingTimeout;
  info.packetSize = settings.PingSize;
  return info;
}

RunInfo watchRunInfo(const watch::RouteWatch& watch, const QString& hostText, const QString& name,
                     const QString& address, qint64 startUtcMs) {
  RunInfo info = described(ReportKind::Watch, hostText, name, address, startUtcMs, watch.port());
  const watch::WatchSettings& s = watch.settings();
  // A watch's cycles go into count, which the text writer shows as until stopped when it is 0.
  info.count = s.cycles;
  info.intervalMs = s.intervalMs;
  info.timeoutMs = s.timeoutMs;
  info.packetSize = s.packetSize;
  info.maxHops = s.maxHops;
  return info;
}

RunInfo recordingRunInfo(const history::Recording& recording) {
  const history::RecordingStart& r = recording.start;
  // Only a recording whose transport is exactly "tcp" keeps its port; any other transport reads as
  // ICMP, port 0.
  const quint16 port = r.transport == QLatin1String("tcp") ? static_cast<quint16>(r.port) : 0;
  // A recording without a name falls back to its target text.
  RunInfo info = described(ReportKind::Watch, r.target, r.name.isEmpty() ? r.target : r.name,
                           r.address, r.startMs, port);
  // Recorded settings by the names of a watch's own.
  const QJsonObject s = QJsonDocument::fromJson(r.settingsJson.toUtf8()).object();
  // Malformed JSON yields an empty object, and a missing or non-numeric key reads 0 from toInt.
  info.count = s.value(QLatin1String("cycles")).toInt();
  info.intervalMs = s.value(QLatin1String("intervalMs")).toInt();
  info.timeoutMs = s.value(QLatin1String("timeoutMs")).toInt();
  info.packetSize = s.value(QLatin1String("packetSize")).toInt();
  info.maxHops = s.value(QLatin1String("maxHops")).toInt();
  return info;
}

}  // namespace sonarello::report
