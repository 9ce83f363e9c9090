#pragma once

#include <QString>
#include <QtGlobal>

class EchoEngine;

namespace sonarello::ping {

// The summary block of the run Ping1 has just stopped, from the engine's
// members as they stand, as the Ping button's stop writes it (the texts
// come from PingTexts.h). host is the cleaned host text: the address is
// shown when the two differ. port: a TCP run's port (0: ICMP).
QString runSummary(const EchoEngine& ping1, const QString& host, quint16 port = 0);

}  // namespace sonarello::ping
