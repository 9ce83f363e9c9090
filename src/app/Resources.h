#pragma once

namespace sonarello {

// Registers the program's built-in resources (icon, banner art). The app
// library is static, so they must be pulled in explicitly; safe to call
// more than once.
void ensureResources();

}  // namespace sonarello
