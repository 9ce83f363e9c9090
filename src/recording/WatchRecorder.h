#pragma once

#include <QSet>
#include <QString>
#include <QtGlobal>

#include "history/HistoryWriter.h"
#include "watch/RouteWatch.h"

// One route watch written into a history file, as it happens: a listener
// of the watch (RouteWatch::addListener) beside the face that shows it.
//
// Each watch the driver starts is a recording of its own, begun when the
// target is known (started()) and ended with the watch ("completed",
// "stopped", "error"). Every probe is written when it leaves and again
// when it settles: the watch's fates as the history keeps them (the
// target's reply, a node's, a refusal with its reason, a loss), round
// trips in µs, the answering node by address, and each node's name once
// it is known. The recorder never waits: the writer only queues.
namespace sonarello::recording {

class WatchRecorder final : public watch::RouteWatchEvents {
 public:
  // targetText: the host as the user typed it. watch and writer must
  // outlive the recorder; the recorder does not add itself to the watch.
  WatchRecorder(const watch::RouteWatch& watch, history::HistoryWriter& writer,
                const QString& targetText);
  ~WatchRecorder() override = default;
  Q_DISABLE_COPY_MOVE(WatchRecorder)

  // The recording being written (the latest one once it ended); 0 before
  // the first, or when the writer records nothing.
  qint64 recordingId() const { return id_; }
  // A recording is open: begun, not yet ended.
  bool isOpen() const { return open_; }

  // Begins a recording of a watch already past its start (recording was
  // switched on mid-watch): probes from the next one sent on.
  void beginNow();
  // Ends the open recording now, as howEnded ("stopped": recording was
  // switched off, or the watch goes without its end).
  void endNow(const QString& howEnded);

  // The settings as the recording keeps them (JSON text).
  static QString settingsJson(const watch::WatchSettings& settings);
  static history::ProbeKind kindOf(watch::WatchProbe::Fate fate);

  // RouteWatchEvents
  void started(const QString& name, const QString& address) override;
  void probeSent(qint64 cycle, int hop, qint64 sentUtcMs) override;
  void probeSettled(qint64 cycle, int hop, const watch::WatchProbe& probe) override;
  void namesChanged() override;
  void ended(const RunEnd& end) override;

 private:
  void begin(const QString& name, const QString& address);

  const watch::RouteWatch& watch_;
  history::HistoryWriter& writer_;
  QString targetText_;
  qint64 id_ = 0;
  bool open_ = false;
  QSet<QString> named_;  // addresses whose names were written
};

}  // namespace sonarello::recording
