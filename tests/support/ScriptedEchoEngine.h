#pragma once

#include <QHash>
#include <QStringList>
#include <QTimer>
#include <deque>
#include <functional>

#include "echo/EchoEngine.h"

// A test double for the echo engine. It sends nothing: it replays what a
// test scripts, and records every member written so tests can check the
// order of the window's calls.
//
// Runs (Enabled true): steps queued with queueRun() are played one per
// event-loop turn (or every playIntervalMs) while enabled, or driven by
// hand with the emit*() helpers. Each step updates the statistics the way
// the real engine does before its signal is raised.
//
// Echo(): answers come from queueEcho(); with none queued it times out.
class ScriptedEchoEngine final : public EchoEngine {
  Q_OBJECT

 public:
  struct Step {
    enum Kind { Sent, Reply, Timeout, Error } kind = Sent;
    qint64 sequence = 0;  // Reply, Timeout: 0 means "Sent so far"
    qint32 ms = 0;        // Reply
    QString message;      // Error; Timeout: the loss reason Outcome carries
    qint64 rttNs = -1;    // Reply: the exact round trip; -1 means ms * 1e6
    QString from;         // Reply: who sent it; empty means the target
  };
  static Step sent() { return {Step::Sent, 0, 0, {}, -1, {}}; }
  static Step reply(qint32 ms, qint64 sequence = 0) {
    return {Step::Reply, sequence, ms, {}, -1, {}};
  }
  // A reply with a sub-millisecond round trip; its ms are rounded as the
  // real engine rounds them.
  static Step replyNs(qint64 rttNs, qint64 sequence = 0) {
    return {Step::Reply, sequence, static_cast<qint32>((rttNs + 500000) / 1000000), {}, rttNs, {}};
  }
  // A reply with our data from another address than the target's.
  static Step replyFrom(qint64 rttNs, const QString& from) {
    Step s = replyNs(rttNs);
    s.from = from;
    return s;
  }
  static Step timeout(const QString& reason = {}) { return {Step::Timeout, 0, 0, reason, -1, {}}; }
  static Step error(const QString& message) { return {Step::Error, 0, 0, message, -1, {}}; }

  struct EchoAnswer {
    qint16 status = kStatusTimedOut;
    QString host;     // Host after the call (answering node), when usable or an error
    QString address;  // Address after the call, when usable or an error
    enum Event { Reply, Timeout, Error, None } event = Timeout;
    qint32 ms = 0;
    qint64 rttNs = -1;  // Reply: the exact round trip for Outcome; -1 means ms * 1e6
    QString message;
    // Error: raised with the flag at -1 (the run cannot go on) instead of 0.
    bool fatal = false;
    // Runs while the call "waits", before the event: lets a test click
    // Stop or close the window in the middle of an Echo().
    std::function<void()> during;
  };
  static EchoAnswer hop(const QString& host, const QString& address, qint32 ms = 1);
  static EchoAnswer target(const QString& host, const QString& address, qint32 ms = 1);
  static EchoAnswer silent();
  static EchoAnswer failed(const QString& message);

  explicit ScriptedEchoEngine(QObject* parent = nullptr);

  // Name resolution as setHost() sees it; unknown names resolve to "".
  void setResolution(const QString& host, const QString& address) { resolve_[host] = address; }
  // When true, an unknown name resolves to itself (a numeric host).
  void setResolveUnknownToSelf(bool on) { unknownToSelf_ = on; }
  // Writing Host with this name "waits" for its lookup: `during` runs
  // meanwhile (a test stops the run there). A stop (setStopped) that came
  // by its end cuts the lookup, as the real engine does: Address reads the
  // name and lookupStopped() holds.
  void setSlowLookup(const QString& host, std::function<void()> during) {
    slowHost_ = host;
    slowDuring_ = std::move(during);
  }

  void queueRun(std::initializer_list<Step> steps);
  void queueRun(const Step& step) { run_.push_back(step); }
  void setPlayIntervalMs(int ms) { timer_.setInterval(ms); }
  void setAutoPlay(bool on) { autoPlay_ = on; }
  int pendingRunSteps() const { return static_cast<int>(run_.size()); }

