#pragma once

#include <QString>
#include <QtGlobal>

namespace sonarello {

// A cleaned host text split into the host for the engine and a TCP port:
//
//   example.com          host, no port (ICMP echo)
//   example.com:443      exactly one colon: host and port (TCP)
//   2001:db8::1          two or more colons, no brackets: an IPv6 address
//   [2001:db8::1]        brackets: an IPv6 address ...
//   [2001:db8::1]:443    ... with an optional port
//
// A port must be a decimal number from 1 to 65535; a bracket must enclose
// the whole address and may be followed only by ":" and a port. A single
// colon at the end names no port: the text is the host as it stands.
struct HostPort {
  QString host;      // without the brackets and the port
  quint16 port = 0;  // 0: none given
  QString error;     // not empty: the text names its port or brackets wrongly
                     // (host and port are then empty)
  bool ok() const { return error.isEmpty(); }
};

// `text` as EngineHostName() gives it (cleaned, no surrounding blanks).
HostPort SplitHostPort(const QString& text);

// The host box's text (or a command line's HOST) as typed: cleaned, its
// blanks dropped, then split.
HostPort HostTextTarget(const QString& hostText);

// Parses a port's decimal text: 1..65535, or 0 when it is not one.
quint16 ParsePort(const QString& text);

// The message for a port that is not one; names the given text.
QString BadPortMessage(const QString& port);

}  // namespace sonarello
