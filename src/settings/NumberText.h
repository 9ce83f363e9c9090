#pragma once

#include <QString>
#include <QtGlobal>

// How the settings read numbers and flags from text.
namespace sonarello {

// A whole signed 32-bit number: optional surrounding white space, an
// optional sign, then decimal digits ("0" to "9") only. Anything else, and
// any value outside the 32-bit range, is not a number: returns false and
// leaves *out alone.
bool parseWholeNumber(const QString& text, qint32* out);

// The "Hop Loop" flag: the words "True" and "False" (any case), or a whole
// number of any length (0 is false, any other number true). Any other text
// reads as false.
bool parseFlag(const QString& text);

// The text without its leading and trailing spaces (spaces only, as the
// host history has always trimmed).
QString trimSpaces(const QString& text);

}  // namespace sonarello
