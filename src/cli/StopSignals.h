#pragma once

#include <signal.h>

#include <QObject>

class QSocketNotifier;

namespace sonarello::cli {

// SIGINT and SIGTERM as a Qt signal, for a report that ends its run with
// its summary when interrupted, as ping does. The handler only writes the
// signal's number to a pipe (all it may safely do); a socket notifier on
// the other end raises stopRequested() on the thread's event loop, nested
// loops included (an engine waiting for an answer runs one).
//
// Each handler is reset to the default action when it has run once, so a
// second Ctrl+C ends the program at once if the first one's stop is slow
// to come (a trace finishes the hop it is on). One instance at a time;
// the destructor restores the handlers that were there before.
class StopSignals final : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(StopSignals)

 public:
  explicit StopSignals(QObject* parent = nullptr);
  ~StopSignals() override;

  // False when the pipe or a handler could not be set up (the signals
  // then keep their default action).
  bool ok() const { return ok_; }

 Q_SIGNALS:
  void stopRequested(int signalNumber);

 private:
  void onReadable();

  int pipe_[2] = {-1, -1};
  QSocketNotifier* notifier_ = nullptr;
  struct sigaction previousInt_ {};
  struct sigaction previousTerm_ {};
  bool ok_ = false;
};

}  // namespace sonarello::cli
