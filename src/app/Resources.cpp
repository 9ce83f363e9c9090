/*
 * Registers the built-in resources once per process, however often ensureResources is called.
 */
#include "app/Resources.h"

#include <QtGlobal>

static void initSonarelloResources() { Q_INIT_RESOURCE(sonarello); }

namespace sonarello {

void ensureResources() {
  static const bool done = [] {
    initSonarelloResources();
    return true;
  }();
  (void)done;
}

}  // namespace sonarello
