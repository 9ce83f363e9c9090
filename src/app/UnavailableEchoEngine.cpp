#include "app/UnavailableEchoEngine.h"

#include <QTimer>

namespace sonarello {

const QString UnavailableEchoEngine::kMessage =
    QStringLiteral("No echo engine is available in this build of Sonarello.");

void UnavailableEchoEngine::setEnabled(bool on) {
  enabled_ = on;
  ++generation_;
  if (!on) return;
  // Like a real run, the failure arrives as an event after the start.
  QTimer::singleShot(0, this, [this, generation = generation_] {
    if (enabled_ && generation == generation_) fail();
  });
}

qint16 UnavailableEchoEngine::Echo() {
  fail();
  return kStatusFailed;
}

void UnavailableEchoEngine::fail() {
  qint16 flag = -1;
  Q_EMIT EchoError(0, kMessage, flag);
}

}  // namespace sonarello
