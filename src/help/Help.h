#pragma once

#include <QString>

class QWidget;

// Access to the help file and the desktop's "open" call.
namespace sonarello {

// Points help at snr.HLP in the program's directory and remembers the
// owner window; installs F1 handling.
void InitHelp(QWidget* window);
// Opens the help viewer's contents and index.
void ShowHelpContents();
// Closes the help viewer if it is open.
void CloseHelp();
// Opens a document, URL or mailto: address with the desktop's associated
// program. Returns a value above 32 on success, 32 or less on failure.
qint32 ShellOpen(const QString& file);

}  // namespace sonarello
