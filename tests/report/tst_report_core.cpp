// The report path on its own: built from the libraries report mode uses
// and nothing of the window, it runs a real ping report and a real trace
// report on loopback, and the process never loads a widget library.

#include <QBuffer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtTest>
#include <chrono>
#include <memory>

#include "../support/LoopbackPort.h"
#include "echo/SystemEchoEngine.h"
#include "report/PingReport.h"
#include "report/ReportWriter.h"
#include "report/TraceReport.h"
#include "settings/PingSettings.h"

using namespace sonarello;

namespace {

// The shared libraries this process has mapped.
QStringList mappedQtLibraries() {
  // Reads the mapping list that Linux keeps for this process; where it cannot be opened, the empty
  // list makes noWidgetLibrary fail on its libQt6Core check instead of passing by default.
  QFile maps(QStringLiteral("/proc/self/maps"));
  if (!maps.open(QIODevice::ReadOnly)) return {};
  QStringList libraries;
  for (const QByteArray& line : maps.readAll().split('\n')) {
    // Each maps line ends in the mapped file's path, and one library shows up on several lines,
    // one per mapped segment, hence the duplicate check below.
    const int at = line.indexOf("libQt6");
    if (at < 0) continue;
    // Cutting at the first dot turns "libQt6Core.so.6.x" into "libQt6Core", so the names compare
    // regardless of the soname suffix.
    const QString name = QString::fromLatin1(line.mid(at)).section(QLatin1Char('.'), 0, 0);
    if (!libraries.contains(name)) libraries << name;
  }
  return libraries;
}

// Tells a missing ICMP privilege apart from a real failure by the error text, so the ICMP tests
// skip rather than fail; if that message's wording changes, the skips become failures.
bool cannotSendIcmp(const report::RunEnd& end) {
  return end.why == report::RunEnd::Why::Error &&
         end.error.contains(QStringLiteral("Cannot send ICMP"));
}

}  // namespace

