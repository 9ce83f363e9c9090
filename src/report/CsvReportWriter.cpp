/*
 * Turns a run's records into CSV rows: started() writes the header for the run's kind, and
 * request() and hop() each write one row at once. A watch's hop rows are held until watchVerdict()
 * or finished() writes them with the run's columns appended. Each row goes through row(), which
 * quotes every cell with csvCell() and flushes a file after the line. Outside texts pass through
 * csvOutsideText() first, so the apostrophe it adds is quoted along with them when needed.
 */
#include "report/CsvReportWriter.h"

#include <QFileDevice>
#include <QIODevice>

#include "trace/TraceShape.h"

namespace sonarello::report {

QString csvCell(const QString& text) {
  if (text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"')) ||
      text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'))) {
    QString quoted = text;
    quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
  }
  return text;
}

// A text from outside that a spreadsheet could read as a formula.
QString csvOutsideText(const QString& text) {
  static const QString kFormulaStarts = QStringLiteral("=+-@\t\r");
  // Only the first character is checked, so "a=b" stays as it is while "-5" becomes "'-5"; an
  // empty text is returned as it is.
  if (!text.isEmpty() && kFormulaStarts.contains(text.front())) return QLatin1Char('\'') + text;
  return text;
}

namespace {

using trace::kProbesPerHop;

// A negative time means no value and gives an empty cell; otherwise the nanoseconds go through
// RoundTripStatistics::toUs.
QString us(qint64 ns) {
  return ns < 0 ? QString() : QString::number(stats::RoundTripStatistics::toUs(ns));
}

// Six cells in the order of kRequestColumns. The reason is written only for a lost request, so a
// reply leaves that cell empty whatever reason it holds.
QStringList requestCells(const RequestRecord& r) {
  return {QString::number(r.sequence),
          isoUtc(r.sentUtcMs),
          us(r.rttNs),
          r.lost() ? QStringLiteral("true") : QStringLiteral("false"),
          r.lost() ? csvOutsideText(r.reason) : QString(),
          r.from};
}

// Appended after the columns each kind had before, so theirs keep their places.
QStringList transportCells(quint16 port) {
  return {transportName(port), port ? QString::number(port) : QString()};
}
const QStringList kTransportColumns = {QStringLiteral("transport"), QStringLiteral("port")};

const QStringList kRequestColumns = {QStringLiteral("sequence"), QStringLiteral("time"),
                                     QStringLiteral("rtt_us"),   QStringLiteral("lost"),
                                     QStringLiteral("reason"),   QStringLiteral("from")};

}  // namespace

QStringList CsvReportWriter::pingColumns() {
  return kRequestColumns + kTransportColumns +
         QStringList{QStringLiteral("port_state"), QStringLiteral("different_address")};
}

// For N probes per hop there are 4 + 6N + 8 + 2 + N columns, in the order hop() fills them: the
// hop's own cells, each probe's request cells, the hop's figures, transport and port, then each
// probe's port state.
QStringList CsvReportWriter::traceColumns() {
  QStringList columns = {QStringLiteral("hop"), QStringLiteral("name"), QStringLiteral("address"),
                         QStringLiteral("error")};
  for (int probe = 1; probe <= kProbesPerHop; ++probe)
    for (const QString& c : kRequestColumns)
      columns << QStringLiteral("probe%1_%2").arg(probe).arg(c);
  columns << QStringLiteral("sent") << QStringLiteral("received") << QStringLiteral("loss_percent")
          << QStringLiteral("min_us") << QStringLiteral("avg_us") << QStringLiteral("max_us")
          << QStringLiteral("jitter_us") << QStringLiteral("stdev_us");
  columns += kTransportColumns;
  for (int probe = 1; probe <= kProbesPerHop; ++probe)
    columns << QStringLiteral("probe%1_port_state").arg(probe);
  return columns;
}

namespace {
// A hop's refusals (unreachable, prohibited), after the run's columns.
const QStringList kWatchRefusalColumns = {QStringLiteral("refusals"), QStringLiteral("refused")};
}  // namespace

// Twenty-seven columns: 14 from watchCells(), 2 for transport, the 9 run cells from watchVerdict()
// and the 2 refusal columns. writeWatchRows() relies on this total to place the run cells.
QStringList CsvReportWriter::watchColumns() {
  return QStringList{QStringLiteral("hop"),          QStringLiteral("addresses"),
                     QStringLiteral("names"),        QStringLiteral("node_received"),
                     QStringLiteral("sent"),         QStringLiteral("received"),
                     QStringLiteral("loss_percent"), QStringLiteral("last_us"),
                     QStringLiteral("avg_us"),       QStringLiteral("best_us"),
                     QStringLiteral("worst_us"),     QStringLiteral("stdev_us"),
                     QStringLiteral("jitter_us"),    QStringLiteral("own_loss")} +
         kTransportColumns +
         QStringList{QStringLiteral("target_name"),
                     QStringLiteral("target_address"),
                     QStringLiteral("start"),
                     QStringLiteral("duration_ms"),
                     QStringLiteral("cycles"),
                     QStringLiteral("path_loss_from_hop"),
                     QStringLiteral("path_loss_by_hop"),
                     QStringLiteral("latency_rise_at_hop"),
                     QStringLiteral("verdict")} +
         kWatchRefusalColumns;
}

// request(), hop() and watchHop() do nothing until started_ is set; port_ and info_ are kept for
// the transport and run cells of later rows.
void CsvReportWriter::started(const RunInfo& info) {
  started_ = true;
  port_ = info.port;
  info_ = info;
  switch (info.kind) {
    case ReportKind::Ping: row(pingColumns()); break;
    case ReportKind::Trace: row(traceColumns()); break;
    case ReportKind::Watch: row(watchColumns()); break;
  }
}

// The rows wait for the verdict: every row carries it and the run's
// description in its last columns.
void CsvReportWriter::watchHop(const WatchHopRecord& h) {
  if (started_) watchHops_.append(h);
}

void CsvReportWriter::watchVerdict(const WatchVerdictRecord& v) {
  const auto hop = [](const std::optional<int>& h) { return h ? QString::number(*h) : QString(); };
  // Nine run cells in the order of the run columns. A negative duration or cycle count, or an
  // absent hop number, each give an empty cell.
  const QStringList run = {csvOutsideText(info_.name),
                           info_.address,
                           isoUtc(info_.startUtcMs),
                           v.durationMs >= 0 ? QString::number(v.durationMs) : QString(),
                           v.cycles >= 0 ? QString::number(v.cycles) : QString(),
                           hop(v.pathLossFromHop),
                           hop(v.pathLossByHop),
                           hop(v.latencyRiseAtHop),
                           csvOutsideText(v.text)};
  writeWatchRows(run);
}

// This writes nothing when the verdict has already come, because writeWatchRows() emptied the
// list. It also writes nothing when no watch hop was held.
void CsvReportWriter::finished(const RunEnd&) {
  // Rows without a verdict (none came): their run columns stay empty.
  writeWatchRows(QStringList());
}

void CsvReportWriter::writeWatchRows(const QStringList& run) {
  for (const WatchHopRecord& h : std::as_const(watchHops_)) {
    QStringList cells = watchCells(h);
    // Pads with empty cells so the run cells land under their own columns. With 16 hop cells and
    // no run, the target is 27 - 0 - 2 = 25, so 9 empty cells are added; with the 9 run cells,
    // nothing is added.
    while (cells.size() + run.size() + kWatchRefusalColumns.size() < watchColumns().size())
      cells << QString();
    row(cells + run +
        QStringList{QString::number(h.refusals),
                    h.refusals > 0 ? csvOutsideText(h.refused) : QString()});
  }
  watchHops_.clear();
}

QStringList CsvReportWriter::watchCells(const WatchHopRecord& h) const {
  QStringList addresses, names, counts;
  // Each node adds one entry to all three lists, so the nth address, name and count belong to the
  // same node. An empty node list leaves all three cells empty.
  for (const WatchNodeRecord& n : h.nodes) {
    addresses << n.address;
    names << n.name;
    counts << QString::number(n.received);
  }
  const stats::RoundTripStatistics& f = h.figures;
  const QLatin1Char separator(';');
  return QStringList{QString::number(h.hop),
                     addresses.join(separator),
                     csvOutsideText(names.join(separator)),
                     counts.join(separator),
                     QString::number(f.sent()),
                     QString::number(f.received()),
                     lossPercent(f.received(), f.sent()),
                     us(h.lastNs),
                     us(f.averageNs()),
                     us(f.minimumNs()),
                     us(f.maximumNs()),
                     us(f.stdDevNs()),
                     us(f.jitterNs()),
                     h.ownLoss ? QStringLiteral("true") : QStringLiteral("false")} +
         transportCells(port_);
}

void CsvReportWriter::request(const RequestRecord& r) {
  if (started_)
    row(requestCells(r) + transportCells(port_) +
        QStringList{portStateName(r.portState),
                    r.differentAddress ? QStringLiteral("true") : QStringLiteral("false")});
}

void CsvReportWriter::hop(const HopRecord& h) {
  if (!started_) return;
  QStringList cells = {QString::number(h.hop), csvOutsideText(h.name), h.address,
                       csvOutsideText(h.error)};
  // A missing probe is padded with six empty cells, so later probes and the figures keep their
  // columns. Probes beyond kProbesPerHop are not written.
  for (int probe = 0; probe < kProbesPerHop; ++probe) {
    if (probe < h.probes.size()) {
      cells += requestCells(h.probes.at(probe));
    } else {
      for (int i = 0; i < kRequestColumns.size(); ++i) cells << QString();
    }
  }
  const stats::RoundTripStatistics stats = statsOf(h.probes);
  cells << QString::number(stats.sent()) << QString::number(stats.received())
        << lossPercent(stats.received(), stats.sent()) << us(stats.minimumNs())
        << us(stats.averageNs()) << us(stats.maximumNs()) << us(stats.jitterNs())
        << us(stats.stdDevNs());
  cells += transportCells(port_);
  for (int probe = 0; probe < kProbesPerHop; ++probe)
    cells << (probe < h.probes.size() ? portStateName(h.probes.at(probe).portState) : QString());
  row(cells);
}

void CsvReportWriter::row(const QStringList& cells) {
  QString line;
  for (qsizetype i = 0; i < cells.size(); ++i) {
    if (i > 0) line += QLatin1Char(',');
    line += csvCell(cells.at(i));
  }
  out_.write((line + QLatin1Char('\n')).toUtf8());
  // Flushing a file after every line lets a reader follow the report while the run goes on.
  if (auto* file = qobject_cast<QFileDevice*>(&out_)) file->flush();
}

}  // namespace sonarello::report
