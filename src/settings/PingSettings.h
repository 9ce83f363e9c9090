#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace sonarello {

// The ping settings and the stored host history, held in memory for the
// whole run of the program. Loaded once at start-up, edited only by the
// Setup dialog, stored once at exit.
struct PingSettings {
  static constexpr int kHistorySlots = 20;

  qint32 PingSize = 64;         // echo data bytes
  qint32 PingInterval = 1000;   // ms between requests of a ping run
  qint32 PingCount = 15;        // requests in a counted run
  qint32 PingTimeout = 6000;    // reply timeout, ms
  bool PingContinuous = false;  // run until stopped
  QStringList HostList = QStringList(kHistorySlots, QString());  // slot 0 first

  // "Interval= 1000 ms - Timeout= 6000 ms - Packet Size= 64 bytes"
  QString summary() const;
};

}  // namespace sonarello
