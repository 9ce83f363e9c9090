/*
 * Copies the engine's figures into a SummaryFigures and hands it to summary(). The bracketed
 * address is included only when the cleaned host text differs from the engine's address.
 */
#include "ping/RunSummary.h"

#include "echo/EchoEngine.h"
#include "ping/PingTexts.h"

namespace sonarello::ping {

QString runSummary(const EchoEngine& ping1, const QString& host, quint16 port) {
  SummaryFigures f;
  f.port = port;
  f.host = ping1.Host();
  f.withAddress = host != ping1.Address();
  f.address = ping1.Address();
  f.sent = ping1.Sent();
  f.received = ping1.Received();
  f.minimumMs = ping1.MinimumTime();
  f.averageMs = ping1.AverageTime();
  f.maximumMs = ping1.MaximumTime();
  return summary(f);
}

}  // namespace sonarello::ping
