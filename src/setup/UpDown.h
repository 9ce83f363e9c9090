#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

namespace sonarello {

// A pair of arrows bound to a text box. An arrow (or the Up/Down key in
// the box) steps the box's number by the step, keeps the result within
// the range and writes it into the box in plain decimal. The range bounds
// only what the arrows produce: a number typed into the box is not
// limited. When the box holds no whole number, the arrows step from the
// control's own position (the last value it wrote, or its initial one).
class UpDown final : public QWidget {
  Q_OBJECT

 public:
  explicit UpDown(QWidget* parent = nullptr);

  void setBuddy(QLineEdit* box);
  QLineEdit* buddy() const { return buddy_; }

  void setRange(int lower, int upper);
  void setStep(int step) { step_ = step; }
  void setPosition(int position) { position_ = position; }
  int lower() const { return lower_; }
  int upper() const { return upper_; }
  int step() const { return step_; }
  int position() const { return position_; }

  QToolButton* upArrow() const { return up_; }
  QToolButton* downArrow() const { return down_; }

 public Q_SLOTS:
  void stepUp() { stepBy(1); }
  void stepDown() { stepBy(-1); }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void stepBy(int direction);

  QToolButton* up_;
  QToolButton* down_;
  QLineEdit* buddy_ = nullptr;
  int lower_ = 0;
  int upper_ = 100;
  int step_ = 1;
  int position_ = 0;
};

}  // namespace sonarello
