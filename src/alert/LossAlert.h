#pragma once

#include <QObject>
#include <QtGlobal>
#include <deque>

// Whether the loss to a target over the last minute calls for an alert.
// Fed one outcome per counted cycle, in send order, with the time the
// cycle left (UTC ms): the window is the minute before the newest send
// time, so a stalled feed never ages the figure by the wall clock.
//
// It fires alert() once when the loss reaches the threshold with at least
// kMinCycles cycles in the minute (one lost of one is no alarm), and
// stays quiet until the loss has fallen below the threshold again: one
// notification per bad spell, never one per cycle. A threshold of 0 is
// off. No clock, no bus, no widget: the watch window feeds it, tests too.
namespace sonarello::alert {

class LossAlert final : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(LossAlert)

 public:
  static constexpr qint64 kWindowMs = 60'000;
  static constexpr int kMinCycles = 5;

  explicit LossAlert(QObject* parent = nullptr);

  // Percent, 0..100; 0 is off. A new threshold re-arms the alert.
  void setThreshold(int percent);
  int threshold() const { return threshold_; }

  // One counted cycle: when it left, and whether the target answered.
  void addCycle(qint64 sentMs, bool answered);
  // Forgets every cycle and re-arms (a new watch).
  void reset();

  // Over the cycles sent within the minute before the newest: lost / sent
  // in percent; 0 with none.
  double lossLastMinute() const;
  int sentLastMinute() const { return static_cast<int>(cycles_.size()); }
  int lostLastMinute() const { return lost_; }
  // False between an alert and the loss falling below the threshold.
  bool armed() const { return armed_; }

 Q_SIGNALS:
  // The loss reached the threshold: loss in percent, lost of sent probes
  // to the target in the last minute.
  void alert(double loss, int lost, int sent);

 private:
  struct Cycle {
    qint64 sentMs = 0;
    bool answered = false;
  };
  std::deque<Cycle> cycles_;
  int lost_ = 0;
  int threshold_ = 0;
  bool armed_ = true;
};

}  // namespace sonarello::alert
