/*
 * Builds the results-pane texts from plain values by joining fixed literals with numbers formatted
 * by the Numbers.h helpers (plainDecimal, strForm). headerLine and summary share portSuffix, so a
 * TCP run names its port in both places. summary also uses lossText for the loss figure. Every
 * line builder except headerLine and summary ends its text with kCrLf.
 */
#include "ping/PingTexts.h"

#include "common/Numbers.h"

namespace sonarello::ping {

QString portSuffix(quint16 port) {
  // Port 0 stands for ICMP, and it yields an empty string, so headerLine and summary then add
  // nothing after the host.
  return port ? QStringLiteral(" on TCP port ") + plainDecimal(port) : QString();
}

QString headerLine(const QString& host, const QString& address, bool withAddress, quint16 port) {
  QString line = QStringLiteral("Pinging ") + host;
  if (withAddress) line += QStringLiteral(" [") + address + QStringLiteral("]");
  return line + portSuffix(port);
}

QString replyLine(qint64 sequence, qint32 ms) {
  return QStringLiteral(" Packet received, icmp_seq=") + strForm(sequence) +
         QStringLiteral(", time=") + strForm(ms) + QStringLiteral(" ms") + kCrLf;
}

QString tcpReplyLine(qint64 sequence, qint32 ms, bool open) {
  return (open ? QStringLiteral(" Port open, tcp_seq=")
               : QStringLiteral(" Port closed, tcp_seq=")) +
         strForm(sequence) + QStringLiteral(", time=") + strForm(ms) + QStringLiteral(" ms") +
         kCrLf;
}

QString sentLabel(qint64 sent, qint32 count, bool continuous) {
  // A continuous run has no target count, so only the sent figure is shown.
  if (continuous) return plainDecimal(sent);
  return plainDecimal(sent) + QStringLiteral(" / ") + plainDecimal(count);
}

QString summary(const SummaryFigures& f) {
  QString text = QStringLiteral("Ping Results for ") + f.host;
  if (f.withAddress) text += QStringLiteral(" [") + f.address + QStringLiteral("]");
  text += portSuffix(f.port);
  text += kCrLf + QStringLiteral("Packets Sent    : ") + plainDecimal(f.sent) + kCrLf;
  text += QStringLiteral("Packets Received: ") + plainDecimal(f.received) + kCrLf;
  // With nothing sent, the block stops after the received line's CR LF, leaving out both the loss
  // and the trip times.
  if (f.sent > 0) {
    QString loss;
    lossText(f.received, f.sent, &loss);
    // The escaped backslashes print as single backslashes between the three figures, and the block
    // ends on " ms" with no line break.
    text += QStringLiteral("Percentage Lost : ") + loss + QStringLiteral("%") + kCrLf + kCrLf +
            QStringLiteral("Trip Times") + kCrLf + QStringLiteral("  Minimum:") +
            plainDecimal(f.minimumMs) + QStringLiteral(" ms \\ Average:") +
            plainDecimal(f.averageMs) + QStringLiteral(" ms \\ Maximum:") +
            plainDecimal(f.maximumMs) + QStringLiteral(" ms");
  }
  return text;
}

}  // namespace sonarello::ping
