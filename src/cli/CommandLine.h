#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <optional>

#include "echo/EchoEngine.h"
#include "report/ReportWriter.h"

namespace sonarello::cli {

// What the command line asks for:
//
//   sonarello [HOST]                        the window, HOST in the host box
//   sonarello --watch HOST [-n]             the window and HOST's route watch
//   sonarello --report ping|trace HOST [-c N] [-i MS] [-W MS] [-s BYTES]
//             [-4|-6] [-n] [--tcp PORT] [--format text|json|csv]
//                                           a report without a window
//   sonarello --report watch HOST [-c CYCLES] [-i MS] [-W MS] [-s BYTES]
//             [-m HOPS] [-4|-6] [-n] [--tcp PORT] [--format text|json|csv]
//             [--record]
//
// --record keeps the watch in the user's history; without -c it then runs
// until stopped.
// HOST may name a TCP port as the host box does ("host:443",
// "[2001:db8::1]:443"); --tcp PORT is the same for a HOST without one.
//   sonarello --history [--format text|json|csv]
//                                           the recorded route watches
//   sonarello --history ID [--from TIME] [--to TIME] [--format text|json|csv]
//                                           a recording's table and verdict
//                                           over a period (TimeArgument)
//   sonarello --help | --help-all | --version
//
// Option names follow ping where it has one (-c count, -i interval, -W
// timeout, -s size, -4/-6 family, -n no names), with milliseconds for the
// times; -m is the route watch's maximum hops, and -c its cycles. The
// toolkit's own
// window options (-platform, -style, -display, ...) are left out here: the
// window's application object takes them. Parsing is pure: it reads the
// arguments and nothing else, and exits nothing.
struct CommandLine {
  enum class Mode { Window, Report, History, Help, Version, Error };
  Mode mode = Mode::Window;

  std::optional<QString> host;  // HOST as given (not yet cleaned)
  bool watch = false;           // Window: a route watch window for host too
  bool toolkitHelp = false;     // Help: --help-all, the toolkit's options too
  report::ReportKind kind = report::ReportKind::Ping;
  report::ReportFormat format = report::ReportFormat::Text;
  // Given on the command line; otherwise the settings file's values apply.
  std::optional<qint32> count;  // 0: until interrupted
  std::optional<qint32> intervalMs;
  std::optional<qint32> timeoutMs;
  std::optional<qint32> packetSize;
  std::optional<qint32> maxHops;  // trace and watch
  EchoEngine::AddressFamily family = EchoEngine::AddressFamily::Any;
  bool numericNodes = false;  // -n: nodes by their addresses, no lookups (also --watch)
  // Report: TCP probes to this port (--tcp PORT or HOST:PORT); 0: ICMP.
  quint16 port = 0;
  // Report watch: recorded into the user's history (--record).
  bool record = false;

  // History: the recording (none: the list of them) and the period's ends
  // as typed; none: its start, and its end (or now).
  std::optional<qint64> recording;
  std::optional<QString> from;
  std::optional<QString> to;

  QString error;  // Error: what is wrong, one sentence
};

// arguments: as QCoreApplication::arguments() gives them, the program first.
CommandLine parseCommandLine(const QStringList& arguments);

// Why -s does not fit the target at `address` (numeric text, known once
// the name is looked up): over IPv4 the echo data is smaller than over
// IPv6. Empty when it fits or -s was not given.
QString sizeRefusal(const CommandLine& cl, const QString& address);

// The arguments without the toolkit's window options and their values.
QStringList withoutToolkitOptions(const QStringList& arguments);

// The --help text, and with `toolkitOptions` (--help-all) the toolkit's
// window options after it. Needs the application object (for the
// program's name).
QString helpText(bool toolkitOptions = false);

}  // namespace sonarello::cli
