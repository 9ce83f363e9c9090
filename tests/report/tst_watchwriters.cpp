// A route watch's report in each format, from fixed records: the whole
// output, so the layout (the "???" row, a further node's line, nulls,
// the verdict) is pinned byte for byte.

#include <QBuffer>
#include <QtTest>

#include "report/ReportWriter.h"

using namespace sonarello::report;

namespace {

// Pins a route watch report in text, JSON and CSV, byte for byte, by rendering one fixed run
// through each format's writer and comparing the whole output. write() feeds the writer in the
// order a live run does: started, then watchHop for each hop, then watchVerdict, then finished.
// The three hops are a hop with two answering nodes, a hop with no node and every probe lost, and
// a target that answers each probe with a refusal. The node and cycles parameters change only hop
// 1's first node name and the cycle counts, so the column and heading slots can vary them on
// otherwise identical output.
QString write(ReportFormat format, const QString& node = QStringLiteral("r1.lab"),
              qint32 cycles = 20) {
  RunInfo info;
  info.kind = ReportKind::Watch;
  info.host = QStringLiteral("target.lab");
  info.name = QStringLiteral("target.lab");
  info.address = QStringLiteral("10.77.3.2");
  // The planned cycle count; textCycles passes 0, which the heading prints as "cycles until
  // stopped" and the tally as "0 cycles counted".
  info.count = cycles;
  info.intervalMs = 1000;
  info.timeoutMs = 6000;
  info.packetSize = 64;
  info.maxHops = 30;
  // Milliseconds since the epoch; the expected text shows it as a UTC stamp, and JSON and CSV show
  // it as an ISO-8601 stamp with milliseconds.
  info.startUtcMs = 1765000000000;

  WatchHopRecord r1;
  r1.hop = 1;
  // Each node is address, name and its own received count; 19 and 1 stand apart from the three
  // probes in figures. The empty name makes the second node print by address on its own text line,
  // as null in JSON, and as an empty slot after the ';' in CSV.
  r1.nodes = {{QStringLiteral("10.77.0.2"), node, 19}, {QStringLiteral("10.77.9.2"), QString(), 1}};
  // Replies are given in microseconds and passed to addReply in nanoseconds. 400, 420 and 410 give
  // avg 410, best 400 and worst 420. They give stdev 8, which is sqrt(200/3) taken over all three
  // samples, and jitter 15, the mean of |420-400| and |410-420|; the text shows these in ms as
  // 0.41, 0.01 and 0.02.
  for (const qint64 us : {400, 420, 410}) {
    r1.figures.addSent();
    r1.figures.addReply(us * 1000);
  }
  // Last is set apart from the figures: 410'000 ns comes out as last_us 410 and as 0.41 in the
  // text.
  r1.lastNs = 410'000;
  WatchHopRecord silent;
  silent.hop = 2;
  for (int i = 0; i < 3; ++i) {
    silent.figures.addSent();
    silent.figures.addLoss();
  }
  // Comes out as own_loss true in JSON and true in CSV.
  silent.ownLoss = true;
  // The target refuses the probes: answers that are refusals, with the
  // latest reason.
  WatchHopRecord refusing;
  refusing.hop = 3;
  refusing.nodes = {{QStringLiteral("10.77.3.2"), QStringLiteral("target.lab"), 3}};
  for (int i = 0; i < 3; ++i) {
    refusing.figures.addSent();
    refusing.figures.addReply(500'000);
  }
  refusing.lastNs = 500'000;
  // The refusal count and latest reason are kept apart from the replies in figures; text adds a
  // "refused 3 times: ..." line under the hop.
  refusing.refusals = 3;
  refusing.refused = QStringLiteral("Communication administratively prohibited");
  // The two empty optionals become null in JSON and empty CSV fields, and 1 becomes
  // latency_rise_at_hop.
  WatchVerdictRecord verdict{std::nullopt, std::nullopt, 1,
                             QStringLiteral("No loss to the target.")};
  verdict.cycles = cycles;
  // 19'840 ms prints as "19.8 s" in the text tally and as is in CSV duration_ms.
  verdict.durationMs = 19'840;

  QBuffer out;
  out.open(QIODevice::WriteOnly);
  {
    const auto writer = makeReportWriter(format, out);
    writer->started(info);
    writer->watchHop(r1);
    writer->watchHop(silent);
    writer->watchHop(refusing);
    writer->watchVerdict(verdict);
    RunEnd end;
    // A reached end comes out as "end": "complete" with a null error in JSON.
    end.reached = true;
    writer->finished(end);
  }
  return QString::fromUtf8(out.data());
}

}  // namespace

class TestWatchWriters : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Each row pairs a format with its complete expected output for the default node and 20 cycles.
  void formats_data() {
    QTest::addColumn<ReportFormat>("format");
    QTest::addColumn<QString>("expected");
    QTest::newRow("text")
        << ReportFormat::Text
        << "Watching the route to target.lab [10.77.3.2]: 20 cycles, 30 hops max, every 1000 ms\n"
           "\n"
           "Hop  Node                            Loss %   Sent   Recv     Last      Avg     Best"
           "    Worst    StDev   Jitter\n"
           "  1  r1.lab                             0.0      3      3     0.41     0.41     0.40"
           "     0.42     0.01     0.02\n"
           "     10.77.9.2                                          1\n"
           "  2  ???                              100.0      3      0\n"
           "  3  target.lab                         0.0      3      3     0.50     0.50     0.50"
           "     0.50     0.00     0.00\n"
           "     refused 3 times: Communication administratively prohibited\n"
           "\n"
           "Verdict: No loss to the target.\n"
           "20 cycles counted in 19.8 s from 2025-12-06 05:46:40 UTC.\n";
    QTest::newRow("json")
        << ReportFormat::Json
        << "{\n"
           "  \"report\": \"watch\",\n"
           "  \"host\": \"target.lab\",\n"
           "  \"target\": {\"name\": \"target.lab\", \"address\": \"10.77.3.2\"},\n"
           "  \"settings\": {\"cycles\": 20, \"interval_ms\": 1000, \"timeout_ms\": 6000, "
           "\"packet_size\": 64, \"max_hops\": 30, \"transport\": \"icmp\", \"port\": null},\n"
           "  \"start\": \"2025-12-06T05:46:40.000Z\",\n"
           "  \"hops\": [\n"
           "    {\"hop\": 1, \"nodes\": [{\"address\": \"10.77.0.2\", \"name\": \"r1.lab\", "
           "\"received\": 19}, {\"address\": \"10.77.9.2\", \"name\": null, \"received\": 1}], "
           "\"sent\": 3, \"received\": 3, \"loss_percent\": 0.00, \"last_us\": 410, \"avg_us\": "
           "410, "
           "\"best_us\": 400, \"worst_us\": 420, \"stdev_us\": 8, \"jitter_us\": 15, "
           "\"own_loss\": false, \"refusals\": 0, \"refused\": null}\n"
           "  , {\"hop\": 2, \"nodes\": [], \"sent\": 3, \"received\": 0, \"loss_percent\": "
           "100.00, "
           "\"last_us\": null, \"avg_us\": null, \"best_us\": null, \"worst_us\": null, "
           "\"stdev_us\": null, \"jitter_us\": null, \"own_loss\": true, \"refusals\": 0, "
           "\"refused\": null}\n"
           "  , {\"hop\": 3, \"nodes\": [{\"address\": \"10.77.3.2\", \"name\": \"target.lab\", "
           "\"received\": 3}], \"sent\": 3, \"received\": 3, \"loss_percent\": 0.00, "
           "\"last_us\": 500, \"avg_us\": 500, \"best_us\": 500, \"worst_us\": 500, "
           "\"stdev_us\": 0, \"jitter_us\": 0, \"own_loss\": false, \"refusals\": 3, "
           "\"refused\": \"Communication administratively prohibited\"}\n"
           "  ],\n"
           "  \"end\": \"complete\",\n"
           "  \"error\": null,\n"
           "  \"verdict\": {\"path_loss_from_hop\": null, \"latency_rise_at_hop\": 1, "
           "\"text\": \"No loss to the target.\", \"path_loss_by_hop\": null}\n"
           "}\n";
    // CSV repeats the run-wide fields (transport, target, start, duration, cycles, verdict) on
    // every hop row. It joins several nodes with ';' and leaves a missing value empty.
    QTest::newRow("csv")
        << ReportFormat::Csv
        << "hop,addresses,names,node_received,sent,received,loss_percent,last_us,avg_us,best_us,"
           "worst_us,stdev_us,jitter_us,own_loss,transport,port,target_name,target_address,start,"
           "duration_ms,cycles,path_loss_from_hop,path_loss_by_hop,latency_rise_at_hop,verdict,"
           "refusals,refused\n"
           "1,10.77.0.2;10.77.9.2,r1.lab;,19;1,3,3,0.00,410,410,400,420,8,15,false,icmp,,"
           "target.lab,10.77.3.2,2025-12-06T05:46:40.000Z,19840,20,,,1,No loss to the target.,0,\n"
           "2,,,,3,0,100.00,,,,,,,true,icmp,,"
           "target.lab,10.77.3.2,2025-12-06T05:46:40.000Z,19840,20,,,1,No loss to the target.,0,\n"
           "3,10.77.3.2,target.lab,3,3,3,0.00,500,500,500,500,0,0,false,icmp,,"
           "target.lab,10.77.3.2,2025-12-06T05:46:40.000Z,19840,20,,,1,No loss to the target.,3,"
           "Communication administratively prohibited\n";
  }
  void formats() {
    QFETCH(ReportFormat, format);
    QFETCH(QString, expected);
    // The whole output is compared at once, so any change of spacing, key order or line breaks
    // fails the row.
    QCOMPARE(write(format), expected);
  }

