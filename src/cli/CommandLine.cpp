/*
 * Turns the program's arguments into a CommandLine that names one mode (help, version, window,
 * report, history or error) together with the values that mode uses. parseCommandLine first strips
 * the options Qt's application objects take, parses the rest with one shared option set, and then
 * checks each option against the chosen mode, returning the first refusal as an Error carrying its
 * text. The history branch is handed to parseHistory, and numeric values are range-checked by
 * number(). sizeRefusal finishes the packet size check once the target's address is known, and
 * helpText builds the same parser again to print the help, optionally followed by the toolkit
 * options.
 */
#include "cli/CommandLine.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <algorithm>
#include <limits>

#include "probe/icmp/IcmpPacket.h"
#include "target/HostPort.h"

namespace sonarello::cli {

namespace {

// The full option set. parseCommandLine and helpText each build one, so the help lists exactly the
// options that are parsed.
struct Options {
  QCommandLineOption report{QStringLiteral("report"),
                            QStringLiteral("Run without a window and print a report of a ping "
                                           "run, a trace route or a route watch to HOST."),
                            QStringLiteral("ping|trace|watch")};
  QCommandLineOption count{{QStringLiteral("c"), QStringLiteral("count")},
                           QStringLiteral("Ping: requests to send; watch: cycles (default "
                                          "10); 0 sends until interrupted."),
                           QStringLiteral("N")};
  QCommandLineOption interval{{QStringLiteral("i"), QStringLiteral("interval")},
                              QStringLiteral("Ping: milliseconds between requests; watch: "
                                             "between cycles (default 1000)."),
                              QStringLiteral("MS")};
  QCommandLineOption timeout{{QStringLiteral("W"), QStringLiteral("timeout")},
                             QStringLiteral("Milliseconds to wait for each reply."),
                             QStringLiteral("MS")};
  QCommandLineOption size{{QStringLiteral("s"), QStringLiteral("size")},
                          QStringLiteral("Echo data bytes per request."),
                          QStringLiteral("BYTES")};
  QCommandLineOption maxHops{{QStringLiteral("m"), QStringLiteral("max-hops")},
                             QStringLiteral("Trace and watch: the most hops probed (a trace: 255, "
                                            "a watch: 30 by default)."),
                             QStringLiteral("HOPS")};
  QCommandLineOption v4{QStringLiteral("4"), QStringLiteral("Use IPv4 only.")};
  QCommandLineOption v6{QStringLiteral("6"), QStringLiteral("Use IPv6 only.")};
  QCommandLineOption numeric{{QStringLiteral("n"), QStringLiteral("numeric")},
                             QStringLiteral("Show the nodes of a trace or a watch by their "
                                            "addresses, without looking names up.")};
  QCommandLineOption tcp{QStringLiteral("tcp"),
                         QStringLiteral("Probe with TCP connection attempts to PORT instead of "
                                        "ICMP echo; no privilege needed. HOST:PORT does the "
                                        "same."),
                         QStringLiteral("PORT")};
  QCommandLineOption record{QStringLiteral("record"),
                            QStringLiteral("Watch: record it into the history of route watches; "
                                           "without -c it runs until stopped (Ctrl+C).")};
  QCommandLineOption watch{QStringLiteral("watch"),
                           QStringLiteral("Open the window and a route watch window for HOST."),
                           QStringLiteral("HOST")};
  QCommandLineOption format{QStringLiteral("format"),
                            QStringLiteral("Report format: text (what the window shows, the "
                                           "default), json or csv."),
                            QStringLiteral("text|json|csv")};
  QCommandLineOption history{
      QStringLiteral("history"),
      QStringLiteral("List the recorded route watches; with a recording's ID (the list's first "
                     "column) print its hop table and verdict over a period.")};
  QCommandLineOption from{QStringLiteral("from"),
                          QStringLiteral("History: the period's start (default: the recording's): "
                                         "2026-03-01T09:15 (local time), ...Z or +01:00, or "
                                         "before now: -90s, -30m, -2h, -1d."),
                          QStringLiteral("TIME")};
  QCommandLineOption to{QStringLiteral("to"),
                        QStringLiteral("History: the period's end, as --from (default: the "
                                       "recording's end, or now)."),
                        QStringLiteral("TIME")};
};

// addHelpOption also adds --help-all, which parseCommandLine reads as a request to show the
// toolkit options as well.
void setUp(QCommandLineParser& parser, const Options& o) {
  parser.setApplicationDescription(QStringLiteral(
      "Pings a network host or traces the route to it.\n"
      "Without --report: opens the window, with HOST in the host box.\n"
      "With --report: runs without a window and prints a report; the settings\n"
      "file's values are the defaults of -c, -i, -W and -s.\n"
      "Exit status of a report: 0 the target answered, 1 it never did, 2 an error.\n"
      "With --history: lists the recorded route watches, or prints one's hop table and\n"
      "verdict over a period (exit status as a report's, for the period)."));
  parser.addHelpOption();
  parser.addVersionOption();
  parser.addOptions({o.report, o.count, o.interval, o.timeout, o.size, o.maxHops, o.v4, o.v6,
                     o.numeric, o.tcp, o.format, o.record, o.watch, o.history, o.from, o.to});
  parser.addPositionalArgument(QStringLiteral("host"),
                               QStringLiteral("Host name, address or web address."),
                               QStringLiteral("[HOST]"));
}

// "-c" or "--format": the option as it is typed.
QString typed(const QCommandLineOption& option) {
  // The first name is the one shown: a one-letter name gets one dash and a longer one two, so the
  // count option gives "-c" and the format option gives "--format".
  const QString name = option.names().constFirst();
  return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}

// Only mode and error are set; every other field keeps its default, so callers must check the mode
// before reading values.
CommandLine fail(const QString& error) {
  CommandLine cl;
  cl.mode = CommandLine::Mode::Error;
  cl.error = error;
  return cl;
}

// A whole decimal number within [minimum, maximum].
std::optional<qint32> number(const QString& text, qint32 minimum, qint32 maximum) {
  // toInt in base 10 fails on empty text, fractions, other bases or values beyond qint32. A value
  // that parses can still be refused: number("0", 1, max) gives nullopt.
  bool ok = false;
  const qint32 value = text.toInt(&ok, 10);
  if (!ok || value < minimum || value > maximum) return std::nullopt;
  return value;
}

// Leaves cl.format untouched when --format is absent, so the CommandLine default applies. false
// means an unknown name such as "xml", and the caller builds the message with formatError.
bool readFormat(const QCommandLineParser& parser, const Options& o, CommandLine& cl) {
  if (!parser.isSet(o.format)) return true;
  const QString format = parser.value(o.format);
  if (format == QLatin1String("text")) {
    cl.format = report::ReportFormat::Text;
  } else if (format == QLatin1String("json")) {
    cl.format = report::ReportFormat::Json;
  } else if (format == QLatin1String("csv")) {
    cl.format = report::ReportFormat::Csv;
  } else {
    return false;
  }
  return true;
}

QString formatError(const QCommandLineParser& parser, const Options& o) {
  return QStringLiteral("--format takes text, json or csv, not '%1'.").arg(parser.value(o.format));
}

// --history [ID] [--from TIME] [--to TIME] [--format F]: the recording's ID
// in HOST's place; the times are read when it runs (they may be relative to
// then).
CommandLine parseHistory(const QCommandLineParser& parser, const Options& o, CommandLine cl) {
  // Every report and window option is refused here. Only the ID, --from, --to and --format may go
  // with --history.
  for (const QCommandLineOption* option : {&o.report, &o.watch, &o.count, &o.interval, &o.timeout,
                                           &o.size, &o.maxHops, &o.v4, &o.v6, &o.numeric, &o.tcp})
    if (parser.isSet(*option))
      return fail(QStringLiteral("%1 does not apply to --history.").arg(typed(*option)));
  cl.mode = CommandLine::Mode::History;
  if (!readFormat(parser, o, cl)) return fail(formatError(parser, o));
  // The positional HOST slot carries the recording's ID: "42" becomes recording 42 and host is
  // cleared, while "0", "-3" or "abc" are refused.
  if (cl.host) {
    bool ok = false;
    const qint64 id = cl.host->toLongLong(&ok, 10);
    if (!ok || id <= 0)
      return fail(QStringLiteral("--history takes a recording's number (the list's first column), "
                                 "not '%1'.")
                      .arg(*cl.host));
    cl.recording = id;
    cl.host.reset();
  }
  // --from and --to are kept as text, since relative times such as "-2h" are read when the history
  // runs. Both need an ID; without one only the list is printed.
  for (const QCommandLineOption* option : {&o.from, &o.to}) {
    if (!parser.isSet(*option)) continue;
    if (!cl.recording)
      return fail(
          QStringLiteral("%1 needs a recording: --history ID %1 TIME.").arg(typed(*option)));
    (option == &o.from ? cl.from : cl.to) = parser.value(*option);
  }
  return cl;
}

}  // namespace

// The checks run in a fixed order, and the first refusal met is returned: help and version, the
// host count, history, the history-only times, --watch, the report-only options in window mode,
// then the report's own values.
CommandLine parseCommandLine(const QStringList& arguments) {
  QCommandLineParser parser;
  const Options o;
  setUp(parser, o);
  // The toolkit options are removed first, since the parser would otherwise refuse them as
  // unknown. A parse failure, such as an unknown option or a missing value, returns the parser's
  // own text.
  if (!parser.parse(withoutToolkitOptions(arguments))) return fail(parser.errorText());

  CommandLine cl;
  // Help and version end parsing before any other check, so they succeed even beside options that
  // would otherwise be refused.
  if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"))) {
    cl.mode = CommandLine::Mode::Help;
    cl.toolkitHelp = parser.isSet(QStringLiteral("help-all"));
    return cl;
  }
  if (parser.isSet(QStringLiteral("version"))) {
    cl.mode = CommandLine::Mode::Version;
    return cl;
  }

