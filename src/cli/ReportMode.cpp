/*
 * Runs a report without a window. It reads the settings file and lays the command-line options
 * over it, then refuses a numeric HOST of the wrong family. It then runs a ping, trace or
 * route-watch report that writes through a TargetGate wrapped around the format's writer. Stop
 * signals and the gate's refusal both reach the running report through requestStop. The status is
 * 2 for a refusal, a missing engine, a fatal end or a stopped lookup, 0 when the target was
 * reached, and 1 otherwise.
 */
#include "cli/ReportMode.h"

#include <QIODevice>
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>

#include "cli/RecordingStatus.h"
#include "cli/StopSignals.h"
#include "history/HistoryDatabase.h"
#include "history/HistoryWriter.h"
#include "names/NameLookup.h"
#include "recording/UserHistory.h"
#include "recording/WatchRecorder.h"
#include "report/PingReport.h"
#include "report/TargetGate.h"
#include "report/TraceReport.h"
#include "report/WatchReport.h"
#include "settings/PingSettings.h"
#include "settings/SettingsStore.h"
#include "target/HostPort.h"

namespace sonarello::cli {

namespace {

void applyOptions(const CommandLine& cl, PingSettings& s) {
  if (cl.count) {
    // -c 0 makes the run continuous and keeps the settings' count; a positive -c replaces the
    // count.
    s.PingContinuous = *cl.count == 0;
    if (*cl.count > 0) s.PingCount = *cl.count;
  }
  if (cl.intervalMs) s.PingInterval = *cl.intervalMs;
  if (cl.timeoutMs) s.PingTimeout = *cl.timeoutMs;
  if (cl.packetSize) s.PingSize = *cl.packetSize;
}

// A watch's own defaults for cycles, interval and hops; the settings
// file's timeout and size, as for a ping run.
watch::WatchSettings watchSettings(const CommandLine& cl, const PingSettings& s) {
  watch::WatchSettings w;
  // Recorded without a count: an unattended watch, until stopped.
  w.cycles = cl.count.value_or(cl.record ? 0 : watch::kDefaultCycles);
  w.intervalMs = cl.intervalMs.value_or(watch::kDefaultIntervalMs);
  w.timeoutMs = s.PingTimeout;
  w.packetSize = s.PingSize;
  w.maxHops = cl.maxHops.value_or(watch::kDefaultMaxHops);
  w.names = !cl.numericNodes;
  w.port = cl.port;
  // Without -4 or -6, the family stays at the WatchSettings default.
  if (cl.family == EchoEngine::AddressFamily::V4) w.family = net::Family::V4;
  if (cl.family == EchoEngine::AddressFamily::V6) w.family = net::Family::V6;
  return w;
}

// A numeric target of the other family than -4 or -6 asks for: known from
// the text alone, so refused before any of the report is written.
QString familyRefusal(const CommandLine& cl) {
  if (cl.family == EchoEngine::AddressFamily::Any || !cl.host) return {};
  // Only the host part of HOST is parsed. A name that is not numeric passes here and can only be
  // refused once it is looked up, for example by the gate's size check.
  const auto numeric = names::NameLookup::parseNumeric(HostTextTarget(*cl.host).host);
  if (!numeric) return {};
  const bool v4 = cl.family == EchoEngine::AddressFamily::V4;
  if ((numeric->ip.family == net::Family::V4) == v4) return {};
  return QStringLiteral("%1 is not an %2 address.")
      .arg(numeric->text, v4 ? QStringLiteral("IPv4") : QStringLiteral("IPv6"));
}

// An unattended recorded watch says how it goes this often.
constexpr int kRecordingStatusMs = 60'000;

void writeError(QIODevice& err, const QString& message) {
  err.write((QStringLiteral("sonarello: ") + message + QLatin1Char('\n')).toLocal8Bit());
}

}  // namespace

int runReport(const CommandLine& cl, const EchoEngineFactory& engines, const QString& settingsPath,
              QIODevice& out, QIODevice& err) {
  PingSettings settings;
  SettingsStore store(settingsPath);
  store.ReadSettings(settings);
  if (const QString notice = store.notice(false); !notice.isEmpty()) writeError(err, notice);
  applyOptions(cl, settings);
  if (const QString refusal = familyRefusal(cl); !refusal.isEmpty()) {
    writeError(err, refusal);
    return 2;
  }

  // The engines get owner from the factory, and owner lives until runReport returns.
  QObject owner;
  const auto makeEngine = [&]() -> EchoEngine* {
    EchoEngine* engine = engines ? engines(&owner) : nullptr;
    if (engine) {
      engine->setAddressFamily(cl.family);
      engine->setLookUpNodeNames(!cl.numericNodes);
    }
    return engine;
  };
  const std::unique_ptr<report::ReportWriter> formatWriter =
      report::makeReportWriter(cl.format, out);
  StopSignals stopSignals;
  // An option the target cannot take ends the run before anything of the
  // report is written.
  std::function<void()> stopRun;
  report::TargetGate gate(
      *formatWriter, [&cl](const QString& address) { return sizeRefusal(cl, address); },
      [&stopRun] {
        if (stopRun) stopRun();
      });
  report::ReportWriter* writer = &gate;

  report::RunEnd end;
  const QString host = cl.host.value_or(QString());
  if (cl.kind == report::ReportKind::Ping) {
    // A ping report needs one engine; the trace below needs two.
    EchoEngine* ping1 = makeEngine();
    if (!ping1) {
      writeError(err, QStringLiteral("no echo engine in this build."));
      return 2;
    }
    report::PingReport run(*ping1, settings, *writer);
    run.setPort(cl.port);
    stopRun = [&run] { run.requestStop(); };
    const auto stop =
        QObject::connect(&stopSignals, &StopSignals::stopRequested, [&run] { run.requestStop(); });
    end = run.run(host);
    QObject::disconnect(stop);
  } else if (cl.kind == report::ReportKind::Watch) {
    probe::ProbeCore core;
    const watch::WatchSettings ws = watchSettings(cl, settings);
    report::WatchReport run(core, ws, *writer);
    // --record: a recorder beside the report; the writer's thread writes.
    std::unique_ptr<history::HistoryWriter> history;
    std::unique_ptr<recording::WatchRecorder> recorder;
    RecordingStatus status;
    QTimer statusTimer;
    // A history that cannot record does not stop the run: the watch goes on unrecorded, after a
    // message.
    if (cl.record) {
      history = recording::userHistoryWriter();
      if (!history->isRecording()) {
        writeError(err, history->message() + QStringLiteral(" The watch runs unrecorded."));
      } else {
        recorder = std::make_unique<recording::WatchRecorder>(run.watch(), *history, host);
        run.watch().addListener(*recorder);
        // Only a watch without a cycle count gets the minute status line, since it has no other
        // end than a stop.
        if (ws.cycles == 0) {
          statusTimer.setInterval(kRecordingStatusMs);
          QObject::connect(&statusTimer, &QTimer::timeout, [&] {
            writeError(err, status.line(run.watch(), recorder->recordingId()));
          });
          statusTimer.start();
        }
      }
    }
    stopRun = [&run] { run.requestStop(); };
    const auto stop =
        QObject::connect(&stopSignals, &StopSignals::stopRequested, [&run] { run.requestStop(); });
    end = run.run(host);
    QObject::disconnect(stop);
    statusTimer.stop();
    // The listener is removed before the recorder, declared after run, is destroyed at the end of
    // this branch.
    if (recorder) run.watch().removeListener(*recorder);
  } else {
    EchoEngine* ping2 = makeEngine();
    EchoEngine* ping3 = makeEngine();
    if (!ping2 || !ping3) {
      writeError(err, QStringLiteral("no echo engine in this build."));
      return 2;
    }
    report::TraceReport run(*ping2, *ping3, settings, *writer);
    if (cl.maxHops) run.setMaxHops(*cl.maxHops);
    run.setPort(cl.port);
    stopRun = [&run] { run.requestStop(); };
    const auto stop =
        QObject::connect(&stopSignals, &StopSignals::stopRequested, [&run] { run.requestStop(); });
    end = run.run(host);
    QObject::disconnect(stop);
  }

  // Cleared once every run object is gone, so nothing can reach a destroyed report through it.
  stopRun = nullptr;
  // A refusal from the gate is reported in place of the run's own end and always gives 2.
  if (!gate.refusal().isEmpty()) {
    writeError(err, gate.refusal());
    return 2;
  }
  if (end.why == report::RunEnd::Why::Error && !end.error.isEmpty()) writeError(err, end.error);
  // A stop that cut the target's lookup leaves nothing measured.
  if (end.fatal || end.lookupStopped) return 2;
  return end.reached ? 0 : 1;
}

}  // namespace sonarello::cli
