#pragma once

#include <QString>

namespace sonarello {

// Turns the host box text into the host name given to the engine: a
// leading "http://", "https://" or "ftp://" (any case, after any leading
// blanks) is dropped, then everything from the first "/" on. The result
// keeps the user's case. A scheme with nothing after it is kept as typed
// before the cut, so "http://" cleans to "http:". User info before an "@"
// ("user:password@host") is dropped, so a password never reaches the
// engine or its messages.
//
// hostName is cleaned in place and the cleaned text is also returned;
// callers pass a copy of the host box text.
QString CleanName(QString& hostName);

// The name handed to the engine for a cleaned host text: without the blanks
// around it, which a paste often brings along and no host name has. Tests
// for an empty host are made on the cleaned text itself, so a text of
// blanks still starts a run (and the engine says there is no name).
QString EngineHostName(const QString& cleanedName);

}  // namespace sonarello
