/*
 * Parses settings text into numbers and flags. parseWholeNumber and parseFlag both rely on
 * splitNumber, which accepts only blanks, one optional sign and ASCII digits; trimSpaces strips
 * spaces alone.
 */
#include "settings/NumberText.h"

#include <limits>

namespace sonarello {

namespace {

// Splits "  -0012 " into its sign and digits; false if anything else is in
// the text or there are no digits.
bool splitNumber(const QString& text, bool* negative, QStringView* digits) {
  QStringView t = QStringView(text).trimmed();
  *negative = false;
  if (!t.isEmpty() && (t.front() == QLatin1Char('-') || t.front() == QLatin1Char('+'))) {
    *negative = t.front() == QLatin1Char('-');
    t = t.mid(1);
  }
  // A lone "+" or "-" leaves no digits and fails.
  if (t.isEmpty()) return false;
  for (QChar c : t) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
  }
  *digits = t;
  return true;
}

}  // namespace

bool parseWholeNumber(const QString& text, qint32* out) {
  bool negative = false;
  QStringView digits;
  if (!splitNumber(text, &negative, &digits)) return false;
  // Accumulate as a negative number so the lowest value fits too.
  constexpr qint64 kMin = std::numeric_limits<qint32>::min();
  constexpr qint64 kMax = std::numeric_limits<qint32>::max();
  qint64 value = 0;
  for (QChar c : digits) {
    value = value * 10 + (c.unicode() - '0');
    // Stopping once the magnitude passes 2147483648 keeps a long digit string from overflowing
    // qint64; "2147483648" gets through here and is kept only when negative.
    if (value > -kMin) return false;
  }
  if (negative) value = -value;
  if (value < kMin || value > kMax) return false;
  *out = static_cast<qint32>(value);
  return true;
}

bool parseFlag(const QString& text) {
  const QString t = text.trimmed();
  if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) return true;
  if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) return false;
  bool negative = false;
  QStringView digits;
  if (!splitNumber(t, &negative, &digits)) return false;
  // Any nonzero digit reads as true, so "0", "-000" and unreadable text read as false.
  for (QChar c : digits) {
    if (c != QLatin1Char('0')) return true;
  }
  return false;
}

// Unlike trimmed(), tabs and other blanks stay.
QString trimSpaces(const QString& text) {
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && text[begin] == QLatin1Char(' ')) ++begin;
  while (end > begin && text[end - 1] == QLatin1Char(' ')) --end;
  return text.mid(begin, end - begin);
}

}  // namespace sonarello