  const QStringList positional = parser.positionalArguments();
  // Two positionals, e.g. "a b", give "Give one host, not 2."; one is taken as HOST, and none
  // leaves host empty.
  if (positional.size() > 1)
    return fail(QStringLiteral("Give one host, not %1.").arg(positional.size()));
  if (!positional.isEmpty()) cl.host = positional.front();

  const bool report = parser.isSet(o.report);
  // History is tested before --watch and the report checks, so parseHistory makes its own refusals
  // for every option it does not take.
  if (parser.isSet(o.history)) return parseHistory(parser, o, cl);
  for (const QCommandLineOption* option : {&o.from, &o.to})
    if (parser.isSet(*option))
      return fail(QStringLiteral("%1 applies to --history ID.").arg(typed(*option)));
  // --watch HOST supplies the host itself, so a positional HOST given as well counts as a second
  // host.
  if (parser.isSet(o.watch)) {
    if (report)
      return fail(QStringLiteral("--watch opens a window; a report is --report watch HOST."));
    if (cl.host) return fail(QStringLiteral("Give one host, not 2."));
    cl.host = parser.value(o.watch);
    cl.watch = true;
  }
  // Window mode: cl.mode keeps its default, and every report-only option is refused, except -n
  // when it comes with --watch.
  if (!report) {
    for (const QCommandLineOption* option :
         {&o.count, &o.interval, &o.timeout, &o.size, &o.maxHops, &o.v4, &o.v6, &o.numeric, &o.tcp,
          &o.format, &o.record}) {
      // The watch window can go without names too.
      if (option == &o.numeric && cl.watch) continue;
      if (parser.isSet(*option))
        return fail(QStringLiteral("%1 applies to a report (--report ping|trace|watch HOST).")
                        .arg(typed(*option)));
    }
    cl.numericNodes = parser.isSet(o.numeric);
    return cl;
  }

