#pragma once

#include <QString>
#include <QtGlobal>

#include "watch/RouteWatch.h"

namespace sonarello::cli {

// The status line of an unattended recorded watch, one a minute on
// standard error: the cycles counted, the loss to the target over the
// probes counted since the previous line, and the recording's number.
class RecordingStatus {
 public:
  QString line(const watch::RouteWatch& watch, qint64 recording);

 private:
  int hop_ = 0;  // the row the previous counts are of
  qint64 sent_ = 0;
  qint64 lost_ = 0;
};

}  // namespace sonarello::cli
