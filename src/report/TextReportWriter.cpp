/*
 * Writes a report as plain text. Pane pieces pass through with CR LF turned into line ends, while
 * a route watch's hop records are held until the verdict or the end and then laid out as one
 * aligned table. Every write goes through write(), which encodes in the locale's encoding,
 * remembers the last character for the closing line end, and flushes file devices.
 */
#include "report/TextReportWriter.h"

#include <QDateTime>
#include <QFileDevice>
#include <QIODevice>
#include <algorithm>
#include <utility>

#include "watch/WatchVerdict.h"

namespace sonarello::report {

namespace {
const QString kLineEnd = QStringLiteral("\n");

// The node column's least width; a longer name widens it for every row.
constexpr qsizetype kNodeWidth = 30;

// Lays out a row: the hop right-justified to 3, the node padded to the shared width, then up to
// nine figures in fixed widths. Trailing spaces are cut, so short rows for other nodes carry none.
QString watchRow(const QString& hop, const QString& node, qsizetype nodeWidth,
                 const QStringList& figures) {
  QString line = hop.rightJustified(3) + QStringLiteral("  ") + node.leftJustified(nodeWidth);
  const int widths[] = {7, 6, 6, 8, 8, 8, 8, 8, 8};
  for (int i = 0; i < figures.size() && i < 9; ++i)
    line += QLatin1Char(' ') + figures.at(i).rightJustified(widths[i]);
  while (line.endsWith(QLatin1Char(' '))) line.chop(1);
  return line + kLineEnd;
}

QString nodeLabel(const WatchNodeRecord& n) { return n.name.isEmpty() ? n.address : n.name; }
}  // namespace

QString watchMs(qint64 ns) { return ns < 0 ? QString() : watch::hundredthsOfMs(ns); }

QString watchLoss(const stats::RoundTripStatistics& f) {
  // With no settled probes the result is empty, not a division by zero; 1 lost of 3 sent gives
  // 33.3.
  if (f.sent() <= 0) return QString();
  return QString::number(static_cast<double>(f.lost()) * 100.0 / static_cast<double>(f.sent()), 'f',
                         1);
}

void TextReportWriter::started(const RunInfo& info) {
  // Other kinds write nothing here; their text arrives through paneText.
  if (info.kind != ReportKind::Watch) return;
  watchStartUtcMs_ = info.startUtcMs;
  QString target = info.name;
  // The address appears in brackets only when it differs from the name, so a target given as a
  // number is shown once.
  if (!info.address.isEmpty() && info.address != info.name)
    target += QStringLiteral(" [%1]").arg(info.address);
  if (info.port) target += QStringLiteral(" on TCP port %1").arg(info.port);
  const QString cycles =
      info.count > 0 ? watch::cycleCount(info.count) : QStringLiteral("cycles until stopped");
  write(QStringLiteral("Watching the route to %1: %2, %3 hops max, every %4 ms")
            .arg(target, cycles)
            .arg(info.maxHops)
            .arg(info.intervalMs) +
        kLineEnd);
}

// The rows wait for the last hop: the node column is as wide as its
// longest text, so that no name pushes a row's figures out of their columns.
void TextReportWriter::watchHop(const WatchHopRecord& h) { watchHops_.append(h); }

void TextReportWriter::writeWatchRows() {
  if (watchHops_.isEmpty()) return;
  // The node column starts at 30 and widens to the longest label at any hop, so every row lines
  // up.
  qsizetype width = kNodeWidth;
  for (const WatchHopRecord& h : std::as_const(watchHops_))
    for (const WatchNodeRecord& n : h.nodes) width = std::max(width, nodeLabel(n).size());
  QString text =
      kLineEnd +
      watchRow(QStringLiteral("Hop"), QStringLiteral("Node"), width,
               {QStringLiteral("Loss %"), QStringLiteral("Sent"), QStringLiteral("Recv"),
                QStringLiteral("Last"), QStringLiteral("Avg"), QStringLiteral("Best"),
                QStringLiteral("Worst"), QStringLiteral("StDev"), QStringLiteral("Jitter")});
  for (const WatchHopRecord& h : std::as_const(watchHops_)) {
    const stats::RoundTripStatistics& f = h.figures;
    const QString node = h.nodes.isEmpty() ? QStringLiteral("???") : nodeLabel(h.nodes.front());
    text += watchRow(QString::number(h.hop), node, width,
                     {watchLoss(f), QString::number(f.sent()), QString::number(f.received()),
                      watchMs(h.lastNs), watchMs(f.averageNs()), watchMs(f.minimumNs()),
                      watchMs(f.maximumNs()), watchMs(f.stdDevNs()), watchMs(f.jitterNs())});
    // Other nodes at the hop (the path balances or changed), with their counts.
    for (qsizetype i = 1; i < h.nodes.size(); ++i)
      text += watchRow(QString(), nodeLabel(h.nodes.at(i)), width,
                       {QString(), QString(), QString::number(h.nodes.at(i).received)});
    // Refusals among the answers (the path ended at this hop), with the
    // latest reason and their count.
    if (h.refusals > 0)
      text += QStringLiteral("     refused %1: %2")
                  .arg(h.refusals == 1 ? QStringLiteral("once")
                                       : QStringLiteral("%1 times").arg(h.refusals),
                       h.refused) +
              kLineEnd;
  }
  // Clearing the rows makes the second call (verdict, then finished) write nothing.
  watchHops_.clear();
  write(text);
}

void TextReportWriter::watchVerdict(const WatchVerdictRecord& v) {
  writeWatchRows();
  QString text = kLineEnd + QStringLiteral("Verdict: ") + v.text + kLineEnd;
  // A negative cycle count means the basis is unknown, and then no tally line is written.
  if (v.cycles >= 0) text += watchTally(watchStartUtcMs_, v.cycles, v.durationMs) + kLineEnd;
  write(text);
}

QString watchTally(qint64 startUtcMs, qint64 cycles, qint64 durationMs) {
  QString text = QStringLiteral("%1 counted").arg(watch::cycleCount(cycles));
  if (durationMs >= 0)
    text += QStringLiteral(" in %1 s").arg(static_cast<double>(durationMs) / 1000.0, 0, 'f', 1);
  if (startUtcMs > 0)
    text += QStringLiteral(" from %1")
                .arg(QDateTime::fromMSecsSinceEpoch(startUtcMs, Qt::UTC)
                         .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss 'UTC'")));
  return text + QLatin1Char('.');
}

void TextReportWriter::paneText(const QString& piece) {
  if (piece.isEmpty()) return;
  QString text = piece;
  // A CR held back from the previous piece is put back in front, so a CR LF split across two
  // pieces still becomes one line end.
  if (pendingCr_) {
    text.prepend(QLatin1Char('\r'));
    pendingCr_ = false;
  }
  if (text.endsWith(QLatin1Char('\r'))) {
    text.chop(1);
    pendingCr_ = true;
  }
  text.replace(QStringLiteral("\r\n"), kLineEnd);
  write(text);
}

void TextReportWriter::finished(const RunEnd&) {
  writeWatchRows();
  QString rest;
  // A CR still held at the end had no LF after it and is written as it is.
  if (pendingCr_) rest = QStringLiteral("\r");
  pendingCr_ = false;
  // Output ending mid-line gets a final line end; if nothing was written at all, none is added.
  if (!last_.isNull() && last_ != QLatin1Char('\n')) rest += kLineEnd;
  write(rest);
}

void TextReportWriter::write(const QString& text) {
  if (text.isEmpty()) return;
  out_.write(text.toLocal8Bit());
  last_ = text.back();
  // Only file devices are flushed after each write, so a report file can be followed while the run
  // goes.
  if (auto* file = qobject_cast<QFileDevice*>(&out_)) file->flush();
}

}  // namespace sonarello::report