  // From here on the run is a report, and --report's value must name one of the three kinds.
  cl.mode = CommandLine::Mode::Report;
  const QString kind = parser.value(o.report);
  if (kind == QLatin1String("ping")) {
    cl.kind = report::ReportKind::Ping;
  } else if (kind == QLatin1String("trace")) {
    cl.kind = report::ReportKind::Trace;
  } else if (kind == QLatin1String("watch")) {
    cl.kind = report::ReportKind::Watch;
  } else {
    return fail(QStringLiteral("--report takes ping, trace or watch, not '%1'.").arg(kind));
  }
  // A report cannot run without a target, unlike the window, whose host box may start empty.
  if (!cl.host) return fail(QStringLiteral("--report %1 needs a HOST.").arg(kind));

  if (!readFormat(parser, o, cl)) return fail(formatError(parser, o));

  // With neither flag given, cl.family keeps its default and the target's address decides.
  if (parser.isSet(o.v4) && parser.isSet(o.v6))
    return fail(QStringLiteral("Give -4 or -6, not both."));
  if (parser.isSet(o.v4)) cl.family = EchoEngine::AddressFamily::V4;
  if (parser.isSet(o.v6)) cl.family = EchoEngine::AddressFamily::V6;
  cl.numericNodes = parser.isSet(o.numeric);

  // A trace has no count or interval, a ping has no hop limit, and only a watch can be recorded;
  // each mismatch is refused by name.
  if (cl.kind == report::ReportKind::Trace) {
    for (const QCommandLineOption* option : {&o.count, &o.interval})
      if (parser.isSet(*option))
        return fail(QStringLiteral("%1 applies to --report ping only.").arg(typed(*option)));
  }
  if (cl.kind != report::ReportKind::Watch && parser.isSet(o.record))
    return fail(QStringLiteral("%1 applies to --report watch only.").arg(typed(o.record)));
  cl.record = parser.isSet(o.record);
  if (cl.kind == report::ReportKind::Ping && parser.isSet(o.maxHops))
    return fail(QStringLiteral("%1 applies to --report trace and --report watch only.")
                    .arg(typed(o.maxHops)));

