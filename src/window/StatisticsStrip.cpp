/*
 * Builds a framed strip of labels placed at twip coordinates and switches it between the trip
 * counters and a one-line settings summary. Each StripLabel records its left edge and the right
 * edge of its first size. When its text changes, fit() resizes it to the new size hint and moves a
 * right-aligned label so that its right edge stays put.
 */
#include "window/StatisticsStrip.h"

#include "common/Twips.h"

namespace sonarello {

StripLabel::StripLabel(const QString& text, const QPoint& topLeft, Qt::Alignment alignment,
                       const QFont& font, QWidget* parent)
    : QLabel(parent), anchoredRight_(alignment & Qt::AlignRight), left_(topLeft.x()), right_(0) {
  setFont(font);
  setAlignment(alignment | Qt::AlignVCenter);
  setAutoFillBackground(false);  // transparent over the strip
  move(topLeft);
  QLabel::setText(text);
  resize(sizeHint());
  // This is set after the first resize so that fit() keeps a right-aligned label's right edge at
  // this spot.
  right_ = left_ + width();
}

void StripLabel::setText(const QString& text) {
  // Unchanged text returns early and leaves the geometry as it is.
  if (text == QLabel::text()) return;
  QLabel::setText(text);
  fit();
}

void StripLabel::fit() {
  const QSize size = sizeHint();
  // For example, a right-aligned label made at x 100 with width 30 has right_ 130; new text with a
  // hint 50 wide moves it to x 80.
  const int x = anchoredRight_ ? right_ - size.width() : left_;
  setGeometry(x, y(), size.width(), size.height());
}

StatisticsStrip::StatisticsStrip(double logicalDpi, QWidget* parent) : QFrame(parent) {
  setFrameStyle(QFrame::Box | QFrame::Sunken);
  // The strip overlaps the pane's lower edge; it hides it under a
  // background of its own.
  setAutoFillBackground(true);
  QFont own(QStringLiteral("MS Sans Serif"));
  own.setPointSizeF(8.25);
  own.setBold(false);
  setFont(own);

  QFont arial(QStringLiteral("Arial"));
  arial.setPointSizeF(8.25);
  arial.setBold(false);  // not the window's bold
  // Turns twip coordinates into pixels at the given logical DPI, so the layout scales with the
  // screen.
  const auto at = [logicalDpi](int x, int y) {
    return QPoint(twipsToPx(x, logicalDpi), twipsToPx(y, logicalDpi));
  };
  const Qt::Alignment right = Qt::AlignRight;
  const Qt::Alignment left = Qt::AlignLeft;

  Label2 = new StripLabel(QStringLiteral("Sent:"), at(240, 195), right, arial, this);
  SendLabel = new StripLabel(QStringLiteral("0"), at(720, 195), left, arial, this);
  Label4 = new StripLabel(QStringLiteral("Received:"), at(1560, 195), right, arial, this);
  RecvLabel = new StripLabel(QStringLiteral("0"), at(2400, 195), left, arial, this);
  Label5 = new StripLabel(QStringLiteral("Loss:"), at(3120, 195), right, arial, this);
  LossLabel = new StripLabel(QStringLiteral("0%"), at(3720, 195), left, arial, this);
  Label8 = new StripLabel(QStringLiteral("Average Trip Time:"), at(4560, 195), right, arial, this);
  Label9 = new StripLabel(QStringLiteral("0 ms"), at(6000, 195), left, arial, this);

  Label2->setObjectName(QStringLiteral("Label2"));
  SendLabel->setObjectName(QStringLiteral("SendLabel"));
  Label4->setObjectName(QStringLiteral("Label4"));
  RecvLabel->setObjectName(QStringLiteral("RecvLabel"));
  Label5->setObjectName(QStringLiteral("Label5"));
  LossLabel->setObjectName(QStringLiteral("LossLabel"));
  Label8->setObjectName(QStringLiteral("Label8"));
  Label9->setObjectName(QStringLiteral("Label9"));
}

void StatisticsStrip::hideStatistics() {
  // Label8 is not in the list, so whatever it shows, the trip-time caption or a summary, stays
  // visible.
  for (StripLabel* l : {Label9, Label5, Label4, Label2, LossLabel, SendLabel, RecvLabel}) l->hide();
}

void StatisticsStrip::showStatistics() {
  for (StripLabel* l : {Label9, Label5, Label4, Label2, LossLabel, SendLabel, RecvLabel}) l->show();
}

void StatisticsStrip::showSettingsSummary(const QString& summary) {
  // The summary reuses the trip-time caption's label. Hiding the other labels afterwards leaves it
  // as the only one shown.
  Label8->setText(summary);
  Label8->show();
  hideStatistics();
}

}  // namespace sonarello
