#pragma once

#include <QString>
#include <QtGlobal>

// The texts a ping run leaves in the results pane, built from plain values:
// the window's ping controller and the report mode both write them, so a
// report shows what the pane would. Nothing here touches an engine or a
// widget.
//
//   Pinging host [10.0.0.1]
//
//    Packet received, icmp_seq= 1, time= 23 ms
//    Timeout occured, Packet lost!
//
//
//   Ping Results for host [10.0.0.1]
//   Packets Sent    : 2
//   ...
namespace sonarello::ping {

inline const QString kCrLf = QStringLiteral("\r\n");
inline const QString kTimeoutLine = QStringLiteral(" Timeout occured, Packet lost! \r\n");
inline const QString kOverflowLine = QStringLiteral("Control overflow....self correcting\r\n");
inline const QString kNoHostMessage = QStringLiteral("Please select a Host to Ping first.");

// "Pinging host [address]", or "Pinging host" when withAddress is false
// (the host was typed as its own address); over TCP followed by
// " on TCP port 443". No line break.
QString headerLine(const QString& host, const QString& address, bool withAddress, quint16 port = 0);

// " Packet received, icmp_seq= 1, time= 23 ms" and CR LF.
QString replyLine(qint64 sequence, qint32 ms);

// A TCP probe's answer, in the same shape: " Port open, tcp_seq= 1,
// time= 23 ms" or " Port closed, tcp_seq= 1, time= 23 ms", and CR LF.
QString tcpReplyLine(qint64 sequence, qint32 ms, bool open);

// " on TCP port 443"; empty for 0 (ICMP).
QString portSuffix(quint16 port);

// The statistics strip's count of requests sent: "7 / 15" in a counted
// run, "7" in a continuous one.
QString sentLabel(qint64 sent, qint32 count, bool continuous);

// What the summary is built from: the engine's figures at the stop.
struct SummaryFigures {
  QString host;
  QString address;
  bool withAddress = false;
  qint64 sent = 0;
  qint64 received = 0;
  qint32 minimumMs = 0;
  qint32 averageMs = 0;
  qint32 maximumMs = 0;
  quint16 port = 0;  // a TCP run's port; 0: ICMP
};

// The summary block, without the two line breaks that precede it in the
// pane. With nothing sent it ends after the received count and its CR LF;
// otherwise it ends with the maximum's " ms", no line break.
QString summary(const SummaryFigures& figures);

}  // namespace sonarello::ping