  constexpr qint32 kMost = std::numeric_limits<qint32>::max();
  struct NumberOption {
    const QCommandLineOption& option;
    std::optional<qint32>& target;
    qint32 minimum;
    qint32 maximum;
  };
  // The largest echo data over IPv6; over IPv4 it is smaller, which can be
  // checked only once the target is known (sizeRefusal).
  for (const NumberOption& n : {NumberOption{o.count, cl.count, 0, kMost},
                                NumberOption{o.interval, cl.intervalMs, 1, kMost},
                                NumberOption{o.timeout, cl.timeoutMs, 1, kMost},
                                NumberOption{o.size, cl.packetSize, 1, icmp::kMaxDataV6}}) {
    // Each table row writes its parsed value straight into its CommandLine field through the
    // reference. For example, -i 0 fails the minimum of 1, while -c 0 passes and means no request
    // limit.
    if (!parser.isSet(n.option)) continue;
    const QString text = parser.value(n.option);
    n.target = number(text, n.minimum, n.maximum);
    if (!n.target) {
      // The size message names both limits, because which one applies depends on the target's
      // family, which is not yet known.
      if (&n.option == &o.size)
        return fail(QStringLiteral("-s takes a whole number from 1 to %1 (%2 for an IPv4 target), "
                                   "not '%3'.")
                        .arg(icmp::kMaxDataV6)
                        .arg(icmp::kMaxDataV4)
                        .arg(text));
      return fail(QStringLiteral("%1 takes a whole number from %2 to %3, not '%4'.")
                      .arg(typed(n.option))
                      .arg(n.minimum)
                      .arg(n.maximum)
                      .arg(text));
    }
  }
  // The host's own port ("host:443", "[2001:db8::1]:443") and --tcp.
  const HostPort target = HostTextTarget(*cl.host);
  if (!target.ok()) return fail(target.error);
  cl.port = target.port;
  if (parser.isSet(o.tcp)) {
    const QString text = parser.value(o.tcp);
    // ParsePort returns 0 for text that is not a usable port, and that is refused with
    // BadPortMessage's explanation.
    const quint16 port = ParsePort(text);
    if (port == 0) return fail(QStringLiteral("--tcp: ") + BadPortMessage(text));
    // Both may be given only if they agree: "host:443 --tcp 443" is kept, while "host:443 --tcp
    // 80" is refused.
    if (target.port && target.port != port)
      return fail(QStringLiteral("The host names port %1 and --tcp port %2: give one.")
                      .arg(target.port)
                      .arg(port));
    cl.port = port;
  }
  // A port means a TCP probe, which carries no data, so any -s is refused here even when it is in
  // range.
  if (cl.port && cl.packetSize)
    return fail(QStringLiteral("-s has no meaning over TCP: a TCP probe carries no data."));

  if (parser.isSet(o.maxHops)) {
    // An IP hop limit is one byte.
    const QString text = parser.value(o.maxHops);
    cl.maxHops = number(text, 1, 255);
    if (!cl.maxHops)
      return fail(QStringLiteral("%1 takes a whole number from 1 to 255, not '%2'.")
                      .arg(typed(o.maxHops), text));
  }
  return cl;
}

// Returns empty text when nothing is wrong: no -s, no address yet, or an address with a colon,
// taken as IPv6. Only an IPv4 address with a size above kMaxDataV4 is refused, naming that
// address.
QString sizeRefusal(const CommandLine& cl, const QString& address) {
  if (!cl.packetSize || address.isEmpty() || address.contains(QLatin1Char(':'))) return {};
  if (*cl.packetSize <= icmp::kMaxDataV4) return {};
  return QStringLiteral("-s takes a whole number from 1 to %1 for an IPv4 target (%2), not '%3'.")
      .arg(icmp::kMaxDataV4)
      .arg(address)
      .arg(*cl.packetSize);
}

