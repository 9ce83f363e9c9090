// What the command line asks for, from the arguments alone.

#include <QtTest>

#include "cli/CommandLine.h"

using namespace sonarello::cli;
using Mode = CommandLine::Mode;
using sonarello::report::ReportFormat;
using sonarello::report::ReportKind;

Q_DECLARE_METATYPE(Mode)
Q_DECLARE_METATYPE(EchoEngine::AddressFamily)

namespace {
QStringList args(const QString& line) {
  return QStringList{QStringLiteral("sonarello")} + QProcess::splitCommand(line);
}
// An unset value prints as "-", so a row's values read, for example, "5 - 100 -".
QString optionalText(const std::optional<qint32>& v) { return v ? QString::number(*v) : "-"; }
}  // namespace

class TestCommandLine : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void modes_data() {
    // Each row gives a whole command line, the mode it must yield and, for modes other than Error,
    // the host; for Error rows only a non-empty message is checked.
    QTest::addColumn<QString>("line");
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<QString>("host");  // "-" for none
    QTest::newRow("no arguments: the window") << "" << Mode::Window << "-";
    QTest::newRow("a host: the window with it")
        << "www.example.com" << Mode::Window << "www.example.com";
    QTest::newRow("a dropped URL")
        << "\"http://www.example.com/a b\"" << Mode::Window << "http://www.example.com/a b";
    // After "--" an argument starting with a dash is taken as the host, not as an option.
    QTest::newRow("a host after --") << "-- -odd" << Mode::Window << "-odd";
    QTest::newRow("help") << "--help" << Mode::Help << "-";
    QTest::newRow("help, short") << "-h" << Mode::Help << "-";
    QTest::newRow("help with the toolkit's options") << "--help-all" << Mode::Help << "-";
    QTest::newRow("version") << "--version" << Mode::Version << "-";
    QTest::newRow("version, short") << "-v" << Mode::Version << "-";
    QTest::newRow("ping report") << "--report ping host" << Mode::Report << "host";
    QTest::newRow("trace report, = form") << "--report=trace host" << Mode::Report << "host";
    QTest::newRow("two hosts") << "a b" << Mode::Error << "-";
    QTest::newRow("report without a host") << "--report ping" << Mode::Error << "-";
    QTest::newRow("report of something else") << "--report mtr host" << Mode::Error << "-";
    // Report options such as -c are refused when no --report is given rather than ignored.
    QTest::newRow("report option without a report") << "-c 4 host" << Mode::Error << "-";
    QTest::newRow("format without a report") << "--format json host" << Mode::Error << "-";
    QTest::newRow("count for a trace") << "--report trace host -c 3" << Mode::Error << "-";
    QTest::newRow("interval for a trace") << "--report trace host -i 100" << Mode::Error << "-";
    QTest::newRow("unknown format") << "--report ping host --format xml" << Mode::Error << "-";
    QTest::newRow("count not a number") << "--report ping host -c four" << Mode::Error << "-";
    QTest::newRow("count below 0") << "--report ping host -c -1" << Mode::Error << "-";
    // 2147483648 is one past the largest 32-bit signed value, so the count must be refused, not
    // wrapped.
    QTest::newRow("count beyond 32 bits")
        << "--report ping host -c 2147483648" << Mode::Error << "-";
    QTest::newRow("interval 0") << "--report ping host -i 0" << Mode::Error << "-";
    QTest::newRow("timeout 0") << "--report ping host -W 0" << Mode::Error << "-";
    QTest::newRow("size 0") << "--report ping host -s 0" << Mode::Error << "-";
    QTest::newRow("value missing") << "--report ping host -c" << Mode::Error << "-";
    QTest::newRow("unknown option") << "--report ping host --bogus" << Mode::Error << "-";
    QTest::newRow("watch report") << "--report watch host" << Mode::Report << "host";
    QTest::newRow("watch without a host") << "--report watch" << Mode::Error << "-";
    QTest::newRow("max hops for a ping") << "--report ping host -m 5" << Mode::Error << "-";
    QTest::newRow("max hops without a report") << "-m 5 host" << Mode::Error << "-";
    QTest::newRow("max hops 0") << "--report watch host -m 0" << Mode::Error << "-";
    // Hop counts stop at 255, so 256 is refused.
    QTest::newRow("max hops past a hop limit")
        << "--report watch host -m 256" << Mode::Error << "-";
    QTest::newRow("-4 and -6") << "--report ping host -4 -6" << Mode::Error << "-";
    QTest::newRow("-6 without a report") << "-6 host" << Mode::Error << "-";
    QTest::newRow("-n without a report") << "-n host" << Mode::Error << "-";
    QTest::newRow("a watch window") << "--watch http://host/x" << Mode::Window << "http://host/x";
    QTest::newRow("a watch window and a second host") << "--watch a b" << Mode::Error << "-";
    QTest::newRow("a watch window and a report")
        << "--report watch a --watch a" << Mode::Error << "-";
    QTest::newRow("a watch window without its host") << "--watch" << Mode::Error << "-";
    // -n, unlike the other report options, is accepted with --watch, in either order.
    QTest::newRow("a watch window without names") << "--watch host -n" << Mode::Window << "host";
    QTest::newRow("a watch window, --numeric first")
        << "--numeric --watch host" << Mode::Window << "host";
    QTest::newRow("a watch window and a report option")
        << "--watch host -c 3" << Mode::Error << "-";
    QTest::newRow("the history's list") << "--history" << Mode::History << "-";
    QTest::newRow("a recording's period")
        << "--history 3 --from -2h --to now --format csv" << Mode::History << "-";
    QTest::newRow("history of no number") << "--history three" << Mode::Error << "-";
    QTest::newRow("history of recording 0") << "--history 0" << Mode::Error << "-";
    QTest::newRow("a period without a recording") << "--history --from -2h" << Mode::Error << "-";
    QTest::newRow("--to without --history") << "--to now host" << Mode::Error << "-";
    QTest::newRow("history and a report option") << "--history 3 -c 4" << Mode::Error << "-";
    QTest::newRow("history and a report") << "--history --report ping h" << Mode::Error << "-";
  }
  // Parses the line and checks the mode. For modes other than Error it also checks the host and
  // derives the expected watch and numericNodes flags from the line text alone.
  void modes() {
    QFETCH(QString, line);
    QFETCH(Mode, mode);
    QFETCH(QString, host);
    const CommandLine cl = parseCommandLine(args(line));
    QCOMPARE(cl.mode, mode);
    if (mode == Mode::Error) {
      QVERIFY(!cl.error.isEmpty());
    } else {
      QCOMPARE(cl.host.value_or(QStringLiteral("-")), host);
      QCOMPARE(cl.watch, line.contains(QLatin1String("--watch")));
      // A substring test: "--numeric" also contains "-n", so either spelling sets the flag. This
      // depends on no other non-error row containing "-n".
      QCOMPARE(cl.numericNodes,
               line.contains(QLatin1String("-n")) || line.contains(QLatin1String("--numeric")));
    }
  }

  void historyOptions() {
    // Checks that --to keeps its text as given, that an absent --from stays unset, and that
    // --history without a number leaves the recording unset.
    const CommandLine cl =
        parseCommandLine(args(QStringLiteral("--history 12 --to 2026-03-01T09:15Z --format json")));
    QCOMPARE(cl.mode, Mode::History);
    QCOMPARE(cl.recording.value_or(0), qint64(12));
    QVERIFY(!cl.from);
    QCOMPARE(cl.to.value_or(QString()), QStringLiteral("2026-03-01T09:15Z"));
    QCOMPARE(cl.format, ReportFormat::Json);
    QVERIFY(!parseCommandLine(args(QStringLiteral("--history"))).recording);
  }

  void reportOptions_data() {
    // The values column holds count, interval, timeout and size, plus max hops for trace and
    // watch. "-" marks an option not given, which leaves the settings' value in force.
    QTest::addColumn<QString>("line");
    QTest::addColumn<ReportKind>("kind");
    QTest::addColumn<ReportFormat>("format");
    QTest::addColumn<QString>("values");  // count interval timeout size, "-" when not given
    QTest::newRow("defaults from the settings")
        << "--report ping h" << ReportKind::Ping << ReportFormat::Text << "- - - -";
    QTest::newRow("ping's letters") << "--report ping h -c 4 -i 200 -W 900 -s 56"
                                    << ReportKind::Ping << ReportFormat::Text << "4 200 900 56";
    // A count of 0 is accepted here, while interval, timeout and size start at 1 (see the refusal
    // rows).
    QTest::newRow("long names") << "--report ping h --count 0 --interval 5 --timeout 7 --size 1"
                                << ReportKind::Ping << ReportFormat::Text << "0 5 7 1";
    QTest::newRow("compact short options")
        << "--report ping h -c5 -W100" << ReportKind::Ping << ReportFormat::Text << "5 - 100 -";
    // Report options and --format may come before --report and still apply.
    QTest::newRow("options before the mode") << "-c 2 --format csv --report ping h"
                                             << ReportKind::Ping << ReportFormat::Csv << "2 - - -";
    QTest::newRow("json") << "--report ping h --format json" << ReportKind::Ping
                          << ReportFormat::Json << "- - - -";
    // A trace row has five fields because max hops is added for every kind but ping.
    QTest::newRow("trace, timeout and size") << "--report trace h -W 300 -s 40" << ReportKind::Trace
                                             << ReportFormat::Text << "- - 300 40 -";
    // When an option is repeated, the last value wins: -c 3 -c 6 gives 6.
    QTest::newRow("the last of a repeated option")
        << "--report ping h -c 3 -c 6" << ReportKind::Ping << ReportFormat::Text << "6 - - -";
    QTest::newRow("watch: cycles, interval and hops")
        << "--report watch h -c 0 -i 20 -W 300 -s 40 -m 12 --format json" << ReportKind::Watch
        << ReportFormat::Json << "0 20 300 40 12";
    QTest::newRow("trace, hops") << "--report trace h -m 5" << ReportKind::Trace
                                 << ReportFormat::Text << "- - - - 5";
    QTest::newRow("watch, long names") << "--report watch h --max-hops 255" << ReportKind::Watch
                                       << ReportFormat::Text << "- - - - 255";
    // -6 and -n change neither the counts nor the hop limit, so all five fields stay unset.
    QTest::newRow("watch, one family, no names")
        << "--report watch h -6 -n" << ReportKind::Watch << ReportFormat::Text << "- - - - -";
  }
  void reportOptions() {
    QFETCH(QString, line);
    QFETCH(ReportKind, kind);
    QFETCH(ReportFormat, format);
    QFETCH(QString, values);
    const CommandLine cl = parseCommandLine(args(line));
    // The parser's error message is printed when the mode is wrong, which names the option that
    // failed.
    QVERIFY2(cl.mode == Mode::Report, qPrintable(cl.error));
    QCOMPARE(cl.kind, kind);
    QCOMPARE(cl.format, format);
    QCOMPARE(cl.host.value_or(QString()), QStringLiteral("h"));
    QStringList given = {optionalText(cl.count), optionalText(cl.intervalMs),
                         optionalText(cl.timeoutMs), optionalText(cl.packetSize)};
    // -m belongs to a trace and a watch.
    if (kind != ReportKind::Ping) given << optionalText(cl.maxHops);
    QCOMPARE(given.join(QLatin1Char(' ')), values);
  }

  // The toolkit's window options are the window's application's to take;
  // some of them start with a letter of a report option (-style, -s).
  void familyAndNames_data() {
    // Each row gives a report line with the expected address family and whether names are left
    // unresolved.
    QTest::addColumn<QString>("line");
    QTest::addColumn<EchoEngine::AddressFamily>("family");
    QTest::addColumn<bool>("numeric");
    // With neither -4 nor -6 the family is Any.
    QTest::newRow("neither") << "--report trace h" << EchoEngine::AddressFamily::Any << false;
    QTest::newRow("-4") << "--report ping h -4" << EchoEngine::AddressFamily::V4 << false;
    // Options may sit between the report's kind and its host.
    QTest::newRow("-6 -n") << "--report trace -6 -n h" << EchoEngine::AddressFamily::V6 << true;
    QTest::newRow("--numeric") << "--report trace h --numeric" << EchoEngine::AddressFamily::Any
                               << true;
  }
  void familyAndNames() {
    QFETCH(QString, line);
    QFETCH(EchoEngine::AddressFamily, family);
    QFETCH(bool, numeric);
    const CommandLine cl = parseCommandLine(args(line));
    QCOMPARE(cl.mode, Mode::Report);
    QCOMPARE(cl.family, family);
    QCOMPARE(cl.numericNodes, numeric);
  }

  // A refused value is named with the option's real range.
  void refusalsNameTheRange_data() {
    // Each row appends one bad option to a valid ping report, and the whole message must match.
    QTest::addColumn<QString>("args");
    QTest::addColumn<QString>("error");
    QTest::newRow("count") << "-c -1"
                           << "-c takes a whole number from 0 to 2147483647, not '-1'.";
    QTest::newRow("interval") << "-i 0"
                              << "-i takes a whole number from 1 to 2147483647, not '0'.";
    // The long name --timeout is refused under its short name -W.
    QTest::newRow("timeout") << "--timeout x"
                             << "-W takes a whole number from 1 to 2147483647, not 'x'.";
    // The message gives the IPv6 upper limit and names the lower IPv4 one, since the family is not
    // known while parsing.
    QTest::newRow("size 0") << "-s 0"
                            << "-s takes a whole number from 1 to 65527 (65507 for an IPv4 "
                               "target), not '0'.";
    QTest::newRow("size beyond IPv6") << "-s 65528"
                                      << "-s takes a whole number from 1 to 65527 (65507 for an "
                                         "IPv4 target), not '65528'.";
  }
  void refusalsNameTheRange() {
    QFETCH(QString, args);
    QFETCH(QString, error);
    // The local QString named args hides the helper, so the helper is reached as ::args.
    const CommandLine cl = parseCommandLine(::args(QStringLiteral("--report ping h ") + args));
    QCOMPARE(cl.mode, Mode::Error);
    QCOMPARE(cl.error, error);
  }

  // The echo data that fits IPv6 but not IPv4 is refused once the target's
  // address is known.
  void sizeRefusalByFamily_data() {
    // The parse itself must succeed. sizeRefusal then judges the size against the resolved
    // address, and refused tells whether it returns a message.
    QTest::addColumn<QString>("args");
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("refused");
    QTest::newRow("IPv4 at its limit") << "-s 65507"
                                       << "127.0.0.1" << false;
    QTest::newRow("IPv4 past it") << "-s 65508"
                                  << "127.0.0.1" << true;
    QTest::newRow("IPv6 at its limit") << "-s 65527"
                                       << "::1" << false;
    // A scope suffix such as %lo still marks the address as IPv6, so its larger limit applies.
    QTest::newRow("scoped IPv6") << "-s 65527"
                                 << "fe80::1%lo" << false;
    // Without -s there is nothing to refuse, even for an IPv4 target.
    QTest::newRow("no -s: the settings file's value stands") << ""
                                                             << "127.0.0.1" << false;
    // An empty address means the family is still unknown, so 65508 is let through.
    QTest::newRow("not resolved") << "-s 65508"
                                  << "" << false;
  }
  void sizeRefusalByFamily() {
    QFETCH(QString, args);
    QFETCH(QString, address);
    QFETCH(bool, refused);
    const CommandLine cl = parseCommandLine(::args(QStringLiteral("--report ping h ") + args));
    QCOMPARE(cl.mode, Mode::Report);
    // A non-empty message from sizeRefusal means the size is refused for that address.
    QCOMPARE(!sonarello::cli::sizeRefusal(cl, address).isEmpty(), refused);
  }

  void toolkitOptionsLeftToTheToolkit_data() {
    // Each row mixes toolkit window options into the line; they must be skipped along with any
    // value they take, leaving the mode and host unchanged.
    QTest::addColumn<QString>("line");
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<QString>("host");
    QTest::newRow("platform and its value") << "-platform offscreen h" << Mode::Window << "h";
    QTest::newRow("two dashes and =") << "--platform=offscreen h" << Mode::Window << "h";
    // -style must not be read as -s with the value "tyle".
    QTest::newRow("style is not -s") << "-style fusion h" << Mode::Window << "h";
    QTest::newRow("a flag") << "-reverse h" << Mode::Window << "h";
    // Toolkit options are skipped in report mode too instead of being refused as unknown.
    QTest::newRow("in a report, ignored") << "-platform xcb --report ping h" << Mode::Report << "h";
    QTest::newRow("after --, a host") << "-- -style" << Mode::Window << "-style";
  }
  void toolkitOptionsLeftToTheToolkit() {
    QFETCH(QString, line);
    QFETCH(Mode, mode);
    QFETCH(QString, host);
    const CommandLine cl = parseCommandLine(args(line));
    QVERIFY2(cl.mode == mode, qPrintable(cl.error));
    QCOMPARE(cl.host.value_or(QString()), host);
  }

  // TCP: the host's own port or --tcp, and what has no meaning over TCP.
  void tcpPort_data() {
    // The port column holds the TCP port expected, 0 for an ICMP report, or -1 when the line must
    // be refused with exactly the error given.
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("port");  // -1: refused
    QTest::addColumn<QString>("error");
    QTest::newRow("ICMP") << "--report ping h" << 0 << "";
    QTest::newRow("host:port") << "--report ping h:443" << 443 << "";
    // A URL's explicit port is used as the TCP port, here 8443.
    QTest::newRow("URL with port") << "--report trace https://h:8443/x" << 8443 << "";
    QTest::newRow("--tcp") << "--report watch h --tcp 22" << 22 << "";
    QTest::newRow("--tcp=") << "--report ping h --tcp=80" << 80 << "";
    QTest::newRow("bracketed IPv6 and --tcp") << "--report ping [2001:db8::1] --tcp 80" << 80 << "";
    // The colons of a bare IPv6 address are not read as a port, so --tcp 80 alone sets it.
    QTest::newRow("bare IPv6 and --tcp") << "--report ping 2001:db8::1 --tcp 80" << 80 << "";
    // The same port given both ways is not a conflict.
    QTest::newRow("the same port twice") << "--report ping h:80 --tcp 80" << 80 << "";
    QTest::newRow("two ports") << "--report ping h:80 --tcp 443" << -1
                               << "The host names port 80 and --tcp port 443: give one.";
    QTest::newRow("--tcp 0") << "--report ping h --tcp 0" << -1
                             << "--tcp: \"0\" is not a port: use a number from 1 to 65535.";
    QTest::newRow("--tcp too large")
        << "--report ping h --tcp 65536" << -1
        << "--tcp: \"65536\" is not a port: use a number from 1 to 65535.";
    QTest::newRow("host port 0") << "--report ping h:0" << -1
                                 << "\"0\" is not a port: use a number from 1 to 65535.";
    QTest::newRow("malformed bracket")
        << "--report ping [::1" << -1
        << "\"[::1\" is not a host: brackets enclose an IPv6 address, optionally followed by "
           "\":\" and a port.";
    QTest::newRow("-s over TCP") << "--report ping h:80 -s 100" << -1
                                 << "-s has no meaning over TCP: a TCP probe carries no data.";
    QTest::newRow("-s with --tcp") << "--report watch h --tcp 80 -s 100" << -1
                                   << "-s has no meaning over TCP: a TCP probe carries no data.";
    QTest::newRow("--tcp without a report")
        << "--tcp 80 h" << -1 << "--tcp applies to a report (--report ping|trace|watch HOST).";
  }
  void tcpPort() {
    QFETCH(QString, line);
    QFETCH(int, port);
    QFETCH(QString, error);
    const CommandLine cl = parseCommandLine(args(line));
    if (port < 0) {
      QCOMPARE(cl.mode, Mode::Error);
      QCOMPARE(cl.error, error);
      return;
    }
    QVERIFY2(cl.mode == Mode::Report, qPrintable(cl.error));
    // A refused row has already returned, so this compares only accepted rows.
    QCOMPARE(int{cl.port}, port);
  }

  void helpNamesEveryOption() {
    // A substring check per option, with short and long forms written as the help joins them, such
    // as "-c, --count".
    const QString help = helpText();
    for (const char* option : {"--report", "-c, --count", "-i, --interval", "-W, --timeout",
                               "-s, --size", "-m, --max-hops", "-4", "-6", "-n, --numeric", "--tcp",
                               "--format", "--history", "--from", "--to", "--help", "--version"})
      QVERIFY2(help.contains(QLatin1String(option)), option);
  }

  // --help-all adds the toolkit's window options, each one the command line
  // leaves to the toolkit; --help does not.
  void helpAllNamesTheToolkitOptions() {
    // Only --help-all sets toolkitHelp.
    QVERIFY(parseCommandLine(args("--help-all")).toolkitHelp);
    QVERIFY(!parseCommandLine(args("--help")).toolkitHelp);
    const QString plain = helpText();
    const QString all = helpText(true);
    // The toolkit part is appended after the plain help, so what follows the plain text is
    // examined on its own.
    QVERIFY(all.startsWith(plain));
    const QStringList extra = all.mid(plain.size()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY(extra.size() > 1);
    QStringList names;
    // The first appended line is skipped. Each later line's first word must be an option name, and
    // a second word starting with "<" marks an option that takes a value.
    for (const QString& line : extra.mid(1)) {
      const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
      const QString name = words.constFirst();
      QVERIFY2(name.startsWith(QLatin1Char('-')), qPrintable(line));
      const bool takesValue = words.value(1).startsWith(QLatin1Char('<'));
      QStringList given{QStringLiteral("sonarello"), name};
      if (takesValue) given << QStringLiteral("value");
      // The name, and a value when it takes one, must both be stripped, leaving only the program
      // name.
      QCOMPARE(withoutToolkitOptions(given), QStringList{QStringLiteral("sonarello")});
      names << name;
    }
    // The list must include at least these toolkit options.
    for (const char* expected : {"-platform", "-style", "-display", "-reverse", "-qwindowtitle"})
      QVERIFY2(names.contains(QLatin1String(expected)), expected);
  }
};

QTEST_MAIN(TestCommandLine)
#include "tst_commandline.moc"
