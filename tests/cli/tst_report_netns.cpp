// The program's report mode as a black box, with the real engine, in
// network namespaces that the test builds and removes: a client, two
// routers and a target. The program runs inside the client namespace
// (private hosts and resolver files, no route out) through run_in_netns,
// with its own settings folder and no display. Needs root (CI runs as
// root).

#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>
#include <future>
#include <memory>
#include <vector>

#include "LabNameServer.h"
#include "NetnsFixture.h"
#include "ReportOutput.h"

namespace {

using Family = NetnsFixture::Family;

// Exit code and both outputs of one run inside the client namespace; exitCode stays -1 until run()
// fills it from the fixture's result.
struct Run {
  int exitCode = -1;
  QString out;
  QString err;
};

// A silent address: r2 drops what is sent to it without a word.
const char* const kSilent = "10.77.98.1";

}  // namespace

// lab_ and config_ are made once in initTestCase and shared by every slot. Slots that change the
// lab (socket kind, resolver, a router's echo handling) put it back through a scope guard.
class TestReportNetns : public QObject {
  Q_OBJECT

 private:
  // Stays empty when network namespaces are not available, in which case initTestCase skips the
  // whole case.
  std::unique_ptr<NetnsFixture> lab_;
  std::unique_ptr<QTemporaryDir> config_;

  // The IPv4 address the fixture gave a lab node; slots that need the IPv6 one ask the fixture
  // directly.
  QString addr(const char* node) const {
    return lab_->address(QString::fromLatin1(node), Family::V4);
  }

  // Builds the runner's command line in order: the caller's runner options, then the fixture's
  // probing options unless the row runs as nobody, then the shared config folder unless the caller
  // named one, then "--", the program and its arguments. The run happens in the client namespace
  // with a bound of 150000 passed to runInside.
  Run run(const QStringList& programArgs, const QStringList& runnerArgs = {},
          const QString& program = QStringLiteral(SONARELLO_PATH)) {
    QStringList args = runnerArgs;
    if (!runnerArgs.contains(QStringLiteral("--as-nobody"))) args << lab_->probingRunnerArgs();
    if (!runnerArgs.contains(QStringLiteral("--config")))
      args << QStringLiteral("--config") << config_->path();
    args << QStringLiteral("--") << program << programArgs;
    const auto r = lab_->runInside(QStringLiteral("client"), QStringLiteral(RUN_IN_NETNS_PATH),
                                   args, false, 150000);
    return {r.exitCode, r.out, r.err};
  }

  // Three requests 100 apart, each with a wait of 400, so a silent address ends the run quickly.
  static QStringList pingArgs(const QString& host, const QString& format) {
    return {QStringLiteral("--report"),
            QStringLiteral("ping"),
            host,
            QStringLiteral("-c"),
            QStringLiteral("3"),
            QStringLiteral("-i"),
            QStringLiteral("100"),
            QStringLiteral("-W"),
            QStringLiteral("400"),
            QStringLiteral("--format"),
            format};
  }

  // A trace with a per-probe wait of 500, in the given format.
  static QStringList traceArgs(const QString& host, const QString& format) {
    return {QStringLiteral("--report"), QStringLiteral("trace"),    host,  QStringLiteral("-W"),
            QStringLiteral("500"),      QStringLiteral("--format"), format};
  }

  // Checks one trace report against the expected nodes: r1, r2 and the target by name when the
  // target is traced, r1 alone for the silent address, whose hops beyond r1 print no line. Exit is
  // 0 when the target is reached and 1 when not. Its QVERIFYs return only from this method.
  void checkTrace(const QString& format, bool silent, const Run& r) {
    const QString host =
        silent ? QString::fromLatin1(kSilent) : QStringLiteral("target.sonarello.test");
    QVERIFY2(r.exitCode == (silent ? 1 : 0), qPrintable(format + r.out + r.err));
    // The routers answer by name; behind r2 a silent address leaves r1 alone.
    QStringList nodes = {QStringLiteral("r1.sonarello.test")};
    if (!silent)
      nodes << QStringLiteral("r2.sonarello.test") << QStringLiteral("target.sonarello.test");
    if (format == QLatin1String("text")) {
      // The text must match as a whole: header, blank line, column heading, one line per node,
      // then "Trace complete.". The address is bracketed after the name only when a name was
      // traced.
      QString expected = QStringLiteral("^Running Trace on ") + QRegularExpression::escape(host);
      if (!silent)
        expected += QStringLiteral(" \\[") + QRegularExpression::escape(addr("target")) +
                    QStringLiteral("\\]");
      expected += QStringLiteral("\\n\\nHop        Latency       - Node\\n");
      // Each hop line holds three latencies of up to four digits, each padded by up to three
      // spaces, so differences in timing do not break the match.
      for (int i = 0; i < nodes.size(); ++i)
        expected += QStringLiteral("%1   ( {0,3}\\d{1,4}ms ){3}- %2\\n")
                        .arg(i + 1)
                        .arg(QRegularExpression::escape(nodes[i]));
      expected += QStringLiteral("Trace complete\\.\\n$");
      QVERIFY2(QRegularExpression(expected).match(r.out).hasMatch(), qPrintable(r.out));
    } else if (format == QLatin1String("json")) {
      const QJsonObject doc = parseReportJson(r.out);
      const QJsonArray hops = doc[QStringLiteral("hops")].toArray();
      // Every expected node must have answered all three probes; a hop that did not shows up here
      // as a size or count difference.
      QCOMPARE(hops.size(), nodes.size());
      for (int i = 0; i < hops.size(); ++i) {
        const QJsonObject hop = hops[i].toObject();
        QCOMPARE(hop[QStringLiteral("hop")].toInt(), i + 1);
        QCOMPARE(hop[QStringLiteral("name")].toString(), nodes[i]);
        QCOMPARE(hop[QStringLiteral("probes")].toArray().size(), 3);
        QCOMPARE(hop[QStringLiteral("received")].toInt(), 3);
      }
      QCOMPARE(doc[QStringLiteral("summary")].toObject()[QStringLiteral("reached")].toBool(),
               !silent);
      QCOMPARE(doc[QStringLiteral("end")].toString(), QStringLiteral("complete"));
    } else {
      const QStringList rows = r.out.split(QLatin1Char('\n'));
      // A header, one row per node, and the empty piece after the final newline.
      QCOMPARE(rows.size(), nodes.size() + 2);
      QVERIFY(rows[0].startsWith(QStringLiteral("hop,name,address,error,probe1_sequence,")));
      for (int i = 0; i < nodes.size(); ++i)
        QVERIFY2(rows[i + 1].startsWith(QStringLiteral("%1,%2,").arg(i + 1).arg(nodes[i])),
                 qPrintable(rows[i + 1]));
    }
  }

