#include "report/TextReportWriter.h"

#include <QFileDevice>
#include <QIODevice>

#include "watch/WatchVerdict.h"

namespace sonarello::report {

namespace {
const QString kLineEnd = QStringLiteral("\n");

constexpr int kNodeWidth = 30;

QString watchRow(const QString& hop, const QString& node, const QStringList& figures) {
  QString line = hop.rightJustified(3) + QStringLiteral("  ") + node.leftJustified(kNodeWidth);
  const int widths[] = {7, 6, 6, 8, 8, 8, 8, 8, 8};
  for (int i = 0; i < figures.size() && i < 9; ++i)
    line += QLatin1Char(' ') + figures.at(i).rightJustified(widths[i]);
  while (line.endsWith(QLatin1Char(' '))) line.chop(1);
  return line + kLineEnd;
}
}  // namespace

QString watchMs(qint64 ns) { return ns < 0 ? QString() : watch::hundredthsOfMs(ns); }

QString watchLoss(const stats::RoundTripStatistics& f) {
  if (f.sent() <= 0) return QString();
  return QString::number(static_cast<double>(f.lost()) * 100.0 / static_cast<double>(f.sent()), 'f',
                         1);
}

void TextReportWriter::started(const RunInfo& info) {
  if (info.kind != ReportKind::Watch) return;
  QString target = info.name;
  if (!info.address.isEmpty() && info.address != info.name)
    target += QStringLiteral(" [%1]").arg(info.address);
  if (info.port) target += QStringLiteral(" on TCP port %1").arg(info.port);
  const QString cycles = info.count > 0 ? QStringLiteral("%1 cycles").arg(info.count)
                                        : QStringLiteral("cycles until stopped");
  write(QStringLiteral("Watching the route to %1: %2, %3 hops max, every %4 ms")
            .arg(target, cycles)
            .arg(info.maxHops)
            .arg(info.intervalMs) +
        kLineEnd);
}

void TextReportWriter::watchHop(const WatchHopRecord& h) {
  if (!watchRows_) {
    watchRows_ = true;
    write(kLineEnd +
          watchRow(QStringLiteral("Hop"), QStringLiteral("Node"),
                   {QStringLiteral("Loss %"), QStringLiteral("Sent"), QStringLiteral("Recv"),
                    QStringLiteral("Last"), QStringLiteral("Avg"), QStringLiteral("Best"),
                    QStringLiteral("Worst"), QStringLiteral("StDev"), QStringLiteral("Jitter")}));
  }
  const stats::RoundTripStatistics& f = h.figures;
  const QString loss = watchLoss(f);
  const auto label = [](const WatchNodeRecord& n) { return n.name.isEmpty() ? n.address : n.name; };
  const QString node = h.nodes.isEmpty() ? QStringLiteral("???") : label(h.nodes.front());
  write(watchRow(QString::number(h.hop), node,
                 {loss, QString::number(f.sent()), QString::number(f.received()), watchMs(h.lastNs),
                  watchMs(f.averageNs()), watchMs(f.minimumNs()), watchMs(f.maximumNs()),
                  watchMs(f.stdDevNs()), watchMs(f.jitterNs())}));
  // Other nodes at the hop (the path balances or changed), with their counts.
  for (qsizetype i = 1; i < h.nodes.size(); ++i)
    write(watchRow(QString(), label(h.nodes.at(i)),
                   {QString(), QString(), QString::number(h.nodes.at(i).received)}));
}

void TextReportWriter::watchVerdict(const WatchVerdictRecord& v) {
  write(kLineEnd + QStringLiteral("Verdict: ") + v.text + kLineEnd);
}

void TextReportWriter::paneText(const QString& piece) {
  if (piece.isEmpty()) return;
  QString text = piece;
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
  QString rest;
  if (pendingCr_) rest = QStringLiteral("\r");
  pendingCr_ = false;
  if (!last_.isNull() && last_ != QLatin1Char('\n')) rest += kLineEnd;
  write(rest);
}

void TextReportWriter::write(const QString& text) {
  if (text.isEmpty()) return;
  out_.write(text.toLocal8Bit());
  last_ = text.back();
  if (auto* file = qobject_cast<QFileDevice*>(&out_)) file->flush();
}

}  // namespace sonarello::report
