#pragma once

// One fuzz input through the report writers for machine formats. Shared by
// the libFuzzer target and the test that replays the seed corpus under the
// normal build.
//
// Input: a mode byte (bit 0: a trace, else a ping run; bit 5: a route
// watch, over bit 0; bits 1-2: how the run ended), then the run's texts
// and numbers, then up to 16 records (requests, hops of up to three
// probes, or a watch's hops of up to three nodes and their figures, then
// its verdict), each taken off the input in turn (see Input). Round trips stay below about 70
// minutes and times below the year 2004 plus 35: the figures' own limits are not this target's
// business.
//
// Properties: the JSON report is one well-formed document with one entry
// per record; every CSV row has as many cells as the header, one row per
// record; no text from outside starts a CSV cell as a formula would.

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "fuzz_input.h"
#include "report/CsvReportWriter.h"
#include "report/ReportWriter.h"

namespace fuzzing {

using namespace sonarello::report;

inline RequestRecord requestFrom(Input& in, qint64 sequence) {
  RequestRecord r;
  r.sequence = sequence;
  r.sentUtcMs = qint64(in.number(5)) + 1075000000000;
  const uint32_t rtt = in.number(4);
  r.rttNs = (rtt & 1) ? -1 : qint64(rtt) * 1000;
  r.reason = r.rttNs < 0 ? in.text(32) : QString();
  r.from = in.text(24);
  return r;
}

// The rows of a CSV text, quotes undone.
inline QList<QStringList> csvRows(const QString& text) {
  QList<QStringList> rows;
  QStringList row;
  QString cell;
  bool quoted = false, any = false;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    any = true;
    if (quoted) {
      if (c == QLatin1Char('"')) {
        if (i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
          cell += c;
          ++i;
        } else {
          quoted = false;
        }
      } else {
        cell += c;
      }
    } else if (c == QLatin1Char('"')) {
      quoted = true;
    } else if (c == QLatin1Char(',')) {
      row << cell;
      cell.clear();
    } else if (c == QLatin1Char('\n')) {
      row << cell;
      rows << row;
      row.clear();
      cell.clear();
      any = false;
    } else {
      cell += c;
    }
  }
  FUZZ_CHECK(!quoted);
  FUZZ_CHECK(!any);  // the last row ends with its line end
  return rows;
}

inline bool looksLikeFormula(const QString& cell) {
  return !cell.isEmpty() && QStringLiteral("=+-@\t\r").contains(cell.front());
}

