/*
 * Steps the number in a bound text box. Arrow clicks, and Up/Down key presses caught by a filter
 * installed on the box, both go through stepBy. It reads the box's number, or falls back to the
 * stored position. It adds one step in the given direction, clamps the sum to the range and writes
 * it back in plain decimal. setBuddy moves the filter from the old box to the new one, so only one
 * box is watched at a time.
 */
#include "setup/UpDown.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <algorithm>

#include "common/Numbers.h"
#include "settings/NumberText.h"

namespace sonarello {

UpDown::UpDown(QWidget* parent)
    : QWidget(parent), up_(new QToolButton(this)), down_(new QToolButton(this)) {
  for (QToolButton* b : {up_, down_}) {
    // Without focus the arrows leave the keyboard focus in the text box.
    b->setFocusPolicy(Qt::NoFocus);
    b->setAutoRepeat(true);
    b->setIconSize(QSize(6, 6));
  }
  up_->setArrowType(Qt::UpArrow);
  down_->setArrowType(Qt::DownArrow);
  connect(up_, &QToolButton::clicked, this, &UpDown::stepUp);
  connect(down_, &QToolButton::clicked, this, &UpDown::stepDown);
}

void UpDown::setBuddy(QLineEdit* box) {
  if (buddy_) buddy_->removeEventFilter(this);
  buddy_ = box;
  if (buddy_) buddy_->installEventFilter(this);
}

void UpDown::setRange(int lower, int upper) {
  lower_ = lower;
  // An upper bound below the lower is raised to it: setRange(10, 5) gives 10..10, which std::clamp
  // below requires.
  upper_ = std::max(lower, upper);
}

void UpDown::resizeEvent(QResizeEvent*) {
  // The upper arrow takes the rounded-down half: a 21-pixel control splits 10 and 11.
  const int half = height() / 2;
  up_->setGeometry(0, 0, width(), half);
  down_->setGeometry(0, half, width(), height() - half);
}

bool UpDown::eventFilter(QObject* watched, QEvent* event) {
  if (watched == buddy_ && event->type() == QEvent::KeyPress && isEnabled()) {
    const auto* key = static_cast<QKeyEvent*>(event);
    // Only unmodified or keypad arrows step, and returning true keeps the box from also moving its
    // cursor.
    if (key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier) {
      if (key->key() == Qt::Key_Up) {
        stepUp();
        return true;
      }
      if (key->key() == Qt::Key_Down) {
        stepDown();
        return true;
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}

void UpDown::stepBy(int direction) {
  qint64 current = position_;
  qint32 typed = 0;
  // Summing in 64 bits avoids int overflow: range 0..100, step 10, box "95", Up gives 105, clamped
  // to 100.
  if (buddy_ && parseWholeNumber(buddy_->text(), &typed)) current = typed;
  const qint64 next =
      std::clamp<qint64>(current + qint64(direction) * step_, qint64(lower_), qint64(upper_));
  position_ = static_cast<int>(next);
  if (buddy_) buddy_->setText(plainDecimal(position_));
}

}  // namespace sonarello
