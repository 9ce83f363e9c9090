/*
 * Presents the watch's hop records as a flat table model, one row per hop and one column per
 * figure. setRows() swaps the whole list but signals only the rows added or removed at the end,
 * plus a change over the rows kept. cellText() gives the text for display, copy and speech, while
 * data() adds tool tips, alignment, the loss colour and an italic own-loss cell.
 */
#include "watchwindow/WatchTableModel.h"

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QPalette>
#include <QStringList>
#include <algorithm>

#include "report/TextReportWriter.h"

namespace sonarello::watchwindow {

namespace {

// The name is left out when it is empty or equal to the address, else "name (address)".
QString nodeText(const report::WatchNodeRecord& n) {
  if (n.name.isEmpty() || n.name == n.address) return n.address;
  return QStringLiteral("%1 (%2)").arg(n.name, n.address);
}

}  // namespace

QColor WatchTableModel::lossAccent() {
  const QColor base = QApplication::palette().color(QPalette::Base);
  // Lightness runs 0 to 255: a base below 128 is dark and gets the lighter red.
  return base.lightness() < 128 ? QColor(0xff, 0x8a, 0x80) : QColor(0xb3, 0x26, 0x1e);
}

const QString WatchTableModel::kOwnMark = QStringLiteral("(own)");
const QString WatchTableModel::kNoAnswer = QStringLiteral("???");

WatchTableModel::WatchTableModel(QObject* parent) : QAbstractTableModel(parent) {}

void WatchTableModel::setRows(const QList<report::WatchHopRecord>& rows) {
  const int before = static_cast<int>(rows_.size());
  const int after = static_cast<int>(rows.size());
  // The begin/end signals bracket the assignment, so views see the row count change together with
  // rows_.
  if (after < before) {
    beginRemoveRows({}, after, before - 1);
    rows_ = rows;
    endRemoveRows();
  } else if (after > before) {
    beginInsertRows({}, before, after - 1);
    rows_ = rows;
    endInsertRows();
  } else {
    rows_ = rows;
  }
  // From 5 rows to 7, rows 5 and 6 are inserted and rows 0 to 4 are marked changed across every
  // column; with no rows kept, no dataChanged is sent.
  const int kept = std::min(before, after);
  if (kept > 0) Q_EMIT dataChanged(index(0, 0), index(kept - 1, ColumnCount - 1));
}

int WatchTableModel::rowCount(const QModelIndex& parent) const {
  // A flat table: any valid parent has no children.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int WatchTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : ColumnCount;
}

QString WatchTableModel::columnTitle(int column) {
  static const QStringList titles = {
      QStringLiteral("Hop"),   QStringLiteral("Node"),  QStringLiteral("Loss %"),
      QStringLiteral("Sent"),  QStringLiteral("Recv"),  QStringLiteral("Last"),
      QStringLiteral("Avg"),   QStringLiteral("Best"),  QStringLiteral("Worst"),
      QStringLiteral("StDev"), QStringLiteral("Jitter")};
  // A column outside the titles has an empty title.
  return column >= 0 && column < titles.size() ? titles.at(column) : QString();
}

QString WatchTableModel::cellText(int row, int column) const {
  // An out-of-range row gives empty text rather than failing.
  if (row < 0 || row >= rows_.size()) return QString();
  const report::WatchHopRecord& h = rows_.at(row);
  const stats::RoundTripStatistics& f = h.figures;
  switch (column) {
    case Hop: return QString::number(h.hop);
    case Node: {
      if (h.nodes.isEmpty()) return kNoAnswer;
      // The node answering now: after a change of path the row shows the
      // new node at once, not the one with the most answers so far.
      QString text = nodeText(h.nodes.value(h.latest, h.nodes.front()));
      // Three nodes show as the current one plus " +2".
      if (h.nodes.size() > 1) text += QStringLiteral(" +%1").arg(h.nodes.size() - 1);
      return text;
    }
    case Loss: {
      const QString loss = report::watchLoss(f);
      // The own mark is added only when there is a loss text to mark.
      return h.ownLoss && !loss.isEmpty() ? loss + QLatin1Char(' ') + kOwnMark : loss;
    }
    case Sent: return QString::number(f.sent());
    case Recv: return QString::number(f.received());
    case Last: return report::watchMs(h.lastNs);
    case Avg: return report::watchMs(f.averageNs());
    case Best: return report::watchMs(f.minimumNs());
    case Worst: return report::watchMs(f.maximumNs());
    case StDev: return report::watchMs(f.stdDevNs());
    case Jitter: return report::watchMs(f.jitterNs());
    default: return QString();
  }
}

QString WatchTableModel::toolTip(int row, int column) const {
  // Reads the row unchecked and relies on data() having checked it already.
  const report::WatchHopRecord& h = rows_.at(row);
  if (column == Node) {
    if (h.nodes.isEmpty()) return QStringLiteral("Nothing has answered at hop %1.").arg(h.hop);
    QStringList lines;
    // One line per node with its answer count, joined by newlines below.
    for (const report::WatchNodeRecord& n : h.nodes)
      lines << QStringLiteral("%1: %2 answers").arg(nodeText(n)).arg(n.received);
    // The path ended here: the node refused the probes.
    if (h.refusals > 0)
      lines << QStringLiteral("%1 of them refusals: %2").arg(h.refusals).arg(h.refused);
    return lines.join(QLatin1Char('\n'));
  }
  if (column == Loss && h.ownLoss)
    return QStringLiteral(
               "Hop %1 drops only its own replies: later hops do not show this loss, so it is "
               "not loss on the path.")
        .arg(h.hop);
  return QString();
}

QVariant WatchTableModel::data(const QModelIndex& index, int role) const {
  // An invalid index or a row past the end gives an empty variant for every role.
  if (!index.isValid() || index.row() >= rows_.size()) return {};
  const int column = index.column();
  const report::WatchHopRecord& h = rows_.at(index.row());
  switch (role) {
    case Qt::DisplayRole: return cellText(index.row(), column);
    case Qt::AccessibleTextRole: {
      // A screen reader says what the eye reads from the column's place.
      const QString text = cellText(index.row(), column);
      // Speaks the own loss as a sentence in place of the "(own)" mark.
      if (column == Loss && h.ownLoss)
        return QStringLiteral("%1 percent, this router's own loss")
            .arg(report::watchLoss(h.figures));
      // An empty cell is spoken as "no value" rather than as silence.
      return text.isEmpty() ? QStringLiteral("no value") : text;
    }
    case Qt::ToolTipRole: {
      const QString tip = toolTip(index.row(), column);
      // An empty tip becomes a null variant, so the view shows no tip.
      return tip.isEmpty() ? QVariant() : QVariant(tip);
    }
    case Qt::TextAlignmentRole:
      // The node text aligns left, every figure right.
      return QVariant::fromValue(column == Node ? Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter)
                                                : Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
    case Qt::ForegroundRole:
      // Any lost probe colours the loss cell, whatever its percentage.
      if (column == Loss && h.figures.lost() > 0) return lossAccent();
      return {};
    case Qt::FontRole:
      // An own loss is set in italics as well as marked.
      if (column == Loss && h.ownLoss) {
        QFont f;
        f.setItalic(true);
        return f;
      }
      return {};
    default: return {};
  }
}

QVariant WatchTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal) return {};
  if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return columnTitle(section);
  return {};
}

}  // namespace sonarello::watchwindow