 private Q_SLOTS:
  void initTestCase() {
    QString why;
    // Without network namespaces or root the whole case is skipped, leaving lab_ empty.
    if (!NetnsFixture::available(&why)) QSKIP(qPrintable(why));
    lab_ = std::make_unique<NetnsFixture>();
    QString error;
    // Two routers, r1 and r2, sit between the client and the target.
    QVERIFY2(lab_->build(2, &error), qPrintable(error));
    QVERIFY2(lab_->useLabSockets(&error), qPrintable(error));
    // The client's hosts file gives every node a name, plus a dual name carrying both of the
    // target's addresses for the -4 and -6 rows. Names absent from this list do not resolve.
    QVERIFY(lab_->setClientHosts({addr("r1") + QStringLiteral(" r1.sonarello.test"),
                                  addr("r2") + QStringLiteral(" r2.sonarello.test"),
                                  addr("target") + QStringLiteral(" target.sonarello.test"),
                                  addr("target") + QStringLiteral(" dual.sonarello.test"),
                                  lab_->address(QStringLiteral("target"), Family::V6) +
                                      QStringLiteral(" dual.sonarello.test")}));
    QVERIFY(lab_->exec(QStringLiteral("r2"),
                       {QStringLiteral("ip"), QStringLiteral("route"), QStringLiteral("add"),
                        QStringLiteral("blackhole"), QStringLiteral("10.77.98.0/24")}) == 0);
    // A shared settings folder opened to nobody, for the rows that run the program as nobody.
    config_ = std::make_unique<QTemporaryDir>();
    QVERIFY(NetnsFixture::openToNobody(config_->path()));
  }

  void cleanupTestCase() { lab_.reset(); }