QStringList withoutToolkitOptions(const QStringList& arguments) {
  // Qt's application objects take these (with one dash or two); the first
  // group takes a value, as the next argument or after "=".
  static const QStringList kWithValue = {
      QStringLiteral("platform"),      QStringLiteral("platformpluginpath"),
      QStringLiteral("platformtheme"), QStringLiteral("plugin"),
      QStringLiteral("qmljsdebugger"), QStringLiteral("qwindowgeometry"),
      QStringLiteral("qwindowicon"),   QStringLiteral("qwindowtitle"),
      QStringLiteral("session"),       QStringLiteral("display"),
      QStringLiteral("geometry"),      QStringLiteral("title"),
      QStringLiteral("icon"),          QStringLiteral("name"),
      QStringLiteral("style"),         QStringLiteral("stylesheet")};
  static const QStringList kFlags = {QStringLiteral("reverse"), QStringLiteral("widgetcount"),
                                     QStringLiteral("nograb"),  QStringLiteral("dograb"),
                                     QStringLiteral("sync"),    QStringLiteral("testability")};
  QStringList kept;
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const QString& a = arguments.at(i);
    // The program name, non-option words and a lone "-" pass through unchanged.
    if (i == 0 || !a.startsWith(QLatin1Char('-')) || a.size() < 2) {
      kept << a;
      continue;
    }
    // After "--" every argument is positional, so the rest is kept whole, "--" included, for the
    // parser to read.
    if (a == QLatin1String("--")) {
      kept << arguments.mid(i);
      break;
    }
    // One or two dashes are accepted: "-style" and "--style" both give "style", and for
    // "--style=fusion" the name is "style".
    const QString option = a.mid(a.startsWith(QLatin1String("--")) ? 2 : 1);
    const QString name = option.section(QLatin1Char('='), 0, 0);
    if (kWithValue.contains(name)) {
      // "-style fusion" drops both words, while "-style=fusion" drops one. If a value-taking
      // option is last, i simply steps past the end.
      if (!option.contains(QLatin1Char('='))) ++i;  // its value follows
    } else if (!kFlags.contains(option)) {
      kept << a;
    }
  }
  return kept;
}

QString helpText(bool toolkitOptions) {
  QCommandLineParser parser;
  const Options o;
  setUp(parser, o);
  QString text = parser.helpText();
  // Without toolkit options this is exactly the parser's own help.
  if (!toolkitOptions) return text;
  // The parser prints these only from its own process(), which exits; the
  // window's application object takes them (withoutToolkitOptions).
  struct ToolkitOption {
    const char* names;
    const char* description;
  };
  static constexpr ToolkitOption kToolkit[] = {
      {"-platform <platformName[:options]>",
       "QPA plugin for the window (xcb, wayland, offscreen, ...)."},
      {"-platformpluginpath <path>", "Path to the platform plugins."},
      {"-platformtheme <theme>", "Platform theme."},
      {"-plugin <plugin>", "Additional plugins to load, can be given more than once."},
      {"-qwindowgeometry <geometry>", "Geometry of the first window."},
      {"-qwindowicon <icon>", "Default window icon."},
      {"-qwindowtitle <title>", "Title of the first window."},
      {"-reverse", "Sets the application's layout direction to right to left."},
      {"-session <session>", "Restores the application from an earlier session."},
      {"-style <style>", "Widget style of the window (fusion, windows, ...)."},
      {"-stylesheet <stylesheet>", "Style sheet file applied to the window."},
      {"-widgetcount", "Prints the number of widgets left at exit."},
      {"-display <hostname:screen_number>", "X11 display to use (xcb)."},
      {"-geometry <geometry>", "Same as -qwindowgeometry (xcb)."},
      {"-title <title>", "Same as -qwindowtitle (xcb)."},
      {"-icon <icon>", "Same as -qwindowicon (xcb)."},
      {"-name <name>", "Resource name of the window (xcb)."},
      {"-nograb", "Never grab the mouse or keyboard (xcb)."},
      {"-dograb", "Grab even when running under a debugger (xcb)."},
      {"-sync", "Synchronous X11 requests, for debugging (xcb)."},
      {"-qmljsdebugger <value>", "Activates the QML/JS debugger."},
      {"-testability", "Loads the testability plugin."},
  };
  // The widest names text sets the column, so every description lines up; the negative field width
  // below pads the names on the right.
  qsizetype width = 0;
  for (const ToolkitOption& t : kToolkit) width = std::max(width, qsizetype(qstrlen(t.names)));
  // These are the options withoutToolkitOptions removes, listed so that --help-all can show what
  // the window accepts.
  text += QStringLiteral("\nToolkit options (the window's; a report takes none):\n");
  for (const ToolkitOption& t : kToolkit)
    text += QStringLiteral("  %1  %2\n")
                .arg(QString::fromLatin1(t.names), -int(width))
                .arg(QString::fromLatin1(t.description));
  return text;
}

}  // namespace sonarello::cli
