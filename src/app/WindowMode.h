#pragma once

#include <QString>
#include <optional>

#include "echo/EchoEngine.h"

namespace sonarello {

// Runs the window on a QApplication until it closes. A host from the
// command line (or a desktop entry's dropped URL) replaces the last host
// restored from the settings in the host box, as if typed there; it is
// cleaned when pinged, as typed text is. watch: a route watch window for
// the host opens beside the main window; numericNodes: that window shows
// addresses only. Returns the exit status.
int runWindow(const std::optional<QString>& host, const EchoEngineFactory& engines,
              bool watch = false, bool numericNodes = false);

}  // namespace sonarello
