#include "target/HostPort.h"

#include "target/CleanName.h"

namespace sonarello {

quint16 ParsePort(const QString& text) {
  // Digits only: no sign, no blanks, no base prefix. Leading zeros are
  // harmless but a text longer than five digits is never a port.
  if (text.isEmpty() || text.size() > 5) return 0;
  int value = 0;
  for (const QChar c : text) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return 0;
    value = value * 10 + (c.unicode() - '0');
  }
  return value >= 1 && value <= 65535 ? static_cast<quint16>(value) : 0;
}

QString BadPortMessage(const QString& port) {
  return QStringLiteral("\"%1\" is not a port: use a number from 1 to 65535.").arg(port);
}

HostPort HostTextTarget(const QString& hostText) {
  QString cleaned = hostText;
  return SplitHostPort(EngineHostName(CleanName(cleaned)));
}

HostPort SplitHostPort(const QString& text) {
  HostPort out;
  if (text.startsWith(QLatin1Char('['))) {
    const qsizetype close = text.indexOf(QLatin1Char(']'));
    const QString inside = close > 0 ? text.mid(1, close - 1) : QString();
    const QString rest = close > 0 ? text.mid(close + 1) : QString();
    if (close < 0 || inside.isEmpty() || inside.contains(QLatin1Char('[')) ||
        (!rest.isEmpty() && !rest.startsWith(QLatin1Char(':')))) {
      out.error = QStringLiteral(
                      "\"%1\" is not a host: brackets enclose an IPv6 address, "
                      "optionally followed by \":\" and a port.")
                      .arg(text);
      return out;
    }
    if (rest.isEmpty()) {
      out.host = inside;
      return out;
    }
    out.port = ParsePort(rest.mid(1));
    if (out.port == 0) {
      out.error = BadPortMessage(rest.mid(1));
    } else {
      out.host = inside;
    }
    return out;
  }
  // Two or more colons without brackets are an IPv6 address and no port.
  // A colon with nothing after it names no port: the text goes to the
  // engine as it stands, as it always did ("http://" cleans to "http:").
  const qsizetype colon = text.indexOf(QLatin1Char(':'));
  if (colon < 0 || colon == text.size() - 1 || text.indexOf(QLatin1Char(':'), colon + 1) >= 0) {
    out.host = text;
    return out;
  }
  out.port = ParsePort(text.mid(colon + 1));
  if (out.port == 0) {
    out.error = BadPortMessage(text.mid(colon + 1));
  } else {
    out.host = text.left(colon);
  }
  return out;
}

}  // namespace sonarello
