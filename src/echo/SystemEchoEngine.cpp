/*
 * Hands back a new CoreEchoEngine, built with the given parent, as the program's EchoEngine.
 */
#include "echo/SystemEchoEngine.h"

#include "echo/CoreEchoEngine.h"

EchoEngine* createSystemEchoEngine(QObject* parent) { return new CoreEchoEngine(parent); }
