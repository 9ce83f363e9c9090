#pragma once

#include <QFrame>
#include <QLabel>
#include <QString>

namespace sonarello {

// A label that sizes itself to its text whenever the text changes. A
// left-aligned one keeps its left edge; a right-aligned one keeps the
// right edge it had with its first text, and grows to the left.
class StripLabel final : public QLabel {
  Q_OBJECT

 public:
  StripLabel(const QString& text, const QPoint& topLeft, Qt::Alignment alignment, const QFont& font,
             QWidget* parent);

  // Hides QLabel::setText so that every caption change resizes the label.
  void setText(const QString& text);

 private:
  void fit();

  bool anchoredRight_;
  int left_;
  int right_;
};

// The statistics strip under the output pane: sent, received, loss and
// average trip time while a ping run is on; otherwise Label8 alone, with
// the settings summary or the trace set-up line.
class StatisticsStrip final : public QFrame {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(StatisticsStrip)

 public:
  // logicalDpi converts the layout's twips into pixels.
  explicit StatisticsStrip(double logicalDpi, QWidget* parent = nullptr);

  // Hides the seven labels of a ping run; Label8 is never hidden.
  void hideStatistics();
  void showStatistics();
  // Label8 shows summary and the seven other labels are hidden.
  void showSettingsSummary(const QString& summary);

  StripLabel* Label2;  // "Sent:"
  StripLabel* SendLabel;
  StripLabel* Label4;  // "Received:"
  StripLabel* RecvLabel;
  StripLabel* Label5;  // "Loss:"
  StripLabel* LossLabel;
  StripLabel* Label8;  // "Average Trip Time:", the settings summary, the trace set-up
  StripLabel* Label9;  // average trip time
};

}  // namespace sonarello
