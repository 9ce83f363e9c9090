/*
 * Writes a run as one JSON document built by hand, so members keep the order given. started()
 * writes everything up to the opening of the records array, and request(), hop() and watchHop()
 * each add one record line through record(). finished() closes the array and adds the end, the
 * error and either a summary or, for a watch, the verdict stored by watchVerdict(). started_ gates
 * the records and finished(), and is cleared at the end so a second finished() writes nothing.
 */
#include "report/JsonReportWriter.h"

#include <QFileDevice>
#include <QIODevice>
#include <QJsonArray>
#include <QJsonDocument>
#include <QList>
#include <utility>

namespace sonarello::report {

namespace {

using Members = QList<std::pair<const char*, QByteArray>>;

const QByteArray kNull = QByteArrayLiteral("null");

// A JSON string, escaped by Qt's own serialiser.
QByteArray str(const QString& text) {
  // Compact serialising of a one-element array gives the text quoted and escaped inside brackets.
  // Cutting the first and last byte leaves the quoted string: a"b gives ["a\"b"], then "a\"b".
  const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
  return array.mid(1, array.size() - 2);
}
// An empty text is written as null rather than as an empty string.
QByteArray strOrNull(const QString& text) { return text.isEmpty() ? kNull : str(text); }
QByteArray num(qint64 value) { return QByteArray::number(value); }
QByteArray usOrNull(qint64 ns) {
  return ns < 0 ? kNull : num(stats::RoundTripStatistics::toUs(ns));
}
QByteArray boolean(bool value) {
  return value ? QByteArrayLiteral("true") : QByteArrayLiteral("false");
}

// Members in the order given (a QJsonObject would sort them).
QByteArray object(const Members& members) {
  // The separator is added once out holds more than the opening brace. Keys go in without
  // escaping, so they must be plain literals.
  QByteArray out = "{";
  for (const auto& [key, value] : members) {
    if (out.size() > 1) out += ", ";
    out += '"';
    out += key;
    out += "\": ";
    out += value;
  }
  return out + '}';
}

Members figures(qint64 sent, qint64 received, const stats::RoundTripStatistics& stats) {
  // lossPercent() gives an empty text when there is no value, and that is written as null;
  // otherwise its text goes in unquoted as a JSON number.
  const QString loss = lossPercent(received, sent);
  return {{"sent", num(sent)},
          {"received", num(received)},
          {"loss_percent", loss.isEmpty() ? kNull : loss.toLatin1()},
          {"min_us", usOrNull(stats.minimumNs())},
          {"avg_us", usOrNull(stats.averageNs())},
          {"max_us", usOrNull(stats.maximumNs())},
          {"jitter_us", usOrNull(stats.jitterNs())},
          {"stdev_us", usOrNull(stats.stdDevNs())}};
}

QByteArray requestObject(const RequestRecord& r) {
  // Unlike the CSV request cells, the object carries port_state and different_address itself. The
  // reason is null for any request that is not lost.
  return object({{"sequence", num(r.sequence)},
                 {"time", strOrNull(isoUtc(r.sentUtcMs))},
                 {"rtt_us", usOrNull(r.rttNs)},
                 {"lost", boolean(r.lost())},
                 {"reason", r.lost() ? strOrNull(r.reason) : kNull},
                 {"from", strOrNull(r.from)},
                 {"port_state", strOrNull(portStateName(r.portState))},
                 {"different_address", boolean(r.differentAddress)}});
}

QByteArray numOrNull(const std::optional<int>& value) { return value ? num(*value) : kNull; }

QByteArray watchHopObject(const WatchHopRecord& h) {
  // Nodes are joined into an array in their given order; a hop without nodes gives [].
  QByteArray nodes = "[";
  for (const WatchNodeRecord& n : h.nodes) {
    if (nodes.size() > 1) nodes += ", ";
    nodes += object(
        {{"address", str(n.address)}, {"name", strOrNull(n.name)}, {"received", num(n.received)}});
  }
  nodes += ']';
  const stats::RoundTripStatistics& f = h.figures;
  const QString loss = lossPercent(f.received(), f.sent());
  return object({{"hop", num(h.hop)},
                 {"nodes", nodes},
                 {"sent", num(f.sent())},
                 {"received", num(f.received())},
                 {"loss_percent", loss.isEmpty() ? kNull : loss.toLatin1()},
                 {"last_us", usOrNull(h.lastNs)},
                 {"avg_us", usOrNull(f.averageNs())},
                 {"best_us", usOrNull(f.minimumNs())},
                 {"worst_us", usOrNull(f.maximumNs())},
                 {"stdev_us", usOrNull(f.stdDevNs())},
                 {"jitter_us", usOrNull(f.jitterNs())},
                 {"own_loss", boolean(h.ownLoss)},
                 {"refusals", num(h.refusals)},
                 {"refused", h.refusals > 0 ? strOrNull(h.refused) : kNull}});
}

const char* kindName(ReportKind kind) {
  switch (kind) {
    case ReportKind::Ping: return "ping";
    case ReportKind::Trace: return "trace";
    case ReportKind::Watch: return "watch";
  }
  // Reached only for a value outside the enum, which falls back to "ping"; endName() likewise
  // falls back to "error".
  return "ping";
}

const char* endName(RunEnd::Why why) {
  switch (why) {
    case RunEnd::Why::Complete: return "complete";
    case RunEnd::Why::Stopped: return "stopped";
    case RunEnd::Why::Error: return "error";
  }
  return "error";
}

}  // namespace

void JsonReportWriter::started(const RunInfo& info) {
  started_ = true;
  kind_ = info.kind;
  const bool ping = info.kind == ReportKind::Ping;
  const bool watch = info.kind == ReportKind::Watch;
  Members settings;
  // A ping's settings lead with count and interval, a watch gives its count as cycles, and a trace
  // has neither.
  if (ping) {
    settings = {{"count", num(info.count)}, {"interval_ms", num(info.intervalMs)}};
  } else if (watch) {
    settings = {{"cycles", num(info.count)}, {"interval_ms", num(info.intervalMs)}};
  }
  settings.append({"timeout_ms", num(info.timeoutMs)});
  // A TCP probe carries no data.
  settings.append({"packet_size", info.port ? kNull : num(info.packetSize)});
  if (watch) settings.append({"max_hops", num(info.maxHops)});
  settings.append({"transport", str(transportName(info.port))});
  settings.append({"port", info.port ? num(info.port) : kNull});

  QByteArray head = "{\n";
  head += "  \"report\": " + str(QString::fromLatin1(kindName(info.kind))) + ",\n";
  head += "  \"host\": " + str(info.host) + ",\n";
  head += "  \"target\": " +
          object({{"name", strOrNull(info.name)}, {"address", strOrNull(info.address)}}) + ",\n";
  head += "  \"settings\": " + object(settings) + ",\n";
  head += "  \"start\": " + strOrNull(isoUtc(info.startUtcMs)) + ",\n";
  // Every line ends as it is written, so a reader of lines sees each record
  // at once; the commas lead the records after the first to allow that.
  head += ping ? "  \"requests\": [\n" : "  \"hops\": [\n";
  write(head);
}

void JsonReportWriter::request(const RequestRecord& r) {
  if (started_) record(requestObject(r));
}

void JsonReportWriter::hop(const HopRecord& h) {
  if (!started_) return;
  QByteArray probes = "[";
  for (const RequestRecord& p : h.probes) {
    if (probes.size() > 1) probes += ", ";
    probes += requestObject(p);
  }
  probes += ']';
  const stats::RoundTripStatistics stats = statsOf(h.probes);
  Members members = {{"hop", num(h.hop)},
                     {"name", strOrNull(h.name)},
                     {"address", strOrNull(h.address)},
                     {"error", strOrNull(h.error)},
                     {"probes", probes}};
  members += figures(stats.sent(), stats.received(), stats);
  record(object(members));
}

void JsonReportWriter::watchHop(const WatchHopRecord& h) {
  if (started_) record(watchHopObject(h));
}

// Not gated by started_: the last verdict received is kept and written only by finished(). If none
// came, whatever a default WatchVerdictRecord holds is written.
void JsonReportWriter::watchVerdict(const WatchVerdictRecord& v) { verdict_ = v; }

void JsonReportWriter::finished(const RunEnd& end) {
  if (!started_) return;
  QByteArray tail = "  ],\n";
  tail += "  \"end\": " + str(QString::fromLatin1(endName(end.why))) + ",\n";
  // The error text is written only when the run ended in error; otherwise it is null.
  tail += "  \"error\": " + (end.why == RunEnd::Why::Error ? str(end.error) : kNull) + ",\n";
  if (kind_ == ReportKind::Watch) {
    // A watch ends with its verdict in place of a summary.
    tail += "  \"verdict\": " +
            object({{"path_loss_from_hop", numOrNull(verdict_.pathLossFromHop)},
                    {"latency_rise_at_hop", numOrNull(verdict_.latencyRiseAtHop)},
                    {"text", strOrNull(verdict_.text)},
                    {"path_loss_by_hop", numOrNull(verdict_.pathLossByHop)}}) +
            "\n}\n";
  } else {
    Members summary;
    if (kind_ == ReportKind::Trace) summary.append({"reached", boolean(end.reached)});
    // A trace's summary leads with whether the target was reached; both kinds then give the end's
    // counts and figures.
    summary += figures(end.sent, end.received, end.stats);
    tail += "  \"summary\": " + object(summary) + "\n}\n";
  }
  write(tail);
  // Clearing it makes a second finished(), and any later record, write nothing.
  started_ = false;
}

void JsonReportWriter::record(const QByteArray& object) {
  // The first record is indented by four spaces and each later one starts with "  , ". This way
  // every line is complete when written, and the array stays valid.
  write((firstRecord_ ? "    " : "  , ") + object + '\n');
  firstRecord_ = false;
}

void JsonReportWriter::write(const QByteArray& bytes) {
  out_.write(bytes);
  // Flushing after each write lets a reader see each record as soon as it is written.
  if (auto* file = qobject_cast<QFileDevice*>(&out_)) file->flush();
}

}  // namespace sonarello::report