  // A node text of any length leaves every figure in its column: each row's
  // loss figure ends where the header's "Loss %" does.
  void textColumns_data() {
    // The rows straddle 30 characters, and one row is much longer, to cover names that fill, meet
    // and pass the node column.
    QTest::addColumn<QString>("node");
    QTest::newRow("short") << "r1.lab";
    QTest::newRow("29 characters") << QString(29, QLatin1Char('n'));
    QTest::newRow("30 characters") << QString(30, QLatin1Char('n'));
    QTest::newRow("31 characters") << QString(31, QLatin1Char('n'));
    QTest::newRow("a long name") << "core-router-17.backbone.frankfurt.transit.example.net";
  }
  void textColumns() {
    QFETCH(QString, node);
    const QStringList lines = write(ReportFormat::Text, node).split(QLatin1Char('\n'));
    const QString header = lines.value(2);
    QVERIFY(header.startsWith(QLatin1String("Hop  Node ")));
    // Positions come from this output's own header, not from fixed offsets, so the check holds
    // however the node column is laid out; the +6 is the length of "Loss %".
    const qsizetype lossEnd = header.indexOf(QLatin1String("Loss %")) + 6;
    const qsizetype jitterEnd = header.size();
    const QString hop1 = lines.value(3);
    QVERIFY2(hop1.contains(node), qPrintable(hop1));
    // The seven characters ending under "Loss %" must hold hop 1's loss figure, right-aligned.
    QCOMPARE(hop1.mid(lossEnd - 7, 7), QStringLiteral("    0.0"));
    // The row must be exactly as long as the header, so the Jitter figure ends where the header
    // does, whatever the name's length.
    QCOMPARE(hop1.size(), jitterEnd);
    // On the second node's line, nothing but its own received count of 1 lies right of where the
    // loss column starts.
    QCOMPARE(lines.value(4).mid(lossEnd - 7).trimmed(), QStringLiteral("1"));
    QCOMPARE(lines.value(4).trimmed().section(QLatin1Char(' '), 0, 0), QStringLiteral("10.77.9.2"));
    QCOMPARE(lines.value(5).mid(lossEnd - 7, 7), QStringLiteral("  100.0"));
  }

