/*
 * Formats a watch snapshot as tab-separated text: a fixed header row, one line per hop record, a
 * blank line, then labelled lines about the run. Node and figure texts come from the same helpers
 * the table model and text report use, and the own-loss mark gets its own column.
 */
#include "watchwindow/WatchTableText.h"

#include <QDateTime>
#include <QStringList>

#include "report/TextReportWriter.h"
#include "watchwindow/WatchSave.h"
#include "watchwindow/WatchTableModel.h"

namespace sonarello::watchwindow {

namespace {

// Gives "name", "name [address]" when the address differs, plus " on TCP port N" when a port is
// set.
QString targetText(const report::RunInfo& info) {
  QString text = info.name;
  if (!info.address.isEmpty() && info.address != info.name)
    text += QStringLiteral(" [%1]").arg(info.address);
  // Port 0 adds no port part.
  if (info.port) text += QStringLiteral(" on TCP port %1").arg(info.port);
  return text;
}

}  // namespace

QString tableText(const WatchSnapshot& s) {
  const QLatin1Char tab('\t');
  const QLatin1Char lineEnd('\n');
  const QStringList header = {
      QStringLiteral("Hop"),         QStringLiteral("Node"),   QStringLiteral("Address"),
      QStringLiteral("Other nodes"), QStringLiteral("Loss %"), QStringLiteral("Own loss"),
      QStringLiteral("Sent"),        QStringLiteral("Recv"),   QStringLiteral("Last"),
      QStringLiteral("Avg"),         QStringLiteral("Best"),   QStringLiteral("Worst"),
      QStringLiteral("StDev"),       QStringLiteral("Jitter")};
  QString text = header.join(tab) + lineEnd;
  for (const report::WatchHopRecord& h : s.rows) {
    const stats::RoundTripStatistics& f = h.figures;
    QString name = WatchTableModel::kNoAnswer;
    QString address;
    QStringList others;
    if (!h.nodes.isEmpty()) {
      // A latest index outside the node list falls back to the first node, as in the table.
      const qsizetype shown = h.latest < h.nodes.size() ? h.latest : 0;
      const report::WatchNodeRecord& node = h.nodes.at(shown);
      // The name cell is empty when the name is only the address, which has its own cell.
      name = node.name == node.address ? QString() : node.name;
      address = node.address;
      for (qsizetype i = 0; i < h.nodes.size(); ++i)
        if (i != shown) others << h.nodes.at(i).address;
    }
    const QString loss = report::watchLoss(f);
    const QStringList cells = {QString::number(h.hop),
                               name,
                               address,
                               others.join(QLatin1Char(' ')),
                               loss,
                               h.ownLoss && !loss.isEmpty() ? QStringLiteral("own") : QString(),
                               QString::number(f.sent()),
                               QString::number(f.received()),
                               report::watchMs(h.lastNs),
                               report::watchMs(f.averageNs()),
                               report::watchMs(f.minimumNs()),
                               report::watchMs(f.maximumNs()),
                               report::watchMs(f.stdDevNs()),
                               report::watchMs(f.jitterNs())};
    text += cells.join(tab) + lineEnd;
  }
  // The blank line that separates the hops from the run's lines.
  text += lineEnd;
  text += QStringLiteral("Target") + tab + targetText(s.info) + lineEnd;
  // A start time of zero or less leaves out the Started line.
  if (s.info.startUtcMs > 0)
    text += QStringLiteral("Started") + tab +
            QDateTime::fromMSecsSinceEpoch(s.info.startUtcMs, Qt::UTC)
                .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss 'UTC'")) +
            lineEnd;
  // A negative duration leaves the line out; 12,345 ms prints as "12.3 s".
  if (s.verdict.durationMs >= 0)
    text +=
        QStringLiteral("Duration") + tab +
        QStringLiteral("%1 s").arg(static_cast<double>(s.verdict.durationMs) / 1000.0, 0, 'f', 1) +
        lineEnd;
  // A negative cycle count leaves out the Cycles line.
  if (s.verdict.cycles >= 0)
    text += QStringLiteral("Cycles") + tab + QString::number(s.verdict.cycles) + lineEnd;
  // The Verdict line is always written, even when its text is empty.
  text += QStringLiteral("Verdict") + tab + s.verdict.text + lineEnd;
  return text;
}

}  // namespace sonarello::watchwindow