  // Each format is run against both the reachable target and the silent address, six rows in all.
  void ping_data() {
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("silent");
    for (const char* format : {"text", "json", "csv"}) {
      QTest::addRow("%s, the target", format) << QString::fromLatin1(format) << false;
      QTest::addRow("%s, a silent address", format) << QString::fromLatin1(format) << true;
    }
  }
  void ping() {
    QFETCH(QString, format);
    QFETCH(bool, silent);
    const QString host =
        silent ? QString::fromLatin1(kSilent) : QStringLiteral("target.sonarello.test");
    const Run r = run(pingArgs(host, format));
    // Exit 1 when no request was answered and 0 when all were. stderr is empty either way: silence
    // is a result, not an error.
    QVERIFY2(r.exitCode == (silent ? 1 : 0), qPrintable(r.out + r.err));
    QVERIFY2(r.err.isEmpty(), qPrintable(r.err));

    if (format == QLatin1String("text")) {
      QString expected;
      if (silent) {
        // All three requests time out, and with nothing received the trip times print as 0.
        expected = QStringLiteral(
            "^Pinging 10\\.77\\.98\\.1\\n\\n( Timeout occured, Packet lost! \\n){3}\\n\\n"
            "Ping Results for 10\\.77\\.98\\.1\\nPackets Sent    : 3\\nPackets Received: 0\\n"
            "Percentage Lost : 100\\.00%\\n\\nTrip Times\\n"
            "  Minimum:0 ms \\\\ Average:0 ms \\\\ Maximum:0 ms\\n$");
      } else {
        // icmp_seq runs 1 to 3 with any latency and 0.00% lost. The target's address is bracketed
        // after its name in both the header and the summary.
        expected =
            QStringLiteral(
                "^Pinging target\\.sonarello\\.test \\[%1\\]\\n\\n"
                "( Packet received, icmp_seq= [123], time= \\d+ ms\\n){3}\\n\\n"
                "Ping Results for target\\.sonarello\\.test \\[%1\\]\\n"
                "Packets Sent    : 3\\nPackets Received: 3\\nPercentage Lost : 0\\.00%\\n\\n"
                "Trip Times\\n  Minimum:\\d+ ms \\\\ Average:\\d+ ms \\\\ Maximum:\\d+ ms\\n$")
                .arg(QRegularExpression::escape(addr("target")));
      }
      QVERIFY2(QRegularExpression(expected).match(r.out).hasMatch(), qPrintable(r.out));
    } else if (format == QLatin1String("json")) {
      const QJsonObject doc = parseReportJson(r.out);
      QCOMPARE(doc[QStringLiteral("target")].toObject()[QStringLiteral("address")].toString(),
               silent ? QString::fromLatin1(kSilent) : addr("target"));
      const QJsonArray requests = doc[QStringLiteral("requests")].toArray();
      QCOMPARE(requests.size(), 3);
      for (const QJsonValue& v : requests) {
        const QJsonObject q = v.toObject();
        // Every request is lost for the silent address and answered otherwise; a lost one gives
        // the reason "timeout".
        QCOMPARE(q[QStringLiteral("lost")].toBool(), silent);
        if (silent) {
          QCOMPARE(q[QStringLiteral("reason")].toString(), QStringLiteral("timeout"));
        } else {
          // Microseconds of a veth path: well under a second, more than 0.
          const int us = q[QStringLiteral("rtt_us")].toInt(-1);
          QVERIFY2(us > 0 && us < 1000000, qPrintable(QString::number(us)));
          QCOMPARE(q[QStringLiteral("from")].toString(), addr("target"));
        }
        // Each request carries a wall-clock time in ISO form with milliseconds, which must lie
        // within a minute of now.
        const QDateTime t =
            QDateTime::fromString(q[QStringLiteral("time")].toString(), Qt::ISODateWithMs);
        QVERIFY(qAbs(t.msecsTo(QDateTime::currentDateTimeUtc())) < 60000);
      }
      const QJsonObject summary = doc[QStringLiteral("summary")].toObject();
      QCOMPARE(summary[QStringLiteral("sent")].toInt(), 3);
      QCOMPARE(summary[QStringLiteral("received")].toInt(), silent ? 0 : 3);
      QCOMPARE(summary[QStringLiteral("loss_percent")].toDouble(), silent ? 100.0 : 0.0);
      // With no replies there is no average, so avg_us is null rather than 0.
      QCOMPARE(summary[QStringLiteral("avg_us")].isNull(), silent);
      QCOMPARE(doc[QStringLiteral("end")].toString(), QStringLiteral("complete"));
    } else {
      const QStringList rows = r.out.split(QLatin1Char('\n'));
      // Header, three rows, and the empty piece after the final newline.
      QCOMPARE(rows.size(), 5);
      QCOMPARE(rows[0], QStringLiteral("sequence,time,rtt_us,lost,reason,from,transport,port,"
                                       "port_state,different_address"));
      for (int i = 1; i <= 3; ++i) {
        const QStringList cells = rows[i].split(QLatin1Char(','));
        QCOMPARE(cells.size(), 10);
        // ICMP: no port, no port state; the target itself answered.
        QCOMPARE(cells.mid(6), (QStringList{QStringLiteral("icmp"), QString(), QString(),
                                            QStringLiteral("false")}));
        // Sequence numbers start at 1, and the lost column is "true" only for the silent address.
        QCOMPARE(cells[0], QString::number(i));
        QCOMPARE(cells[3], silent ? QStringLiteral("true") : QStringLiteral("false"));
      }
    }
  }

  // One row per format, all traced against the reachable target.
  void trace_data() {
    QTest::addColumn<QString>("format");
    for (const char* format : {"text", "json", "csv"})
      QTest::newRow(format) << QString::fromLatin1(format);
  }
  void trace() {
    QFETCH(QString, format);
    const Run r = run(traceArgs(QStringLiteral("target.sonarello.test"), format));
    checkTrace(format, false, r);
  }

  // Beyond r1 nothing answers, so every hop up to the last is tried: the
  // three formats run side by side to share that wait.
  void traceToASilentAddress() {
    const QStringList formats = {QStringLiteral("text"), QStringLiteral("json"),
                                 QStringLiteral("csv")};
    // The futures keep the order of formats, so each result is checked against its own format as
    // it is collected.
    std::vector<std::future<Run>> runs;
    for (const QString& f : formats)
      runs.push_back(std::async(std::launch::async, [this, f] {
        return run(traceArgs(QString::fromLatin1(kSilent), f));
      }));
    for (int i = 0; i < formats.size(); ++i) {
      checkTrace(formats[i], true, runs[i].get());
      // A failed check returns only from checkTrace, so the loop stops itself at the first
      // failure.
      if (QTest::currentTestFailed()) return;
    }
  }