inline void fuzzReportWriters(const uint8_t* data, size_t size) {
  Input in(data, size);
  const uint8_t mode = in.byte();
  RunInfo info;
  info.kind = (mode & 32) ? ReportKind::Watch : (mode & 1) ? ReportKind::Trace : ReportKind::Ping;
  info.host = in.text();
  info.name = in.text();
  info.address = in.text(40);
  info.count = qint32(in.number(4));
  info.intervalMs = qint32(in.number(4));
  info.timeoutMs = qint32(in.number(4));
  info.packetSize = qint32(in.number(2));
  info.startUtcMs = qint64(in.number(5)) + 1075000000000;
  RunEnd end;
  end.why = RunEnd::Why((mode >> 1) % 3);
  end.error = in.text();
  end.fatal = mode & 8;
  end.reached = mode & 16;

  QList<RequestRecord> requests;
  QList<HopRecord> hops;
  QList<WatchHopRecord> watchHops;
  const int records = in.byte() % 17;
  for (int i = 0; i < records && !in.empty(); ++i) {
    if (info.kind == ReportKind::Watch) {
      WatchHopRecord h;
      h.hop = i + 1;
      const int nodes = in.byte() % 4;
      for (int n = 0; n < nodes; ++n)
        h.nodes << WatchNodeRecord{in.text(40), in.text(40), qint64(in.number(2))};
      const int probes = in.byte() % 8;
      for (int p = 0; p < probes; ++p) {
        const RequestRecord r = requestFrom(in, p + 1);
        h.figures.addSent();
        r.lost() ? h.figures.addLoss() : h.figures.addReply(r.rttNs);
        h.lastNs = r.rttNs;
      }
      h.ownLoss = in.byte() & 1;
      watchHops << h;
    } else if (info.kind == ReportKind::Ping) {
      requests << requestFrom(in, i + 1);
    } else {
      HopRecord h;
      h.hop = i + 1;
      h.name = in.text(40);
      h.address = in.text(40);
      h.error = (in.byte() & 1) ? in.text(40) : QString();
      const int probes = in.byte() % 4;
      for (int p = 0; p < probes; ++p) h.probes << requestFrom(in, p + 1);
      hops << h;
    }
  }
  const QList<RequestRecord>& figures =
      requests.isEmpty() && !hops.isEmpty() ? hops.last().probes : requests;
  end.sent = figures.size();
  for (const RequestRecord& r : figures) end.received += r.lost() ? 0 : 1;
  end.stats = statsOf(figures);

  WatchVerdictRecord verdict;
  if (info.kind == ReportKind::Watch) {
    const uint8_t v = in.byte();
    if (v & 1) verdict.pathLossFromHop = v >> 1;
    if (v & 2) verdict.latencyRiseAtHop = v >> 2;
    verdict.text = in.text();
  }

  for (const ReportFormat format : {ReportFormat::Json, ReportFormat::Csv}) {
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    {
      const std::unique_ptr<ReportWriter> writer = makeReportWriter(format, out);
      writer->started(info);
      writer->paneText(info.host);
      for (const RequestRecord& r : requests) writer->request(r);
      for (const HopRecord& h : hops) writer->hop(h);
      for (const WatchHopRecord& h : watchHops) writer->watchHop(h);
      if (info.kind == ReportKind::Watch) writer->watchVerdict(verdict);
      writer->finished(end);
    }
    const QByteArray bytes = out.data();
    if (format == ReportFormat::Json) {
      QJsonParseError error{};
      const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
      FUZZ_CHECK(error.error == QJsonParseError::NoError);
      FUZZ_CHECK(doc.isObject());
      const QJsonObject o = doc.object();
      const QString list =
          info.kind == ReportKind::Ping ? QStringLiteral("requests") : QStringLiteral("hops");
      FUZZ_CHECK(o.value(list).toArray().size() ==
                 requests.size() + hops.size() + watchHops.size());
      if (info.kind == ReportKind::Watch) {
        const QJsonValue text =
            o.value(QStringLiteral("verdict")).toObject().value(QStringLiteral("text"));
        FUZZ_CHECK(verdict.text.isEmpty()
                       ? text.isNull()
                       : (text.toString() == verdict.text ||
                          text.toString() == QString::fromUtf8(verdict.text.toUtf8())));
      }
      // As given, or as UTF-8 has it where it has no form for a character.
      const QString host = o.value(QStringLiteral("host")).toString();
      FUZZ_CHECK(host == info.host || host == QString::fromUtf8(info.host.toUtf8()));
    } else {
      const QList<QStringList> rows = csvRows(QString::fromUtf8(bytes));
      const QStringList header = info.kind == ReportKind::Ping    ? CsvReportWriter::pingColumns()
                                 : info.kind == ReportKind::Trace ? CsvReportWriter::traceColumns()
                                                                  : CsvReportWriter::watchColumns();
      FUZZ_CHECK(rows.size() == 1 + requests.size() + hops.size() + watchHops.size());
      FUZZ_CHECK(rows.first() == header);
      for (const QStringList& row : rows) {
        FUZZ_CHECK(row.size() == header.size());
        for (qsizetype c = 0; c < header.size(); ++c) {
          const QString& name = header[c];
          if (name == QLatin1String("name") || name == QLatin1String("names") ||
              name == QLatin1String("error") || name.endsWith(QLatin1String("reason")))
            FUZZ_CHECK(&row == &rows.first() || !looksLikeFormula(row[c]));
        }
      }
    }
  }
}

}  // namespace fuzzing