  void queueEcho(const EchoAnswer& answer) { echo_.push_back(answer); }
  int pendingEchoAnswers() const { return static_cast<int>(echo_.size()); }
  int echoCalls() const { return echoCalls_; }
  // Answers for Echo() calls beyond the queue (default: silent timeout).
  void setDefaultEchoAnswer(const EchoAnswer& answer) { defaultAnswer_ = answer; }

  // Driving a run by hand. Replies and timeouts raise Outcome first, as
  // the real engine does.
  // Like the real engine, no request leaves past RequestLimit: then
  // nothing is raised and it returns false.
  bool emitSent();
  void emitReply(qint32 ms, qint64 sequence = 0, qint64 rttNs = -1, const QString& from = {});
  void emitTimeout(const QString& reason = {}, qint64 sequence = 0);
  qint16 emitError(const QString& message, int code = 0, qint16 flag = -1);
  void setStatistics(qint64 sent, qint64 received, qint32 avg, qint32 min, qint32 max);

  // Every member write and call, in order: "Host=x", "Address=x",
  // "Interval=1000", "PacketSize=64", "Timeout=6000", "HopLimit=3",
  // "Enabled=1", "StartRun=1", "Abandon=1", "ResolveNames=1",
  // "DontFragment=0", "RequestLimit=4", "Stopped=1", "Echo".
  // After a stop (setStopped(true)) the Echo() under way, and every later
  // one, ends as stopped: Outcome marked so, then EchoError (ECANCELED).
  QStringList calls;
  // Called with each entry just after it is added to calls: lets a test
  // look at the window at the moment of a given member write.
  std::function<void(const QString& call)> onCall;
  // When on, reading Received() throws std::runtime_error: an engine that
  // cannot report its counts.
  void setFailCountReads(bool on) { failCountReads_ = on; }

  QString Host() const override { return host_; }
  void setHost(const QString& host) override;
  QString Address() const override { return address_; }
  void setAddress(const QString& address) override;
  qint32 Interval() const override { return interval_; }
  void setInterval(qint32 ms) override;
  qint32 PacketSize() const override { return packetSize_; }
  void setPacketSize(qint32 bytes) override;
  qint32 Timeout() const override { return timeout_; }
  void setTimeout(qint32 ms) override;
  qint64 Received() const override;
  qint64 Sent() const override { return sent_; }
  qint32 AverageTime() const override { return avg_; }
  const sonarello::stats::RoundTripStatistics& RunFigures() const override { return figures_; }
  qint32 MaximumTime() const override { return max_; }
  qint32 MinimumTime() const override { return min_; }
  qint16 HopLimit() const override { return hopLimit_; }
  void setHopLimit(qint16 hops) override;
  bool Enabled() const override { return enabled_; }
  void setEnabled(bool on) override;
  void setStartRun(bool on) override;
  void setAbandon(bool on) override;
  void setResolveNames(bool on) override;
  void setDontFragment(bool on) override;
  qint64 RequestLimit() const override { return requestLimit_; }
  void setRequestLimit(qint64 requests) override;
  qint16 Echo() override;

 protected:
  void stoppedChanged() override;

 private:
  void playNext();
  qint16 endStopped();
  void record(const QString& call);
  void recordReply(qint32 ms);

  QHash<QString, QString> resolve_;
  bool unknownToSelf_ = false;
  QString slowHost_;
  std::function<void()> slowDuring_;
  std::deque<Step> run_;
  std::deque<EchoAnswer> echo_;
  EchoAnswer defaultAnswer_;
  QTimer timer_;
  bool autoPlay_ = true;
  int echoCalls_ = 0;

  QString host_, address_;
  qint32 interval_ = 1000, packetSize_ = 32, timeout_ = 1000;
  qint64 sent_ = 0, received_ = 0;
  sonarello::stats::RoundTripStatistics figures_;
  qint64 totalMs_ = 0;
  qint32 avg_ = 0, min_ = 0, max_ = 0;
  qint16 hopLimit_ = 128;
  qint64 requestLimit_ = 0;
  bool enabled_ = false;
  bool failCountReads_ = false;
};
