#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QList>

#include "report/ReportWriter.h"

// The route watch window's table: one row per hop, the report's records
// (report/WatchReport's watchHopRecords) shown as cells. The texts are the
// text report's (times in ms to the hundredth, loss with one decimal), so
// a copied table and a saved report agree figure for figure.
//
// setRows() takes a whole new table at once; rows that stay keep their
// place (and the view its selection), rows that join or leave are
// inserted or removed at the end, as a path gets longer or shorter.
namespace sonarello::watchwindow {

class WatchTableModel final : public QAbstractTableModel {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(WatchTableModel)

 public:
  enum Column { Hop, Node, Loss, Sent, Recv, Last, Avg, Best, Worst, StDev, Jitter, ColumnCount };

  // Marks a loss that is the router's own (later hops do not show it).
  static const QString kOwnMark;
  // What a hop where nothing ever answered shows as its node.
  static const QString kNoAnswer;

  explicit WatchTableModel(QObject* parent = nullptr);

  void setRows(const QList<report::WatchHopRecord>& rows);
  const QList<report::WatchHopRecord>& rows() const { return rows_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

  // The loss accent: a red that keeps its contrast on the palette's base,
  // darker on a light base and lighter on a dark one.
  static QColor lossAccent();

  // The text a cell shows, as copied.
  QString cellText(int row, int column) const;
  static QString columnTitle(int column);

 private:
  QString toolTip(int row, int column) const;

  QList<report::WatchHopRecord> rows_;
};

}  // namespace sonarello::watchwindow
