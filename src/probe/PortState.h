#pragma once

// What a target's port said to a probe over a transport with ports: it took
// the connection or refused it (the host is up either way).

#include <QtGlobal>

namespace probe {

enum class PortState : quint8 { None, Open, Closed };

}  // namespace probe
