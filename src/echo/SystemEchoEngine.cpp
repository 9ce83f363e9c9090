// Placeholder until the ICMP engine is built.
#include "echo/SystemEchoEngine.h"

EchoEngine* createSystemEchoEngine(QObject*) { return nullptr; }
