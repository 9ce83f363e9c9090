#pragma once

#include <functional>

// The standard beep, with a seam so tests can hear it.
namespace sonarello {

void beep();

// Replaces the real beep (for tests); an empty handler restores it.
void setBeepHandler(std::function<void()> handler);

}  // namespace sonarello
