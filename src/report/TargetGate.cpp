/*
 * Forwards every report call to the next writer until the check refuses the target. The decision
 * is made once, at started, and after a refusal nothing passes.
 */
#include "report/TargetGate.h"

#include <utility>

namespace sonarello::report {

TargetGate::TargetGate(ReportWriter& next, Check check, std::function<void()> refused)
    : next_(next), check_(std::move(check)), refused_(std::move(refused)) {}

void TargetGate::started(const RunInfo& info) {
  if (!open()) return;
  // Without a check nothing is refused, and an empty reason from the check keeps the gate open.
  if (check_) refusal_ = check_(info.address);
  if (!open()) {
    if (refused_) refused_();
    return;
  }
  next_.started(info);
}

void TargetGate::paneText(const QString& text) {
  if (open()) next_.paneText(text);
}

void TargetGate::request(const RequestRecord& record) {
  if (open()) next_.request(record);
}

void TargetGate::hop(const HopRecord& record) {
  if (open()) next_.hop(record);
}

void TargetGate::watchHop(const WatchHopRecord& record) {
  if (open()) next_.watchHop(record);
}

void TargetGate::watchVerdict(const WatchVerdictRecord& verdict) {
  if (open()) next_.watchVerdict(verdict);
}

void TargetGate::finished(const RunEnd& end) {
  if (open()) next_.finished(end);
}

}  // namespace sonarello::report
