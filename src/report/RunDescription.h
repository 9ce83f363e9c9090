#pragma once

// What each activity's run is about (RunInfo), built in one place per
// driver: every face that writes a run (the report mode, the watch
// window's Save and Copy) takes it from here, so a setting such as the TCP
// port is never left out by one of them.

#include <QString>
#include <QtGlobal>

#include "report/ReportWriter.h"
#include "settings/PingSettings.h"

namespace history {
struct Recording;
}
namespace sonarello::ping {
class PingRun;
}
namespace sonarello::trace {
class TraceRun;
}
namespace sonarello::watch {
class RouteWatch;
}

namespace sonarello::report {

// A ping run of hostText with `settings`, its target as the run's header
// names it (name, and the engine's Address).
RunInfo pingRunInfo(const ping::PingRun& run, const PingSettings& settings, const QString& hostText,
                    const QString& name, const QString& address, qint64 startUtcMs);
// A trace: only the timeout and the packet size of its latency probes.
RunInfo traceRunInfo(const trace::TraceRun& run, const PingSettings& settings,
                     const QString& hostText, const QString& name, const QString& address,
                     qint64 startUtcMs);
// A route watch, its target known once started (name and address as
// RouteWatch tells them).
RunInfo watchRunInfo(const watch::RouteWatch& watch, const QString& hostText, const QString& name,
                     const QString& address, qint64 startUtcMs);

// A recorded route watch, as it was started: its target, its transport
// and port, and the settings the recording keeps (those it does not keep
// read 0).
RunInfo recordingRunInfo(const history::Recording& recording);

}  // namespace sonarello::report
