#pragma once

#include <QDialog>
#include <QLabel>

class QFrame;
class QPushButton;

namespace sonarello {

// A label that reports a click (press and release on it), for the About
// dialog's links; `index` tells the pair of Label5 labels apart.
class ClickLabel final : public QLabel {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(ClickLabel)

 public:
  explicit ClickLabel(const QString& text, QWidget* parent = nullptr, int index = 0);
  int index() const { return index_; }

 Q_SIGNALS:
  void clicked(int index);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  int index_ = 0;
  bool pressed_ = false;
};

// The About dialog: the program's name and version and two links, one to
// the maker's web site, one to a mail to support. Shown modally; OK is the
// only way to close it.
class About final : public QDialog {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(About)

 public:
  explicit About(QWidget* owner = nullptr);

  // Creates the dialog, shows it modally over `owner` and destroys it once
  // OK has closed it.
  static void showModal(QWidget* owner);

  // "Version: " + major + "." + minor, both in plain decimal.
  static QString versionText(int major, int minor);

  QLabel* picture() const { return Picture1; }
  QLabel* titleLabel() const { return Label1; }
  ClickLabel* versionLabel() const { return Label5_1; }
  ClickLabel* websiteLink() const { return Label4; }
  ClickLabel* supportLink() const { return Label5_0; }
  QPushButton* okButton() const { return cmdOK; }

 public Q_SLOTS:
  // Escape and the window manager's close ask for this; only OK closes.
  void reject() override {}

 private:
  void Form_Load();
  void Label4_Click();
  void Label5_Click(int index);
  void cmdOK_Click();

  QLabel* Picture1 = nullptr;
  QLabel* Label1 = nullptr;
  ClickLabel* Label5_1 = nullptr;
  QFrame* Frame2 = nullptr;
  ClickLabel* Label4 = nullptr;
  ClickLabel* Label5_0 = nullptr;
  QFrame* Frame1 = nullptr;
  QPushButton* cmdOK = nullptr;
};

}  // namespace sonarello
