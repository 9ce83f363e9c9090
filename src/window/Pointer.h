#pragma once

// The screen-wide mouse pointer. It is either the hourglass or the
// default; setting the hourglass twice and the default once must leave
// the default, so only one override level is ever kept.
namespace sonarello::pointer {

void setBusy();
void setDefault();
bool isBusy();

}  // namespace sonarello::pointer
