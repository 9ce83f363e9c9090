#pragma once

#include "echo/EchoEngine.h"

namespace sonarello {

// Stands in for an engine instance the factory could not make, so that
// the window still starts and says what is wrong: every request fails with
// an EchoError that explains it. It never reports a reply.
class UnavailableEchoEngine final : public EchoEngine {
  Q_OBJECT

 public:
  static const QString kMessage;

  explicit UnavailableEchoEngine(QObject* parent = nullptr) : EchoEngine(parent) {}

  QString Host() const override { return host_; }
  void setHost(const QString& host) override {
    host_ = host;
    address_.clear();
  }
  QString Address() const override { return address_; }
  void setAddress(const QString& address) override { address_ = address; }
  qint32 Interval() const override { return interval_; }
  void setInterval(qint32 ms) override { interval_ = ms; }
  qint32 PacketSize() const override { return packetSize_; }
  void setPacketSize(qint32 bytes) override { packetSize_ = bytes; }
  qint32 Timeout() const override { return timeout_; }
  void setTimeout(qint32 ms) override { timeout_ = ms; }
  qint64 Received() const override { return 0; }
  qint64 Sent() const override { return 0; }
  qint32 AverageTime() const override { return 0; }
  qint32 MaximumTime() const override { return 0; }
  qint32 MinimumTime() const override { return 0; }
  const sonarello::stats::RoundTripStatistics& RunFigures() const override { return figures_; }
  qint16 HopLimit() const override { return hopLimit_; }
  void setHopLimit(qint16 hops) override { hopLimit_ = hops; }
  bool Enabled() const override { return enabled_; }
  void setEnabled(bool on) override;
  void setStartRun(bool) override {}
  void setAbandon(bool) override {}
  void setResolveNames(bool) override {}
  void setDontFragment(bool) override {}
  qint64 RequestLimit() const override { return requestLimit_; }
  void setRequestLimit(qint64 requests) override { requestLimit_ = requests; }
  qint16 Echo() override;

 private:
  sonarello::stats::RoundTripStatistics figures_;  // never a request
  void fail();

  QString host_, address_;
  qint32 interval_ = 1000, packetSize_ = 64, timeout_ = 6000;
  qint16 hopLimit_ = 128;
  qint64 requestLimit_ = 0;
  bool enabled_ = false;
  quint64 generation_ = 0;
};

}  // namespace sonarello