class TestReportCore : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Requiring libQt6Core proves the scan found anything at all; only then does the absence of
  // Widgets and Gui mean something.
  void noWidgetLibrary() {
    const QStringList libraries = mappedQtLibraries();
    QVERIFY2(libraries.contains(QStringLiteral("libQt6Core")), qPrintable(libraries.join(' ')));
    QVERIFY2(!libraries.contains(QStringLiteral("libQt6Widgets")), qPrintable(libraries.join(' ')));
    QVERIFY2(!libraries.contains(QStringLiteral("libQt6Gui")), qPrintable(libraries.join(' ')));
  }

  // Three echoes 50 ms apart, each allowed 2000 ms, through the JSON writer; the checks cover the
  // run's end, the per-request records and the summary.
  void pingReportOnLoopback() {
    PingSettings settings;
    settings.PingCount = 3;
    settings.PingInterval = 50;
    settings.PingTimeout = 2000;
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    const auto writer = report::makeReportWriter(report::ReportFormat::Json, out);
    std::unique_ptr<EchoEngine> engine(createSystemEchoEngine(nullptr));
    const report::RunEnd end =
        report::PingReport(*engine, settings, *writer).run(QStringLiteral("127.0.0.1"));
    // The skip test comes before any assertion on why, since an unprivileged run ends in Error.
    if (cannotSendIcmp(end)) QSKIP("this user may not send ICMP echo requests");
    QCOMPARE(end.why, report::RunEnd::Why::Complete);
    QCOMPARE(end.received, 3);
    QJsonParseError error;
    // A parse over the whole buffer fails on a cut-off document, so this also checks that the
    // writer closed its JSON.
    const QJsonDocument doc = QJsonDocument::fromJson(out.data(), &error);
    QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
    QCOMPARE(doc[QStringLiteral("requests")].toArray().size(), 3);
    const QJsonObject summary = doc[QStringLiteral("summary")].toObject();
    QCOMPARE(summary[QStringLiteral("received")].toInt(), 3);
    QVERIFY(summary[QStringLiteral("stdev_us")].isDouble());
  }

  // A trace takes two engines, one for the hops and one for the latency probes; only the text's
  // first and last lines are pinned down.
  void traceReportOnLoopback() {
    PingSettings settings;
    settings.PingTimeout = 2000;
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    const auto writer = report::makeReportWriter(report::ReportFormat::Text, out);
    std::unique_ptr<EchoEngine> hops(createSystemEchoEngine(nullptr));
    std::unique_ptr<EchoEngine> latencies(createSystemEchoEngine(nullptr));
    const report::RunEnd end =
        report::TraceReport(*hops, *latencies, settings, *writer).run(QStringLiteral("127.0.0.1"));
    if (cannotSendIcmp(end)) QSKIP("this user may not send ICMP echo requests");
    QCOMPARE(end.why, report::RunEnd::Why::Complete);
    QVERIFY(end.reached);
    const QString text = QString::fromLocal8Bit(out.data());
    QVERIFY2(text.startsWith(QStringLiteral("Running Trace on 127.0.0.1\n")), qPrintable(text));
    QVERIFY2(text.endsWith(QStringLiteral("Trace complete.\n")), qPrintable(text));
  }

  // TCP probes need no privilege: an open port answers every request, a
  // closed one every request too (the host is up), each marked as such in
  // the pane and in the records.
  void tcpPingOnLoopback_data() {
    QTest::addColumn<bool>("listening");
    QTest::newRow("open port") << true;
    QTest::newRow("closed port") << false;
  }
  void tcpPingOnLoopback() {
    QFETCH(bool, listening);
    // The listening flag picks an open or a closed port; port 0 would mean no port was set up.
    const LoopbackPort target(listening);
    QVERIFY(target.port() != 0);
    PingSettings settings;
    settings.PingCount = 3;
    settings.PingInterval = 20;
    settings.PingTimeout = 2000;
    // The "host:port" form is what turns the run into TCP probes; the JSON settings then report
    // transport "tcp", that port and a null packet_size.
    const QString host = QStringLiteral("127.0.0.1:%1").arg(target.port());
    const QString state = listening ? QStringLiteral("open") : QStringLiteral("closed");

    QBuffer json;
    json.open(QIODevice::WriteOnly);
    std::unique_ptr<EchoEngine> engine(createSystemEchoEngine(nullptr));
    auto writer = report::makeReportWriter(report::ReportFormat::Json, json);
    report::RunEnd end = report::PingReport(*engine, settings, *writer).run(host);
    QCOMPARE(end.why, report::RunEnd::Why::Complete);
    QCOMPARE(end.received, 3);
    const QJsonDocument doc = QJsonDocument::fromJson(json.data());
    const QJsonObject runSettings = doc[QStringLiteral("settings")].toObject();
    QCOMPARE(runSettings[QStringLiteral("transport")].toString(), QStringLiteral("tcp"));
    QCOMPARE(runSettings[QStringLiteral("port")].toInt(), target.port());
    QVERIFY(runSettings[QStringLiteral("packet_size")].isNull());
    const QJsonArray requests = doc[QStringLiteral("requests")].toArray();
    QCOMPARE(requests.size(), 3);
    // A closed port still counts as received: each of the three records carries the expected
    // port_state, loopback as its source and a non-negative time.
    for (const QJsonValue& r : requests) {
      QCOMPARE(r[QStringLiteral("port_state")].toString(), state);
      QCOMPARE(r[QStringLiteral("from")].toString(), QStringLiteral("127.0.0.1"));
      QVERIFY(r[QStringLiteral("rtt_us")].toInt() >= 0);
    }

    // The same engine pings ICMP again once the host names no port.
    QBuffer text;
    text.open(QIODevice::WriteOnly);
    writer = report::makeReportWriter(report::ReportFormat::Text, text);
    // A second run through the same engine and the same host, now to the text writer; the pane
    // header it expects still names the TCP port.
    end = report::PingReport(*engine, settings, *writer).run(host);
    QCOMPARE(end.received, 3);
    const QString pane = QString::fromLocal8Bit(text.data());
    QVERIFY2(
        pane.startsWith(QStringLiteral("Pinging 127.0.0.1 on TCP port %1\n\n").arg(target.port())),
        qPrintable(pane));
    const QString line = listening ? QStringLiteral(" Port open, tcp_seq=")
                                   : QStringLiteral(" Port closed, tcp_seq=");
    // Sequence numbers start at 1, so the pane must show 1, 2 and 3 after the port state.
    for (int seq = 1; seq <= 3; ++seq)
      QVERIFY2(pane.contains(line + QStringLiteral(" %1, time=").arg(seq)), qPrintable(pane));
    QVERIFY2(pane.contains(QStringLiteral("Ping Results for 127.0.0.1 on TCP port %1\n"
                                          "Packets Sent    : 3\nPackets Received: 3\n")
                               .arg(target.port())),
             qPrintable(pane));
  }

  // A trace over TCP on loopback: one hop, the target, its three latency
  // probes answered.
  void tcpTraceOnLoopback() {
    const LoopbackPort target(true);
    PingSettings settings;
    settings.PingTimeout = 2000;
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    const auto writer = report::makeReportWriter(report::ReportFormat::Csv, out);
    std::unique_ptr<EchoEngine> hops(createSystemEchoEngine(nullptr));
    std::unique_ptr<EchoEngine> latencies(createSystemEchoEngine(nullptr));
    report::TraceReport trace(*hops, *latencies, settings, *writer);
    // Here the port comes through setPort rather than the "host:port" form, with a plain address
    // as the target.
    trace.setPort(target.port());
    const report::RunEnd end = trace.run(QStringLiteral("127.0.0.1"));
    QCOMPARE(end.why, report::RunEnd::Why::Complete);
    QVERIFY(end.reached);
    const QList<QByteArray> rows = out.data().split('\n');
    // The CSV ends in a newline, so splitting gives the header, one hop row and an empty tail:
    // exactly one hop, the target.
    QCOMPARE(rows.size(), 3);  // the header, hop 1, the empty rest
    // hop, the node's name (looked up), its address, no error, probe 1 ...
    QVERIFY2(rows[1].startsWith("1,") && rows[1].contains(",127.0.0.1,,1,"), rows[1].constData());
    // The row ends with the transport, the port and the state of each of the three latency probes.
    QVERIFY2(rows[1].endsWith(QStringLiteral(",tcp,%1,open,open,open").arg(target.port()).toUtf8()),
             rows[1].constData());
  }

  // A small server as people run them (a queue of 5, a while spent on
  // each connection): a trace's probes must never fill its queue, so
  // every latency field of the target's line is a time.
  void tcpTraceOfASmallServer() {
    // Built with a backlog of 5, and serve holds each accepted connection for 20 ms, so probes
    // that pile up faster than it accepts would hit a full queue.
    LoopbackPort target(true, 5);
    QVERIFY(target.port() != 0);
    target.serve(std::chrono::milliseconds(20));
    PingSettings settings;
    settings.PingTimeout = 2000;
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    const auto writer = report::makeReportWriter(report::ReportFormat::Text, out);
    std::unique_ptr<EchoEngine> hops(createSystemEchoEngine(nullptr));
    std::unique_ptr<EchoEngine> latencies(createSystemEchoEngine(nullptr));
    report::TraceReport trace(*hops, *latencies, settings, *writer);
    const report::RunEnd end = trace.run(QStringLiteral("127.0.0.1:%1").arg(target.port()));
    QCOMPARE(end.why, report::RunEnd::Why::Complete);
    const QString text = QString::fromLocal8Bit(out.data());
    // Matches the target's line: "1", then three fields of up to three padding spaces, one to four
    // digits and "ms ", then "- "; a timed-out field breaks the match.
    QVERIFY2(QRegularExpression(QStringLiteral("\\n1   ( {0,3}\\d{1,4}ms ){3}- "))
                 .match(text)
                 .hasMatch(),
             qPrintable(text));
    // Rules out any field of asterisks anywhere in the text, not just on the target's line.
    QVERIFY2(!text.contains(QStringLiteral("******")), qPrintable(text));
  }
};

// The GUI-less main starts a core application only, so the test binary itself loads nothing that
// noWidgetLibrary forbids.
QTEST_GUILESS_MAIN(TestReportCore)
#include "tst_report_core.moc"
