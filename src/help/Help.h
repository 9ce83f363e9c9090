#pragma once

#include <QString>
#include <functional>

class QObject;
class QWidget;

// Access to the help file and the desktop's "open" call.
//
// Context numbers (common/HelpContext.h) are set on windows, controls and
// menus; F1 opens the topic of the focused control, else of its nearest
// container, else of its window. While a menu is open, F1 opens the
// highlighted entry's own number if it has one, else its menu's, else the
// window's; so a menu needs only setHelpContext(menu, n) and must be a
// child of its window (QMenuBar::addMenu does that).
namespace sonarello {

// Points help at snr.HLP in the program's directory (or, for an installed
// program, the data folder it ships in) and remembers the owner window;
// installs the application-wide F1 handler (once).
void InitHelp(QWidget* window);
// Opens the help viewer on its contents and index.
void ShowHelpContents();
// Closes the help viewer if it is open; nothing happens otherwise.
void CloseHelp();

// Results of ShellOpen. Above 32 is success, 32 or less a failure.
inline constexpr qint32 kShellOpenDone = 42;
inline constexpr qint32 kShellFileNotFound = 2;
inline constexpr qint32 kShellNoAssociation = 31;
inline bool shellOpenSucceeded(qint32 result) { return result > 32; }

// Opens a document, URL or mailto: address with the program the desktop
// associates with it. `file` is a URL with a scheme, or a path (relative
// paths are taken from `directory`, else from the current folder).
// `operation` may be absent, empty or "open" (the default action) or
// "explore" (open the folder); anything else fails with
// kShellNoAssociation, as do `parameters` that are not empty, since the
// desktop opens documents and cannot hand arguments to a program.
// `showCmd` and `hwnd` are accepted for callers that pass them; the
// desktop decides how the opened program's window appears.
// Returns kShellOpenDone on success, kShellFileNotFound for a missing
// local file, kShellNoAssociation when nothing could open the target.
qint32 ShellOpen(const QString& file, const QString& parameters = QString(), qint32 showCmd = 1,
                 const QString& directory = QString(), const QString& operation = QString(),
                 qint32 hwnd = 0);

// For tests: a handler that answers every ShellOpen call in place of the
// desktop; an empty handler restores the real call.
using ShellOpenHandler = std::function<qint32(const QString& file)>;
void setShellOpenHandler(ShellOpenHandler handler);

// The help file path for a program in `programDir`: a folder that already
// ends in "/" (the root) gets no second separator.
QString helpFilePathIn(const QString& programDir);
// The help file a program in `programDir` uses: the one beside it, else
// the one in the installed data folder (share/sonarello relative to the
// program, then the configured install prefix); when none exists, the
// path beside the program, so the viewer names the expected place.
QString locateHelpFile(const QString& programDir);

// The application help file set by InitHelp (empty before); tests may
// point it elsewhere.
QString applicationHelpFile();
void setApplicationHelpFile(const QString& path);
// The owner window given to InitHelp, nullptr before.
QWidget* helpWindow();

// Opens the viewer at a topic; 0 opens the contents instead.
void ShowHelpTopic(int context);
// The context number F1 opens for a key press that reached `receiver`,
// taking an open menu or a highlighted menu bar title into account; 0 when
// nothing on the way has a number.
int helpContextForKey(QObject* receiver);

class HelpViewer;
// The open help viewer, nullptr while help is closed.
HelpViewer* helpViewer();

}  // namespace sonarello
