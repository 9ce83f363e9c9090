/*
 * Helpers shared by the report writers for addresses, figures, times and names, plus the factory
 * that picks a writer by format.
 */
#include "report/ReportWriter.h"

#include <QDateTime>

#include "common/Numbers.h"
#include "names/NameLookup.h"
#include "report/CsvReportWriter.h"
#include "report/JsonReportWriter.h"
#include "report/TextReportWriter.h"

namespace sonarello::report {

QString targetAddress(const QString& name, const QString& address) {
  // An address that merely repeats the name and does not parse as numeric is no separate address,
  // so it gives an empty text.
  if (address == name && !names::NameLookup::parseNumeric(address)) return {};
  return address;
}

stats::RoundTripStatistics statsOf(const QList<RequestRecord>& records) {
  stats::RoundTripStatistics figures;
  for (const RequestRecord& r : records) {
    // Stopped records count neither as sent nor as lost.
    if (r.stopped) continue;
    figures.addSent();
    if (r.lost()) {
      figures.addLoss();
    } else {
      figures.addReply(r.rttNs);
    }
  }
  return figures;
}

QString lossPercent(qint64 received, qint64 sent) {
  QString text;
  lossText(received, sent, &text);
  return text;
}

QString isoUtc(qint64 utcMs) {
  // Zero means no time and gives an empty text.
  if (utcMs == 0) return QString();
  return QDateTime::fromMSecsSinceEpoch(utcMs, Qt::UTC).toString(Qt::ISODateWithMs);
}

std::unique_ptr<ReportWriter> makeReportWriter(ReportFormat format, QIODevice& out) {
  switch (format) {
    case ReportFormat::Text: return std::make_unique<TextReportWriter>(out);
    case ReportFormat::Json: return std::make_unique<JsonReportWriter>(out);
    case ReportFormat::Csv: return std::make_unique<CsvReportWriter>(out);
  }
  // A format outside the enum gives no writer.
  return nullptr;
}

QString transportName(quint16 port) {
  return port ? QStringLiteral("tcp") : QStringLiteral("icmp");
}

QString portStateName(probe::PortState state) {
  switch (state) {
    case probe::PortState::Open: return QStringLiteral("open");
    case probe::PortState::Closed: return QStringLiteral("closed");
    case probe::PortState::None: break;
  }
  // PortState::None gives an empty text.
  return {};
}

}  // namespace sonarello::report
