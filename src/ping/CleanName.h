#pragma once

#include <QString>

namespace sonarello {

// Turns the host box text into the host name given to the engine: a
// leading "http://", "https://" or "ftp://" (any case, after any leading
// blanks) is dropped, then everything from the first "/" on. The result
// keeps the user's case. A scheme with nothing after it is kept as typed
// before the cut, so "http://" cleans to "http:".
//
// hostName is cleaned in place and the cleaned text is also returned;
// callers pass a copy of the host box text.
QString CleanName(QString& hostName);

}  // namespace sonarello
