#pragma once

#include <QString>
#include <functional>

#include "report/ReportWriter.h"

namespace sonarello::report {

// A writer in front of another that can refuse a whole report once its
// target is known: some limits depend on the target's address family
// (the largest echo data is 65507 bytes over IPv4, 65527 over IPv6), and
// the name is looked up only when the run starts. A refused report writes
// nothing at all (not its head, not its end); the caller stops the run and
// says why.
class TargetGate final : public ReportWriter {
 public:
  // Says why the target at `address` (numeric text) cannot be reported on,
  // or nothing when it can.
  using Check = std::function<QString(const QString& address)>;

  // `refused` is called once, at the refusal. `next` must outlive the gate.
  TargetGate(ReportWriter& next, Check check, std::function<void()> refused);

  // Why the report was refused; empty when it was not.
  const QString& refusal() const { return refusal_; }

  void started(const RunInfo& info) override;
  void paneText(const QString& text) override;
  void request(const RequestRecord& record) override;
  void hop(const HopRecord& record) override;
  void watchHop(const WatchHopRecord& record) override;
  void watchVerdict(const WatchVerdictRecord& verdict) override;
  void finished(const RunEnd& end) override;

 private:
  bool open() const { return refusal_.isEmpty(); }

  ReportWriter& next_;
  Check check_;
  std::function<void()> refused_;
  QString refusal_;
};

}  // namespace sonarello::report
