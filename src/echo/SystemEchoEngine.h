#pragma once

#include "echo/EchoEngine.h"

// The product's echo engine: real ICMP over the system's sockets.
EchoEngine* createSystemEchoEngine(QObject* parent);
