// Placeholder: help does nothing visible until the viewer is built.
#include "help/Help.h"

namespace sonarello {

void InitHelp(QWidget*) {}
void ShowHelpContents() {}
void CloseHelp() {}
qint32 ShellOpen(const QString&) { return 0; }

}  // namespace sonarello
