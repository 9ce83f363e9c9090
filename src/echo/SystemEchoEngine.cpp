#include "echo/SystemEchoEngine.h"

#include "echo/IcmpEchoEngine.h"

EchoEngine* createSystemEchoEngine(QObject* parent) { return new IcmpEchoEngine(parent); }