  void textCycles_data() {
    QTest::addColumn<int>("cycles");
    QTest::addColumn<QString>("heading");
    // One cycle takes the singular "cycle".
    QTest::newRow("one") << 1 << "1 cycle, 30 hops max";
    QTest::newRow("two") << 2 << "2 cycles, 30 hops max";
    QTest::newRow("until stopped") << 0 << "cycles until stopped, 30 hops max";
  }
  void textCycles() {
    QFETCH(int, cycles);
    QFETCH(QString, heading);
    // Section 0 is the heading line, which ends with the cycle wording, the hop limit and the
    // interval.
    const QString first = write(ReportFormat::Text, QStringLiteral("r1.lab"), cycles)
                              .section(QLatin1Char('\n'), 0, 0);
    QVERIFY2(first.endsWith(QStringLiteral(": ") + heading + QStringLiteral(", every 1000 ms")),
             qPrintable(first));
    // The tally after the verdict: the cycles counted ("1 cycle counted").
    const QString tally = write(ReportFormat::Text, QStringLiteral("r1.lab"), cycles)
                              .section(QLatin1Char('\n'), -2, -2);
    // The output ends with '\n', so section -1 is empty and section -2 is the tally line; 1 is
    // singular, 0 is counted as "0 cycles", any other count is plural.
    QVERIFY2(tally.startsWith(cycles == 1   ? QStringLiteral("1 cycle counted in ")
                              : cycles == 0 ? QStringLiteral("0 cycles counted in ")
                                            : QStringLiteral("%1 cycles counted in ").arg(cycles)),
             qPrintable(tally));
  }
};

// Runs the tests under a QCoreApplication, which is enough since nothing here needs a GUI.
QTEST_GUILESS_MAIN(TestWatchWriters)
#include "tst_watchwriters.moc"