  // The text report of a real run is what the window's pane shows for the
  // same trace (times aside: they differ from run to run).
  void traceTextIsTheWindowsPane() {
    // The report with no format option, compared below with the window's pane text.
    const Run report = run({QStringLiteral("--report"), QStringLiteral("trace"),
                            QStringLiteral("target.sonarello.test")});
    QCOMPARE(report.exitCode, 0);
    // A separate program runs in the same client namespace. It must print a line containing
    // "trace" and a tab, with the pane's text percent-encoded after "\tpane=".
    const auto window =
        lab_->runProbing(QStringLiteral("client"), QStringLiteral(TRACE_WINDOW_PROBE_PATH),
                         {QStringLiteral("host=target.sonarello.test")});
    QCOMPARE(window.exitCode, 0);
    const QString line =
        window.out.split(QLatin1Char('\n')).filter(QStringLiteral("trace\t")).value(0);
    // Everything after the first "\tpane=" is decoded as UTF-8. Without such a line, pane stays
    // empty and the next check fails.
    QString pane = QString::fromUtf8(
        QByteArray::fromPercentEncoding(line.section(QStringLiteral("\tpane="), 1).toLatin1()));
    QVERIFY(!pane.isEmpty());
    // CRLF line ends become LF, so the two texts can compare exactly once the times are taken out.
    pane.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QCOMPARE(withoutTimes(report.out), withoutTimes(pane));
  }

