// Report runs on scripted engines: the records and figures they hand on,
// and the JSON and CSV that the writers make of them.

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>
#include <memory>

#include "CaptureWriter.h"
#include "ScriptedEchoEngine.h"
#include "report/CsvReportWriter.h"
#include "report/PingReport.h"
#include "report/ReportWriter.h"
#include "report/TraceReport.h"
#include "settings/PingSettings.h"

using namespace sonarello;
using namespace sonarello::report;
using Answer = ScriptedEchoEngine::EchoAnswer;

Q_DECLARE_METATYPE(sonarello::report::RunEnd::Why)

namespace {

// Both scripts resolve kName to kAddress, and the checks compare against the same constants.
const QString kName = QStringLiteral("www.example.com");
const QString kAddress = QStringLiteral("192.0.2.7");

// A counted run of three: 230.6 us, a loss reported by a router, 1.4004 ms.
void scriptThree(ScriptedEchoEngine& e) {
  e.setResolution(kName, kAddress);
  // The timeout carries a reason, so request 2 becomes a lost record with that reason rather than
  // a bare timeout.
  e.queueRun({ScriptedEchoEngine::sent(), ScriptedEchoEngine::replyNs(230'600),
              ScriptedEchoEngine::sent(),
              ScriptedEchoEngine::timeout(QStringLiteral("Destination host unreachable")),
              ScriptedEchoEngine::sent(), ScriptedEchoEngine::replyNs(1'400'400)});
}

// Interval, timeout and size are set to chosen values, so pingJson can see each of them come back
// in the settings object.
PingSettings counted(qint32 count) {
  PingSettings s;
  s.PingCount = count;
  s.PingInterval = 250;
  s.PingTimeout = 900;
  s.PingSize = 56;
  return s;
}

// Hop 1 named, hop 2 by address only; the target at hop 3.
void scriptTrace(ScriptedEchoEngine& ping2, ScriptedEchoEngine& ping3) {
  ping2.setResolution(kName, kAddress);
  ping2.queueEcho(ScriptedEchoEngine::hop(QStringLiteral("r1.lab"), QStringLiteral("10.0.0.1")));
  ping2.queueEcho(ScriptedEchoEngine::hop(QStringLiteral("10.0.1.1"), QStringLiteral("10.0.1.1")));
  ping2.queueEcho(ScriptedEchoEngine::target(kName, kAddress));
  // Latency replies carry both the exact ns and the ms rounded to nearest; for example, 900'000 ns
  // gives 1 ms.
  const auto reply = [](qint64 ns) {
    Answer a;
    a.status = EchoEngine::kStatusSuccess;
    a.event = Answer::Reply;
    a.ms = static_cast<qint32>((ns + 500'000) / 1'000'000);
    a.rttNs = ns;
    return a;
  };
  // Three probes per hop. Hop 1 gets 100, 200 and 300 us, and hop 2 gets 400, 500 and 600 us. The
  // target gets 900 us, a loss, then 3000 us.
  for (qint64 ns : {100'000, 200'000, 300'000, 400'000, 500'000, 600'000, 900'000})
    ping3.queueEcho(reply(ns));
  ping3.queueEcho(Answer{});  // the target's second probe is lost
  ping3.queueEcho(reply(3'000'000));
}

QJsonObject parse(const QByteArray& bytes) {
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
  // An unparsable document only warns; the empty object returned for it then fails the key checks.
  if (error.error != QJsonParseError::NoError) qWarning() << error.errorString() << bytes;
  return doc.object();
}

QStringList keys(const QJsonObject& o) {
  QStringList k = o.keys();
  k.sort();
  return k;
}

QStringList sorted(QStringList list) {
  list.sort();
  return list;
}

// Every request or probe record has exactly these keys; a value that does not apply is null rather
// than left out.
const QStringList kRecordKeys = {"sequence", "time", "rtt_us",     "lost",
                                 "reason",   "from", "port_state", "different_address"};
const QStringList kFigureKeys = {"sent",   "received", "loss_percent", "min_us",
                                 "avg_us", "max_us",   "jitter_us",    "stdev_us"};

// Runs a whole ping report into the writer of a format.
QByteArray pingReport(ReportFormat format, const PingSettings& settings,
                      void (*script)(ScriptedEchoEngine&), const QString& host = kName) {
  // Output goes to an in-memory buffer, and all of it is returned once the run has ended.
  ScriptedEchoEngine engine;
  script(engine);
  QBuffer out;
  out.open(QIODevice::WriteOnly);
  const auto writer = makeReportWriter(format, out);
  PingReport(engine, settings, *writer).run(host);
  return out.data();
}

QByteArray traceReport(ReportFormat format) {
  ScriptedEchoEngine ping2, ping3;
  scriptTrace(ping2, ping3);
  QBuffer out;
  out.open(QIODevice::WriteOnly);
  const auto writer = makeReportWriter(format, out);
  // Default settings; traceRecords shows they give a 6000 ms timeout and 64-byte packets in the
  // run's info.
  PingSettings settings;
  TraceReport(ping2, ping3, settings, *writer).run(kName);
  return out.data();
}

}  // namespace

class TestReportRuns : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Records keep nanoseconds: 230'600 ns is 231 us and 1'400'400 ns is 1400 us, while the pane
  // shows them as 0 and 1 ms.
  void pingRecordsCarryMicroseconds() {
    ScriptedEchoEngine engine;
    scriptThree(engine);
    CaptureWriter w;
    const RunEnd end = PingReport(engine, counted(3), w).run(kName);
    QCOMPARE(end.why, RunEnd::Why::Complete);
    QVERIFY(end.reached);
    QVERIFY(!end.fatal);
    QCOMPARE(w.requests.size(), 3);
    QCOMPARE(sonarello::stats::RoundTripStatistics::toUs(w.requests[0].rttNs), 231);
    QVERIFY(w.requests[1].lost());
    QCOMPARE(w.requests[1].reason, QStringLiteral("Destination host unreachable"));
    QCOMPARE(sonarello::stats::RoundTripStatistics::toUs(w.requests[2].rttNs), 1400);
    QCOMPARE(end.stats.received(), 2);
    // The report hands the engine the count as its request limit.
    QCOMPARE(engine.RequestLimit(), 3);
    // The pane keeps whole milliseconds.
    QVERIFY(w.pane.contains(QStringLiteral("icmp_seq= 1, time= 0 ms")));
    QVERIFY(w.pane.contains(QStringLiteral("icmp_seq= 3, time= 1 ms")));
  }

  void pingJson() {
    const QJsonObject doc = parse(pingReport(ReportFormat::Json, counted(3), scriptThree));
    QCOMPARE(keys(doc), sorted({"report", "host", "target", "settings", "start", "requests", "end",
                                "error", "summary"}));
    QCOMPARE(doc["report"].toString(), QStringLiteral("ping"));
    QCOMPARE(doc["target"].toObject()["address"].toString(), kAddress);
    const QJsonObject settings = doc["settings"].toObject();
    QCOMPARE(settings["count"].toInt(), 3);
    QCOMPARE(settings["interval_ms"].toInt(), 250);
    QCOMPARE(settings["timeout_ms"].toInt(), 900);
    QCOMPARE(settings["packet_size"].toInt(), 56);
    QCOMPARE(settings["transport"].toString(), QStringLiteral("icmp"));
    // An ICMP run has no port, so port is null rather than absent.
    QVERIFY(settings["port"].isNull());
    // start is an ISO time with milliseconds in UTC, hence the Z.
    QVERIFY(QDateTime::fromString(doc["start"].toString(), Qt::ISODateWithMs).isValid());
    QVERIFY(doc["start"].toString().endsWith(QLatin1Char('Z')));

    const QJsonArray requests = doc["requests"].toArray();
    QCOMPARE(requests.size(), 3);
    for (const QJsonValue& r : requests) QCOMPARE(keys(r.toObject()), sorted(kRecordKeys));
    QCOMPARE(requests[0].toObject()["rtt_us"].toInt(), 231);
    QCOMPARE(requests[0].toObject()["lost"].toBool(), false);
    QVERIFY(requests[0].toObject()["port_state"].isNull());
    QVERIFY(requests[0].toObject()["reason"].isNull());
    // toBool(true) makes a missing key fail, since only a present false gives false.
    QCOMPARE(requests[0].toObject()["different_address"].toBool(true), false);
    QVERIFY(requests[1].toObject()["rtt_us"].isNull());
    QCOMPARE(requests[1].toObject()["reason"].toString(),
             QStringLiteral("Destination host unreachable"));
    QCOMPARE(requests[2].toObject()["sequence"].toInt(), 3);

    QCOMPARE(doc["end"].toString(), QStringLiteral("complete"));
    QVERIFY(doc["error"].isNull());
    const QJsonObject summary = doc["summary"].toObject();
    QCOMPARE(keys(summary), sorted(kFigureKeys));
    QCOMPARE(summary["sent"].toInt(), 3);
    QCOMPARE(summary["received"].toInt(), 2);
    // One of three lost is 33.333…, kept to two decimals.
    QCOMPARE(summary["loss_percent"].toDouble(), 33.33);
    QCOMPARE(summary["min_us"].toInt(), 231);
    QCOMPARE(summary["avg_us"].toInt(), 816);  // (230.6 + 1400.4) / 2 = 815.5
    QCOMPARE(summary["max_us"].toInt(), 1400);
    // There is one consecutive difference: 1'400'400 - 230'600 = 1'169'800 ns, which is 1170 us.
    QCOMPARE(summary["jitter_us"].toInt(), 1170);
    QCOMPARE(summary["stdev_us"].toInt(), 585);  // |1400.4 - 230.6| / 2 = 584.9
  }

  void pingCsv() {
    const QList<QByteArray> rows =
        pingReport(ReportFormat::Csv, counted(3), scriptThree).split('\n');
    QCOMPARE(rows.size(), 5);  // header, three rows, the empty rest after the last line end
    // What came later is appended: the first columns keep their places.
    QCOMPARE(rows[0], QByteArray("sequence,time,rtt_us,lost,reason,from,transport,port,port_state,"
                                 "different_address"));
    // A received row has the sequence, the UTC time with ms, 231 us, not lost, an empty reason,
    // the target as from, and icmp. Port and port state are left empty.
    QVERIFY(
        QRegularExpression(QStringLiteral("^1,\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z,"
                                          "231,false,,192\\.0\\.2\\.7,icmp,,,false$"))
            .match(QString::fromUtf8(rows[1]))
            .hasMatch());
    // The lost row has no rtt and no from, but keeps the router's reason.
    QVERIFY(rows[2].endsWith(",,true,Destination host unreachable,,icmp,,,false"));
    QVERIFY(rows[3].contains(",1400,false,,"));
    QVERIFY(rows[4].isEmpty());
  }

  // A reply with our data from another address than the target's counts
  // as a reply, as ping counts it, and is marked in JSON and CSV; the
  // pane's line stays as written.
  void aReplyFromAnotherAddressIsMarked() {
    const auto script = [](ScriptedEchoEngine& e) {
      e.setResolution(kName, kAddress);
      e.queueRun({ScriptedEchoEngine::sent(), ScriptedEchoEngine::replyNs(300'000),
                  ScriptedEchoEngine::sent(),
                  ScriptedEchoEngine::replyFrom(400'000, QStringLiteral("198.51.100.9"))});
    };
    const QJsonArray requests =
        parse(pingReport(ReportFormat::Json, counted(2), script))["requests"].toArray();
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests[0].toObject()["different_address"].toBool(true), false);
    // Here the default is false, so only a present true passes.
    QCOMPARE(requests[1].toObject()["different_address"].toBool(false), true);
    QCOMPARE(requests[1].toObject()["from"].toString(), QStringLiteral("198.51.100.9"));
    QCOMPARE(requests[1].toObject()["lost"].toBool(true), false);
    const QList<QByteArray> rows = pingReport(ReportFormat::Csv, counted(2), script).split('\n');
    // The CSV marks the same two rows: the last column is false for the target's reply and true
    // for the reply from the other address.
    QVERIFY(rows[1].endsWith(",192.0.2.7,icmp,,,false"));
    QVERIFY(rows[2].endsWith(",198.51.100.9,icmp,,,true"));
  }

  void unknownHostJsonIsStillADocument() {
    // No resolution is set, so the run ends on the queued error before any request.
    const auto script = [](ScriptedEchoEngine& e) {
      e.queueRun(ScriptedEchoEngine::error(QStringLiteral("Cannot resolve nowhere.invalid.")));
    };
    const QJsonObject doc = parse(
        pingReport(ReportFormat::Json, counted(4), script, QStringLiteral("nowhere.invalid")));
    QVERIFY(doc["target"].toObject()["address"].isNull());
    QCOMPARE(doc["requests"].toArray().size(), 0);
    QCOMPARE(doc["end"].toString(), QStringLiteral("error"));
    QCOMPARE(doc["error"].toString(), QStringLiteral("Cannot resolve nowhere.invalid."));
    QCOMPARE(doc["summary"].toObject()["sent"].toInt(), 0);
    // With nothing sent there is no loss figure, so it is null.
    QVERIFY(doc["summary"].toObject()["loss_percent"].isNull());
  }

  void howARunEnds_data() {
    // The events are space separated and all played in one go by the code in howARunEnds.
    QTest::addColumn<QString>("events");  // s sent, r reply, t timeout, e error, E fatal error
    QTest::addColumn<int>("count");
    QTest::addColumn<RunEnd::Why>("why");
    QTest::addColumn<bool>("fatal");
    QTest::addColumn<bool>("reached");
    QTest::newRow("count reached, an answer")
        << "s r" << 1 << RunEnd::Why::Complete << false << true;
    // The count is reached but nothing answered, so the run is complete yet not reached.
    QTest::newRow("count reached, no answer")
        << "s t" << 1 << RunEnd::Why::Complete << false << false;
    QTest::newRow("an error about one request")
        << "s r s e" << 5 << RunEnd::Why::Error << false << true;
    // Flag -1 on the only event makes the end fatal; flag 0 after a reply ends with an error but
    // keeps reached.
    QTest::newRow("the engine cannot run") << "E" << 5 << RunEnd::Why::Error << true << false;
  }
  void howARunEnds() {
    QFETCH(QString, events);
    QFETCH(int, count);
    QFETCH(RunEnd::Why, why);
    QFETCH(bool, fatal);
    QFETCH(bool, reached);
    ScriptedEchoEngine e;
    e.setAutoPlay(false);
    e.setResolveUnknownToSelf(true);
    // The zero timer can fire only once run() lets the event loop turn, so all the events arrive
    // after the run has started, in one turn.
    QTimer::singleShot(0, &e, [&e, events] {
      for (const QString& event : events.split(QLatin1Char(' '))) {
        if (event == QLatin1String("s")) e.emitSent();
        if (event == QLatin1String("r")) e.emitReply(3);
        if (event == QLatin1String("t")) e.emitTimeout();
        if (event == QLatin1String("e")) e.emitError(QStringLiteral("unreachable"), 0, 0);
        if (event == QLatin1String("E")) e.emitError(QStringLiteral("no socket"), 0, -1);
      }
    });
    CaptureWriter w;
    PingReport run(e, counted(count), w);
    const RunEnd end = run.run(QStringLiteral("192.0.2.9"));
    QCOMPARE(end.why, why);
    QCOMPARE(end.fatal, fatal);
    QCOMPARE(end.reached, reached);
    // finished is called once, whatever the ending.
    QCOMPARE(w.finishedCalls, 1);
  }

  // A stop asked for while the name is looked up (inside the Host write)
  // ends the run as soon as it is started, before any request leaves.
  void stopWhileStarting() {
    ScriptedEchoEngine e;
    e.setResolution(kName, kAddress);
    e.queueRun({ScriptedEchoEngine::sent(), ScriptedEchoEngine::reply(3)});
    CaptureWriter w;
    PingSettings s;
    s.PingContinuous = true;
    PingReport run(e, s, w);
    // The hook sees each member write; the stop is asked for when Host is written, during the
    // lookup and before any request.
    e.onCall = [&run](const QString& call) {
      if (call.startsWith(QLatin1String("Host="))) run.requestStop();
    };
    const RunEnd end = run.run(kName);
    QCOMPARE(end.why, RunEnd::Why::Stopped);
    QCOMPARE(end.sent, 0);
    // The run was still started and then abandoned: Enabled=1 is written, and Abandon=1 is the
    // last write.
    QVERIFY(e.calls.contains(QStringLiteral("Enabled=1")));
    QCOMPARE(e.calls.last(), QStringLiteral("Abandon=1"));
    // As in the pane: the summary follows the header, although nothing
    // was sent.
    QVERIFY(w.pane.startsWith(QStringLiteral(
        "Pinging www.example.com [192.0.2.7]\r\n\r\n\r\n\r\nPing Results for www.example.com")));
  }

  // A stop that comes while the name is looked up cuts the lookup: the
  // run ends at once as stopped, with nothing measured.
  void stopDuringTheLookup_data() {
    QTest::addColumn<bool>("trace");
    QTest::addColumn<QString>("pane");
    QTest::newRow("ping") << false
                          << "Pinging slow.example\r\n\r\nLooking up slow.example was stopped.\r\n"
                             "\r\n\r\nPing Results for slow.example\r\nPackets Sent    : 0\r\n"
                             "Packets Received: 0\r\n";
    QTest::newRow("trace") << true
                           << "Running Trace on slow.example\r\n\r\nHop        Latency       - "
                              "Node\r\nTrace stopped by User.\r\n";
  }
  void stopDuringTheLookup() {
    QFETCH(bool, trace);
    QFETCH(QString, pane);
    ScriptedEchoEngine ping1, ping2, ping3;
    CaptureWriter w;
    PingSettings s;
    PingReport pingRun(ping1, s, w);
    TraceReport traceRun(ping2, ping3, s, w);
    // Only the engine that looks up the host for the chosen kind gets the slow lookup, and its
    // callback stops that kind's runner.
    const QString host = QStringLiteral("slow.example");
    (trace ? ping2 : ping1).setSlowLookup(host, [&] {
      if (trace)
        traceRun.requestStop();
      else
        pingRun.requestStop();
    });
    // Both runners share one writer, but only one of them runs, so the pane holds only its text.
    const RunEnd end = trace ? traceRun.run(host) : pingRun.run(host);
    QCOMPARE(end.why, RunEnd::Why::Stopped);
    QVERIFY(end.lookupStopped);
    QCOMPARE(end.sent, 0);
    QCOMPARE(w.pane, pane);
    QVERIFY(w.hops.isEmpty());
    // The hop prober never sent an echo.
    QVERIFY(!ping2.calls.contains(QStringLiteral("Echo")));
  }

  // A stop inside a hop's latency probe: that probe and the one after it
  // end as stopped, recorded so and counted as no request sent.
  void stopEndsTheHopsProbes_data() {
    QTest::addColumn<ReportFormat>("format");
    QTest::newRow("json") << ReportFormat::Json;
    QTest::newRow("csv") << ReportFormat::Csv;
  }
  void stopEndsTheHopsProbes() {
    QFETCH(ReportFormat, format);
    ScriptedEchoEngine ping2, ping3;
    // There is only one hop; after it the hop prober stays silent, and hops must hold just this
    // one.
    ping2.queueEcho(
        ScriptedEchoEngine::hop(QStringLiteral("10.0.0.1"), QStringLiteral("10.0.0.1")));
    Answer reply;
    reply.status = EchoEngine::kStatusSuccess;
    reply.event = Answer::Reply;
    reply.ms = 2;
    // Probe 1 is a plain 2 ms reply. Probe 2, queued below, requests the stop while it is
    // answered.
    ping3.queueEcho(reply);
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    const auto writer = makeReportWriter(format, out);
    PingSettings s;
    TraceReport run(ping2, ping3, s, *writer);
    Answer stopped = reply;
    stopped.during = [&run] { run.requestStop(); };
    ping3.queueEcho(stopped);
    const RunEnd end = run.run(QStringLiteral("192.0.2.9"));
    QCOMPARE(end.why, RunEnd::Why::Stopped);
    QVERIFY(!end.lookupStopped);
    // The third probe is still asked for, but its record has no time, as the comment below says.
    QCOMPARE(ping3.echoCalls(), 3);
    if (format == ReportFormat::Json) {
      const QJsonArray hops = parse(out.data())["hops"].toArray();
      QCOMPARE(hops.size(), 1);
      const QJsonObject hop = hops[0].toObject();
      const QJsonArray probes = hop["probes"].toArray();
      QVERIFY(probes[0].toObject()["reason"].isNull());
      for (int i : {1, 2}) {
        QCOMPARE(probes[i].toObject()["reason"].toString(), QStringLiteral("stopped"));
        QVERIFY(probes[i].toObject()["rtt_us"].isNull());
      }
      // The refused probe never left.
      QVERIFY(probes[2].toObject()["time"].isNull());
      // Only probe 1 counts: one sent, one received and 0 % loss, although probe 2 got a reply
      // answer.
      QCOMPARE(hop["sent"].toInt(), 1);
      QCOMPARE(hop["received"].toInt(), 1);
      QCOMPARE(hop["loss_percent"].toDouble(), 0.0);
    } else {
      const QList<QByteArray> rows = out.data().split('\n');
      const QStringList cells = QString::fromUtf8(rows[1]).split(QLatin1Char(','));
      // Cells are found by column name, so the check does not depend on column positions.
      const QStringList columns = CsvReportWriter::traceColumns();
      QCOMPARE(cells[columns.indexOf(QStringLiteral("probe1_reason"))], QString());
      QCOMPARE(cells[columns.indexOf(QStringLiteral("probe2_reason"))], QStringLiteral("stopped"));
      QCOMPARE(cells[columns.indexOf(QStringLiteral("probe3_reason"))], QStringLiteral("stopped"));
      QCOMPARE(cells[columns.indexOf(QStringLiteral("sent"))], QStringLiteral("1"));
    }
  }

  void traceRecords() {
    ScriptedEchoEngine ping2, ping3;
    scriptTrace(ping2, ping3);
    CaptureWriter w;
    PingSettings s;
    const RunEnd end = TraceReport(ping2, ping3, s, w).run(kName);
    QCOMPARE(end.why, RunEnd::Why::Complete);
    QVERIFY(end.reached);
    QCOMPARE(w.hops.size(), 3);
    QCOMPARE(w.hops[0].name, QStringLiteral("r1.lab"));
    QCOMPARE(w.hops[0].address, QStringLiteral("10.0.0.1"));
    // An unnamed hop's name is its address.
    QCOMPARE(w.hops[1].name, QStringLiteral("10.0.1.1"));
    for (const HopRecord& h : w.hops) QCOMPARE(h.probes.size(), 3);
    // The target's second probe is the lost one queued in scriptTrace.
    QCOMPARE(w.hops[2].probes[1].reason, kTimedOut);
    // The summary is the target's: its three probes.
    QCOMPARE(end.sent, 3);
    QCOMPARE(end.received, 2);
    // This is the target's fastest probe, 900 us; hops 1 and 2 are left out of the summary.
    QCOMPARE(end.stats.minimumNs(), 900'000);
    QCOMPARE(w.info.timeoutMs, 6000);
    QCOMPARE(w.info.packetSize, 64);
  }

  void traceJson() {
    const QJsonObject doc = parse(traceReport(ReportFormat::Json));
    QCOMPARE(keys(doc), sorted({"report", "host", "target", "settings", "start", "hops", "end",
                                "error", "summary"}));
    QCOMPARE(doc["report"].toString(), QStringLiteral("trace"));
    // A trace's settings have no count or interval, only these four keys.
    QCOMPARE(keys(doc["settings"].toObject()),
             sorted({"timeout_ms", "packet_size", "transport", "port"}));
    const QJsonArray hops = doc["hops"].toArray();
    QCOMPARE(hops.size(), 3);
    for (const QJsonValue& v : hops) {
      const QJsonObject hop = v.toObject();
      QCOMPARE(keys(hop),
               sorted(QStringList{"hop", "name", "address", "error", "probes"} + kFigureKeys));
      QCOMPARE(hop["probes"].toArray().size(), 3);
      for (const QJsonValue& p : hop["probes"].toArray())
        QCOMPARE(keys(p.toObject()), sorted(kRecordKeys));
    }
    QCOMPARE(hops[1].toObject()["hop"].toInt(), 2);
    // Hop 2 has 400, 500 and 600 us: an average of 500, and both differences are 100.
    QCOMPARE(hops[1].toObject()["avg_us"].toInt(), 500);
    QCOMPARE(hops[1].toObject()["jitter_us"].toInt(), 100);
    const QJsonObject summary = doc["summary"].toObject();
    QCOMPARE(keys(summary), sorted(QStringList{"reached"} + kFigureKeys));
    QCOMPARE(summary["reached"].toBool(), true);
    // The target lost one of its three probes.
    QCOMPARE(summary["loss_percent"].toDouble(), 33.33);
    QCOMPARE(summary["max_us"].toInt(), 3000);
  }

  void traceCsv() {
    const QList<QByteArray> rows = traceReport(ReportFormat::Csv).split('\n');
    QCOMPARE(rows.size(), 5);
    QCOMPARE(QString::fromUtf8(rows[0]).split(QLatin1Char(',')), CsvReportWriter::traceColumns());
    // 4 + 18 + 8 + 2 + 3 = 35 columns, and every data row must have that many cells.
    QCOMPARE(CsvReportWriter::traceColumns().size(), 4 + 3 * 6 + 8 + 2 + 3);
    for (int i = 1; i <= 3; ++i) {
      const QStringList cells = QString::fromUtf8(rows[i]).split(QLatin1Char(','));
      QCOMPARE(cells.size(), CsvReportWriter::traceColumns().size());
      QCOMPARE(cells[0], QString::number(i));
    }
    // Hop 1's row starts with its number, name and address, followed by an empty error.
    QVERIFY(rows[1].startsWith("1,r1.lab,10.0.0.1,,1,"));
    // The target's figures end the last row: 3 sent, 2 received and 33.33 %. Then come min 900,
    // average (900 + 3000) / 2 = 1950, max 3000, jitter 2100 and stdev 1050 us, followed by icmp
    // and empty cells.
    QVERIFY(rows[3].endsWith(",3,2,33.33,900,1950,3000,2100,1050,icmp,,,,"));
  }

  // Texts from outside (reverse names, reasons) cannot break a cell or the
  // document, nor become a spreadsheet formula.
  void outsideTexts() {
    HopRecord hop;
    hop.hop = 1;
    // A leading = would make a formula in a spreadsheet, so the CSV must write it quoted with a '
    // in front.
    hop.name = QStringLiteral("=HYPERLINK(\"x\")");
    hop.address = QStringLiteral("10.0.0.1");
    // A comma, quotes and a line end sit in one cell; the CSV must quote the cell and double the
    // quotes.
    hop.error = QStringLiteral("a, \"quoted\"\nreason");
    RunInfo info;
    info.kind = ReportKind::Trace;
    // A quote, a backslash and a control character must come back unchanged from the JSON.
    info.host = QStringLiteral("x\"\\\x01y");

    QBuffer csv;
    csv.open(QIODevice::WriteOnly);
    CsvReportWriter c(csv);
    c.started(info);
    c.hop(hop);
    // value(1) is the hop's row, or empty if there is none, which then fails the check.
    const QByteArray row = csv.data().split('\n').value(1);
    QVERIFY2(row.startsWith("1,\"'=HYPERLINK(\"\"x\"\")\",10.0.0.1,\"a, \"\"quoted\"\""), row);

    QBuffer json;
    json.open(QIODevice::WriteOnly);
    const auto j = makeReportWriter(ReportFormat::Json, json);
    j->started(info);
    j->hop(hop);
    // A default RunEnd closes the document so that it can be parsed.
    j->finished(RunEnd{});
    const QJsonObject doc = parse(json.data());
    QCOMPARE(doc["host"].toString(), info.host);
    QCOMPARE(doc["hops"].toArray()[0].toObject()["name"].toString(), hop.name);
    QCOMPARE(doc["hops"].toArray()[0].toObject()["error"].toString(), hop.error);
  }

  // A record's line ends when the record is written: a reader of lines sees
  // request N at once, not when request N+1 follows.
  void recordsEndTheirLines_data() {
    QTest::addColumn<ReportFormat>("format");
    QTest::newRow("json") << ReportFormat::Json;
    QTest::newRow("csv") << ReportFormat::Csv;
  }
  void recordsEndTheirLines() {
    QFETCH(ReportFormat, format);
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    const auto w = makeReportWriter(format, out);
    RunInfo info;
    info.host = kName;
    w->started(info);
    // Even the start is a finished line.
    QVERIFY(out.data().endsWith('\n'));
    RequestRecord first;
    first.sequence = 1;
    first.rttNs = 231000;
    w->request(first);
    const QByteArray afterFirst = out.data();
    QVERIFY(afterFirst.endsWith('\n'));
    QVERIFY(afterFirst.split('\n').at(afterFirst.count('\n') - 1).contains("231"));
    RequestRecord second = first;
    second.sequence = 2;
    w->request(second);
    // The second record only appends, so a reader that already has the first line need not read it
    // again.
    QVERIFY(out.data().startsWith(afterFirst));  // nothing added to the first's line
    QVERIFY(out.data().endsWith('\n'));
    w->finished(RunEnd{});
    if (format == ReportFormat::Json) {
      // The lines still make one valid JSON document once finished.
      QCOMPARE(parse(out.data())["requests"].toArray().size(), 2);
    }
  }

  // The text format's line ends: a CR LF split between two pieces still
  // becomes one line end, and the output ends with one.
  void textLineEnds() {
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    const auto w = makeReportWriter(ReportFormat::Text, out);
    // The CR at the end of one piece and the LF at the start of the next must become one line end.
    w->paneText(QStringLiteral("a\r"));
    w->paneText(QStringLiteral("\nb\r\n\r\nc"));
    w->finished(RunEnd{});
    // The blank line stays, and the last piece, "c", gets its line end on finished.
    QCOMPARE(out.data(), QByteArray("a\nb\n\nc\n"));
  }
};

QTEST_MAIN(TestReportRuns)
#include "tst_reportruns.moc"
