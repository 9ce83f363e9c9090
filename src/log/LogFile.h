#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <functional>

#include "settings/PingSettings.h"

class QWidget;

// File > Save As: the results pane written to a plain-text log file
// that opens with a header block naming the time and the settings.
namespace sonarello {

// Title, filter and proposed name of the log file's save dialog.
inline const QString kLogDialogTitle = QStringLiteral("Save Sonarello Results to Log");
inline const QString kLogDialogFilter = QStringLiteral("Text (*.txt)");
inline const QString kLogProposedName = QStringLiteral("Ping Log.txt");

// The locale's general form of a moment: short date, a blank, the long
// time of day (without a time-zone field); at exactly midnight the date
// stands alone.
QString generalDateTime(const QDateTime& when, const QLocale& locale = QLocale());

// The eight header lines, each ended by CR LF, for settings s at `when`.
QString logHeader(const PingSettings& s, const QDateTime& when, const QLocale& locale = QLocale());

// Asks for the log file's name in the save dialog, proposing `fileName`.
// Returns the chosen path, or an empty string when the user cancelled.
QString GetFileName(QWidget* parent, const QString& fileName);

// Writes `scriptBuffer` plus one CR LF to `fileName` in the locale's
// encoding, with the window's own pointer as the hourglass meanwhile.
// The text goes to a temporary file in the same folder that replaces the
// target only once it is complete, so a failure never harms an existing
// file. A failure shows one message box with the error's description.
void SaveFileAs(QWidget* window, const QString& fileName, const QString& scriptBuffer);

using Clock = std::function<QDateTime()>;

// The whole command: header (time taken now, before the dialog) and pane
// text, then the dialog, then the file. A cancel writes and shows
// nothing. `now` defaults to the local clock.
void runSaveAs(QWidget* window, const PingSettings& settings, const QString& paneText,
               const Clock& now = {});

}  // namespace sonarello