  // -4 and -6 choose the family a name is looked up in, and refuse an
  // address of the other; -n shows a trace's nodes by their addresses.
  void familyAndNumericNodes_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("expected");  // the target's address, or the error's start
    const QString v4 = addr("target");
    const QString v6 = lab_->address(QStringLiteral("target"), Family::V6);
    QTest::newRow("-4") << QStringList{"--report", "ping", "dual.sonarello.test", "-4"} << 0 << v4;
    QTest::newRow("-6") << QStringList{"--report", "ping", "dual.sonarello.test", "-6"} << 0 << v6;
    QTest::newRow("-6, trace") << QStringList{"--report", "trace", "dual.sonarello.test", "-6"} << 0
                               << v6;
    QTest::newRow("-6 and an IPv4 name")
        << QStringList{"--report", "ping", "target.sonarello.test", "-6"}
        << 2
        // The lab has no name server to say the name has no IPv6 address.
        << "target.sonarello.test";
    QTest::newRow("-6 and an IPv4 address")
        << QStringList{"--report", "ping", v4, "-6"} << 2
        << QStringLiteral("sonarello: %1 is not an IPv6 address.").arg(v4);
  }
  void familyAndNumericNodes() {
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, expected);
    // Only ping rows get -c 1. Every row asks for JSON and a wait of 1000, so the family checks
    // stay short.
    if (args.at(1) == QLatin1String("ping")) args << QStringLiteral("-c") << QStringLiteral("1");
    args << QStringLiteral("--format") << QStringLiteral("json") << QStringLiteral("-W")
         << QStringLiteral("1000");
    const Run r = run(args);
    QCOMPARE(r.exitCode, exitCode);
    // Error rows expect status 2 and the expected text on stderr; no JSON is read for them.
    if (exitCode != 0) {
      QVERIFY2(r.err.contains(expected), qPrintable(r.err));
      return;
    }
    const QJsonObject doc = QJsonDocument::fromJson(r.out.toUtf8()).object();
    // The address the program chose shows which family it looked the name up in.
    QCOMPARE(doc["target"].toObject()["address"].toString(), expected);
  }

  // An address of the other family than -4 or -6 asks for is refused
  // before a byte of the report is out, in every kind and format.
  void familyMismatchPrintsNothing_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("error");
    const QString v4 = addr("target");
    const QString v6 = lab_->address(QStringLiteral("target"), Family::V6);
    // The exact stderr, newline included: the whole error and nothing else.
    const QString notV6 = QStringLiteral("sonarello: %1 is not an IPv6 address.\n").arg(v4);
    const QString notV4 = QStringLiteral("sonarello: %1 is not an IPv4 address.\n").arg(v6);
    QTest::newRow("ping, text") << QStringList{"--report", "ping", v4, "-6", "-c", "1"} << notV6;
    QTest::newRow("ping, csv") << QStringList{"--report", "ping", v4, "-6", "--format", "csv"}
                               << notV6;
    QTest::newRow("trace, text") << QStringList{"--report", "trace", v6, "-4"} << notV4;
    // A bracketed IPv6 address with a port is still taken as IPv6 and refused under -4.
    QTest::newRow("trace, json, bracketed with a port")
        << QStringList{"--report", "trace", "[" + v6 + "]:80", "-4", "--format", "json"} << notV4;
    QTest::newRow("watch, text") << QStringList{"--report", "watch", v6, "-4", "-c", "1"} << notV4;
  }
  void familyMismatchPrintsNothing() {
    QFETCH(QStringList, args);
    QFETCH(QString, error);
    const Run r = run(args);
    QCOMPARE(r.exitCode, 2);
    // stdout must be exactly empty, since the refusal comes before any header.
    QCOMPARE(r.out, QString());
    QCOMPARE(r.err, error);
  }

  // A name that does not resolve: the text report's header names it without
  // empty brackets, as the window's pane does; JSON has no address.
  void failedLookupHeader_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("header");
    QTest::newRow("ping") << "ping"
                          << "Pinging nowhere.sonarello.test\n\n";
    QTest::newRow("trace") << "trace"
                           << "Running Trace on nowhere.sonarello.test\n\n";
  }
  void failedLookupHeader() {
    QFETCH(QString, kind);
    QFETCH(QString, header);
    const QStringList args{"--report", kind, "nowhere.sonarello.test"};
    // A failed lookup ends with status 2, yet the text report still prints its header.
    const Run text = run(args);
    QCOMPARE(text.exitCode, 2);
    QVERIFY2(text.out.startsWith(header), qPrintable(text.out));
    QVERIFY2(!text.out.contains(QLatin1String("[]")), qPrintable(text.out));
    // The JSON run's status is not checked, only its target object.
    const Run json = run(args + QStringList{"--format", "json"});
    const QJsonObject target =
        QJsonDocument::fromJson(json.out.toUtf8()).object()["target"].toObject();
    QCOMPARE(target["name"].toString(), QStringLiteral("nowhere.sonarello.test"));
    // The address is null, not an empty string.
    QVERIFY(target["address"].isNull());
  }

  void numericNodes() {
    // Runs a JSON trace, with -n when asked, and turns each hop into name=address.
    const auto hops = [&](bool numeric) {
      QStringList args{"--report", "trace", "target.sonarello.test", "--format", "json"};
      if (numeric) args << QStringLiteral("-n");
      const Run r = run(args);
      QStringList names;
      for (const QJsonValue& hop :
           QJsonDocument::fromJson(r.out.toUtf8()).object()["hops"].toArray())
        names << hop.toObject()["name"].toString() + u'=' + hop.toObject()["address"].toString();
      return names;
    };
    QCOMPARE(hops(false),
             (QStringList{"r1.sonarello.test=" + addr("r1"), "r2.sonarello.test=" + addr("r2"),
                          "target.sonarello.test=" + addr("target")}));
    // With -n each hop's name is its address.
    QCOMPARE(hops(true),
             (QStringList{addr("r1") + u'=' + addr("r1"), addr("r2") + u'=' + addr("r2"),
                          addr("target") + u'=' + addr("target")}));
  }

  // -m: a trace ends after that hop, as complete, short of a target
  // further out.
  void traceStopsAtItsLastHop() {
    const Run r = run({QStringLiteral("--report"), QStringLiteral("trace"),
                       QStringLiteral("target.sonarello.test"), QStringLiteral("-m"),
                       QStringLiteral("2"), QStringLiteral("--format"), QStringLiteral("json")});
    const QJsonObject doc = QJsonDocument::fromJson(r.out.toUtf8()).object();
    QCOMPARE(doc["end"].toString(), QStringLiteral("complete"));
    QStringList hops;
    for (const QJsonValue& hop : doc["hops"].toArray()) hops << hop.toObject()["name"].toString();
    QCOMPARE(hops, (QStringList{"r1.sonarello.test", "r2.sonarello.test"}));
    // toBool(true) makes a missing reached field fail the check rather than pass as false.
    QCOMPARE(doc["summary"].toObject()["reached"].toBool(true), false);
    // A trace that is complete but short of the target exits 1, the same as one that never reaches
    // it.
    QCOMPARE(r.exitCode, 1);
  }

  void exitStatusTwo_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("asNobody");
    QTest::addColumn<QString>("stderrPattern");
    // Unknown names in ping, trace and watch all fail the lookup with status 2 and a message
    // naming the host.
    QTest::newRow("unknown host") << QStringList{"--report", "ping", "nowhere.sonarello.test", "-c",
                                                 "1"}
                                  << false << "^sonarello: .*nowhere\\.sonarello\\.test";
    QTest::newRow("unknown host, trace")
        << QStringList{"--report", "trace", "nowhere.sonarello.test"} << false
        << "^sonarello: .*nowhere\\.sonarello\\.test";
    QTest::newRow("unknown host, watch")
        << QStringList{"--report", "watch", "nowhere.sonarello.test", "-c", "1"} << false
        << "^sonarello: .*nowhere\\.sonarello\\.test";
    // Rows marked true run as nobody. exitStatusTwo switches the lab to raw sockets for them, so
    // the program cannot send ICMP and must say how to allow it.
    QTest::newRow("no permission to send ICMP, watch")
        << QStringList{"--report", "watch", "target.sonarello.test", "-c", "1"} << true
        << "^sonarello: Cannot send ICMP echo requests: .*ping_group_range.*setcap cap_net_raw";
    QTest::newRow("no permission to send ICMP, with the window's hint")
        << QStringList{"--report", "ping", "target.sonarello.test", "-c", "1"} << true
        << "^sonarello: Cannot send ICMP echo requests: .*ping_group_range.*setcap cap_net_raw";
    QTest::newRow("a bad option") << QStringList{"--report", "ping", "target.sonarello.test",
                                                 "--format", "xml"}
                                  << false << "^sonarello: --format takes text, json or csv";
    // Checked once the name is looked up (the target is IPv4), before
    // anything of the report is printed.
    QTest::newRow("echo data too large for IPv4")
        << QStringList{"--report", "ping", "target.sonarello.test", "-s", "65520",
                       "--format", "json"}
        << false << "^sonarello: -s takes a whole number from 1 to 65507 for an IPv4 target";
    // 65508 is one past the IPv4 limit of 65507 that the message names.
    QTest::newRow("echo data too large for IPv4, trace")
        << QStringList{"--report", "trace", "target.sonarello.test", "-s", "65508"} << false
        << "^sonarello: -s takes a whole number from 1 to 65507 for an IPv4 target";
    // 100000 is past both limits, so the message gives the general range with the IPv4 one in
    // brackets.
    QTest::newRow("echo data too large for any target")
        << QStringList{"--report", "ping", "target.sonarello.test", "-s", "100000"} << false
        << "^sonarello: -s takes a whole number from 1 to 65527 \\(65507 for an IPv4 target\\)";
  }
  void exitStatusTwo() {
    QFETCH(QStringList, args);
    QFETCH(bool, asNobody);
    QFETCH(QString, stderrPattern);
    QStringList runner;
    if (asNobody) runner << QStringLiteral("--as-nobody");
    // Those rows need ICMP closed to nobody, whatever the row of the lab.
    const auto kind = lab_->sockets();
    if (asNobody) QVERIFY(lab_->useSockets(NetnsFixture::Sockets::Raw));
    auto restore = qScopeGuard([&] { lab_->useSockets(kind); });
    const Run r = run(args, runner);
    QCOMPARE(r.exitCode, 2);
    // Only the size rows promise an empty stdout; for the others, text printed before the failure
    // is allowed.
    if (QString(QTest::currentDataTag()).contains(QLatin1String("too large")))
      QCOMPARE(r.out, QString());
    // Any line: as nobody, a note that the settings cannot be read may come
    // first.
    QVERIFY2(QRegularExpression(stderrPattern, QRegularExpression::MultilineOption)
                 .match(r.err)
                 .hasMatch(),
             qPrintable(r.err));
  }

  void interruptedRunEndsWithItsSummary_data() {
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("signal");
    // Text and JSON on SIGINT, and text on SIGTERM; the summary must be printed in every case.
    QTest::newRow("text, SIGINT") << "text"
                                  << "INT";
    QTest::newRow("json, SIGINT") << "json"
                                  << "INT";
    QTest::newRow("text, SIGTERM") << "text"
                                   << "TERM";
  }
  void interruptedRunEndsWithItsSummary() {
    QFETCH(QString, format);
    QFETCH(QString, signal);
    // Until interrupted, one request every 100 ms; the signal after the
    // second answer.
    const QString when = format == QLatin1String("json") ? QStringLiteral("\"sequence\": 2")
                                                         : QStringLiteral("icmp_seq= 2");
    // -c 0 keeps the ping going until the runner sends the signal, once stdout shows the second
    // answer in the chosen format.
    const Run r =
        run({QStringLiteral("--report"), QStringLiteral("ping"),
             QStringLiteral("target.sonarello.test"), QStringLiteral("-c"), QStringLiteral("0"),
             QStringLiteral("-i"), QStringLiteral("100"), QStringLiteral("--format"), format},
            {QStringLiteral("--signal"), signal, QStringLiteral("--signal-when"), when});
    // An interrupted ping that got answers exits 0.
    QVERIFY2(r.exitCode == 0, qPrintable(QString::number(r.exitCode) + r.out + r.err));
    if (format == QLatin1String("text")) {
      // The summary must come last, after two blank lines, with whatever counts stood when the
      // signal came.
      static const QRegularExpression summary(QStringLiteral(
          "\\n\\n\\nPing Results for target\\.sonarello\\.test \\[[0-9.]+\\]\\n"
          "Packets Sent    : \\d+\\nPackets Received: \\d+\\nPercentage Lost : [0-9.]+%\\n\\n"
          "Trip Times\\n  Minimum:\\d+ ms \\\\ Average:\\d+ ms \\\\ Maximum:\\d+ ms\\n$"));
      QVERIFY2(summary.match(r.out).hasMatch(), qPrintable(r.out));
    } else {
      const QJsonObject doc = parseReportJson(r.out);
      QCOMPARE(doc[QStringLiteral("end")].toString(), QStringLiteral("stopped"));
      // The settings still record the count of 0 that was asked for.
      QCOMPARE(doc[QStringLiteral("settings")].toObject()[QStringLiteral("count")].toInt(), 0);
      QVERIFY(doc[QStringLiteral("summary")].toObject()[QStringLiteral("received")].toInt() >= 2);
    }
  }

  void interruptedTraceStopsAfterItsHop() {
    // The signal comes once r1's hop line has been printed, while later hops toward the silent
    // address are still being tried.
    const Run r =
        run({QStringLiteral("--report"), QStringLiteral("trace"), QString::fromLatin1(kSilent)},
            {QStringLiteral("--signal-when"), QStringLiteral("- r1.sonarello.test\n")});
    // Nothing past r1 is reached, so the status is 1, and "Trace stopped by User." comes right
    // after r1's line.
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.out.endsWith(QStringLiteral("- r1.sonarello.test\nTrace stopped by User.\n")),
             qPrintable(r.out));
  }

  // Ctrl+C while the target's name is looked up (its name server drops
  // every query) ends the lookup at once: a trace with no hop line, a ping
  // saying so; nothing was measured, so the status is 2.
  void interruptedLookupEndsAtOnce_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("expected");
    QTest::newRow("ping") << "ping"
                          << "Pinging slow.sonarello.test\n\nLooking up slow.sonarello.test was "
                             "stopped.\n\n\nPing Results for slow.sonarello.test\n"
                             "Packets Sent    : 0\nPackets Received: 0\n";
    QTest::newRow("trace") << "trace"
                           << "Running Trace on slow.sonarello.test\n\nHop        Latency       "
                              "- Node\nTrace stopped by User.\n";
  }
  void interruptedLookupEndsAtOnce() {
    QFETCH(QString, kind);
    QFETCH(QString, expected);
    // ready() fails the slot with the reason if the server did not start.
    LabNameServer silent(*lab_, QStringLiteral("client"), {}, -1);
    QString why;
    QVERIFY2(silent.ready(&why), qPrintable(why));
    // A resolver timeout of 30 s per query, far past the signal, so only the interruption can end
    // the lookup this soon.
    QVERIFY(lab_->setClientResolver(
        QStringLiteral("nameserver 127.0.0.1\noptions timeout:30 attempts:1\n")));
    // Puts back a one-second timeout for the slots that follow this one.
    auto restore = qScopeGuard([this] {
      lab_->setClientResolver(
          QStringLiteral("nameserver 127.0.0.1\noptions timeout:1 attempts:1\n"));
    });
    QElapsedTimer took;
    took.start();
    // The signal comes 1500 after the start, while the lookup is still waiting.
    const Run r = run({QStringLiteral("--report"), kind, QStringLiteral("slow.sonarello.test")},
                      {QStringLiteral("--signal-after"), QStringLiteral("1500")});
    QVERIFY2(r.exitCode == 2, qPrintable(QString::number(r.exitCode) + r.out + r.err));
    // Exact stdout. The ping prints its header, a stopped note and an empty summary; the trace
    // prints its header, the column heading and the stopped line with no hop.
    QCOMPARE(r.out, expected);
    // At least one query reached the silent server, so the lookup was under way when the signal
    // came.
    QVERIFY(silent.queries() > 0);
    // Not the lookup's own bound of 8 s.
    QVERIFY2(took.elapsed() < 6000, qPrintable(QString::number(took.elapsed())));
  }

  // Ctrl+C while a hop's latency probes wait for a router that ignores echo
  // requests: the probe out ends at once and the others send nothing; the
  // line keeps its form, and its probes are recorded as stopped, not sent.
  void interruptedTraceEndsItsProbesAtOnce_data() {
    QTest::addColumn<QString>("format");
    QTest::newRow("json") << "json";
    QTest::newRow("csv") << "csv";
  }
  void interruptedTraceEndsItsProbesAtOnce() {
    QFETCH(QString, format);
    // r1 is still found as hop 1 (its name is checked below), but its latency probes get no
    // answer.
    QVERIFY(lab_->ignoreEchoRequests(QStringLiteral("r1"), true));
    auto restore = qScopeGuard([this] { lab_->ignoreEchoRequests(QStringLiteral("r1"), false); });
    QElapsedTimer took;
    took.start();
    // A probe wait of 6000 with the signal after 2000, so only the interruption can end the run in
    // under 5000 ms.
    const Run r = run({QStringLiteral("--report"), QStringLiteral("trace"),
                       QStringLiteral("target.sonarello.test"), QStringLiteral("-W"),
                       QStringLiteral("6000"), QStringLiteral("--format"), format},
                      {QStringLiteral("--signal-after"), QStringLiteral("2000")});
    // Status 1: stopped before reaching the target.
    QVERIFY2(r.exitCode == 1, qPrintable(QString::number(r.exitCode) + r.out + r.err));
    // Not the probes' timeout of 6 s.
    QVERIFY2(took.elapsed() < 5000, qPrintable(QString::number(took.elapsed())));
    if (format == QLatin1String("json")) {
      const QJsonObject doc = parseReportJson(r.out);
      QCOMPARE(doc[QStringLiteral("end")].toString(), QStringLiteral("stopped"));
      const QJsonArray hops = doc[QStringLiteral("hops")].toArray();
      QCOMPARE(hops.size(), 1);
      const QJsonObject hop = hops[0].toObject();
      QCOMPARE(hop[QStringLiteral("name")].toString(), QStringLiteral("r1.sonarello.test"));
      const QJsonArray probes = hop[QStringLiteral("probes")].toArray();
      QCOMPARE(probes.size(), 3);
      for (const QJsonValue& p : probes)
        QCOMPARE(p.toObject()[QStringLiteral("reason")].toString(), QStringLiteral("stopped"));
      // sent stays 0 even though three probes are listed, all of them stopped.
      QCOMPARE(hop[QStringLiteral("sent")].toInt(-1), 0);
    } else {
      const QStringList rows = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
      // The header and r1's row only.
      QCOMPARE(rows.size(), 2);
      const QStringList header = rows[0].split(QLatin1Char(','));
      const QStringList cells = rows[1].split(QLatin1Char(','));
      // Columns are found by header name. A missing column gives index -1, and value() then
      // returns an empty string, which fails the check.
      for (int probe = 1; probe <= 3; ++probe)
        QCOMPARE(cells.value(header.indexOf(QStringLiteral("probe%1_reason").arg(probe))),
                 QStringLiteral("stopped"));
      QCOMPARE(cells.value(header.indexOf(QStringLiteral("sent"))), QStringLiteral("0"));
    }
  }

  // The settings file's values are the defaults; the file is read, never
  // written, and no other file appears beside it.
  void settingsFileIsReadNotWritten() {
    QTemporaryDir config;
    // The datagram row's program runs as nobody: it must be able to read
    // the file (and could write it, were it to).
    QVERIFY(NetnsFixture::openToNobody(config.path()));
    QDir().mkpath(config.filePath(QStringLiteral("Sonarello")));
    QVERIFY(NetnsFixture::openToNobody(config.filePath(QStringLiteral("Sonarello"))));
    const QString ini = config.filePath(QStringLiteral("Sonarello/Sonarello.ini"));
    // The file uses CRLF line ends. Its values 100, 150, 2 and 900 are what the JSON settings must
    // show below, and its bytes are compared again after the run.
    const QByteArray text =
        "[Setup]\r\nPacket Size=100\r\nInterval=150\r\nHops=2\r\nTimeout=900\r\nHop Loop=False\r\n"
        "\r\n[Host Setup]\r\nHost List0=somewhere\r\nHost List1=\" \"\r\nLast Host=somewhere\r\n";
    {
      QFile f(ini);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write(text);
    }
    // The datagram row runs the program as nobody, who must be able to read it.
    QVERIFY(NetnsFixture::openToNobody(config.path()));
    // The modification time before the run; an equal time afterwards shows the file was not
    // written, not even with the same bytes.
    const QDateTime before = QFileInfo(ini).lastModified();
    const Run r = run({QStringLiteral("--report"), QStringLiteral("ping"),
                       QStringLiteral("target.sonarello.test"), QStringLiteral("--format"),
                       QStringLiteral("json")},
                      {QStringLiteral("--config"), config.path()});
    QCOMPARE(r.exitCode, 0);
    const QJsonObject settings = parseReportJson(r.out)[QStringLiteral("settings")].toObject();
    // count 2 matches the file's Hops=2; interval, timeout and packet size match its other three
    // values.
    QCOMPARE(settings[QStringLiteral("count")].toInt(), 2);
    QCOMPARE(settings[QStringLiteral("interval_ms")].toInt(), 150);
    QCOMPARE(settings[QStringLiteral("timeout_ms")].toInt(), 900);
    QCOMPARE(settings[QStringLiteral("packet_size")].toInt(), 100);
    // Two requests were actually sent, not only recorded as the count.
    QCOMPARE(parseReportJson(r.out)[QStringLiteral("requests")].toArray().size(), 2);
    QFile f(ini);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), text);
    QCOMPARE(QFileInfo(ini).lastModified(), before);
    // Only the ini file is there: nothing was made beside it.
    QCOMPARE(QDir(config.filePath(QStringLiteral("Sonarello")))
                 .entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
             QStringList{QStringLiteral("Sonarello.ini")});

    // Without a settings file none is made.
    QTemporaryDir empty;
    QVERIFY(NetnsFixture::openToNobody(empty.path()));
    QCOMPARE(
        run({QStringLiteral("--report"), QStringLiteral("ping"),
             QStringLiteral("target.sonarello.test"), QStringLiteral("-c"), QStringLiteral("1")},
            {QStringLiteral("--config"), empty.path()})
            .exitCode,
        0);
    // The folder stays empty: no settings file or folder is made.
    QCOMPARE(QDir(empty.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{});

    // A file too large to keep: the settings found in it are used and the
    // report says so on stderr; the file stays as it is, set aside nowhere.
    QTemporaryDir large;
    QVERIFY(NetnsFixture::openToNobody(large.path()));
    QDir().mkpath(large.filePath(QStringLiteral("Sonarello")));
    QVERIFY(NetnsFixture::openToNobody(large.filePath(QStringLiteral("Sonarello"))));
    const QString largeIni = large.filePath(QStringLiteral("Sonarello/Sonarello.ini"));
    // 5 MiB of newlines come ahead of the same settings text, so the file is too large while the
    // settings still sit at its end.
    const QByteArray largeText = QByteArray(5 * 1024 * 1024, '\n') + text;
    {
      QFile f(largeIni);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write(largeText);
    }
    const Run l = run({QStringLiteral("--report"), QStringLiteral("ping"),
                       QStringLiteral("target.sonarello.test"), QStringLiteral("--format"),
                       QStringLiteral("json")},
                      {QStringLiteral("--config"), large.path()});
    QCOMPARE(l.exitCode, 0);
    // The message gives the file's full size in bytes: 5,242,880 plus the length of the settings
    // text.
    QVERIFY2(QRegularExpression(QStringLiteral("^sonarello: The settings file .*Sonarello\\.ini is "
                                               "too large \\(%1 bytes\\): the settings found in "
                                               "it are used\\.\n")
                                    .arg(largeText.size()))
                 .match(l.err)
                 .hasMatch(),
             qPrintable(l.err));
    // count is still 2, read from the settings after the newlines.
    QCOMPARE(parseReportJson(l.out)[QStringLiteral("settings")]
                 .toObject()[QStringLiteral("count")]
                 .toInt(),
             2);
    // The same size afterwards, so the file was neither cut down nor rewritten.
    QCOMPARE(QFileInfo(largeIni).size(), largeText.size());
    QCOMPARE(QDir(large.filePath(QStringLiteral("Sonarello")))
                 .entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
             QStringList{QStringLiteral("Sonarello.ini")});
  }
};

QTEST_MAIN(TestReportNetns)
#include "tst_report_netns.moc"
