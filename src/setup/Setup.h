#pragma once

#include <QDialog>

#include "settings/PingSettings.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace sonarello {

class UpDown;

// The Setup dialog: edits the ping settings and the host history. It works
// directly on the settings and on the main window's host box (the history
// while the program runs) and never touches the store. Create it afresh
// for every opening and run it with exec(): the load corrections happen in
// the constructor, OK commits (partly, when a later check fails) and
// rebuilds the host box, Cancel and a close by the window system commit
// nothing more.
//
// Neither button answers Enter or Escape; the three number boxes take
// digits and Backspace only.
class Setup final : public QDialog {
  Q_OBJECT

 public:
  Setup(PingSettings& settings, QComboBox& hostBox, QWidget* parent = nullptr);

  // The character code a key press types, as the digit filter sees it:
  // 13 for Enter, 27 for Escape, 8 for Backspace, 1 to 26 for Ctrl with a
  // letter, else the first character of the typed text (with Alt or Meta
  // held too: an access key never reaches a box, so such a key types its
  // character); -1 when the key types no character (arrows, Delete, Tab).
  static int typedCharacter(const QKeyEvent* event);

  // The controls, by their names (also their object names).
  QGroupBox* Frame1() const { return Frame1_; }
  QLabel* Label5() const { return Label5_; }
  QLineEdit* Text3() const { return Text3_; }
  UpDown* UpDown3() const { return UpDown3_; }
  QCheckBox* Check1() const { return Check1_; }
  QLabel* Label1() const { return Label1_; }
  QComboBox* text1() const { return text1_; }
  QLabel* Label3() const { return Label3_; }
  QLabel* Label2() const { return Label2_; }
  QLineEdit* Text2() const { return Text2_; }
  UpDown* UpDown1() const { return UpDown1_; }
  QLabel* Label4() const { return Label4_; }
  QLabel* Label6() const { return Label6_; }
  QLineEdit* Text4() const { return Text4_; }
  UpDown* UpDown2() const { return UpDown2_; }
  QLabel* Label7() const { return Label7_; }
  QGroupBox* Frame2() const { return Frame2_; }
  QListWidget* List1() const { return List1_; }
  QPushButton* Command3() const { return Command3_; }
  QPushButton* Command5() const { return Command5_; }
  QPushButton* Command1() const { return Command1_; }
  QPushButton* Command2() const { return Command2_; }

 public Q_SLOTS:
  void Command1Click();  // OK
  void Command2Click();  // Cancel
  void Check1Click();    // Continuous
  void Command3Click();  // Add
  void Command5Click();  // Remove

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void buildControls();
  void load();
  // Passes digits and Backspace; any other code beeps, is discarded
  // (the result is 0) and shows "Numbers only please!".
  int digitFilter(int keyCode);
  void refuse(QWidget* control, const QString& message);

  PingSettings& settings_;
  QComboBox& hostBox_;

  QGroupBox* Frame1_ = nullptr;
  QLabel* Label5_ = nullptr;
  QLineEdit* Text3_ = nullptr;
  UpDown* UpDown3_ = nullptr;
  QCheckBox* Check1_ = nullptr;
  QLabel* Label1_ = nullptr;
  QComboBox* text1_ = nullptr;
  QLabel* Label3_ = nullptr;
  QLabel* Label2_ = nullptr;
  QLineEdit* Text2_ = nullptr;
  UpDown* UpDown1_ = nullptr;
  QLabel* Label4_ = nullptr;
  QLabel* Label6_ = nullptr;
  QLineEdit* Text4_ = nullptr;
  UpDown* UpDown2_ = nullptr;
  QLabel* Label7_ = nullptr;
  QGroupBox* Frame2_ = nullptr;
  QListWidget* List1_ = nullptr;
  QPushButton* Command3_ = nullptr;
  QPushButton* Command5_ = nullptr;
  QPushButton* Command1_ = nullptr;
  QPushButton* Command2_ = nullptr;
};

}  // namespace sonarello
