/*
 * Builds a fixed-size modal dialog, laid out in twips, that edits the shared PingSettings and the
 * main window's host box in place. The constructor builds the controls, and load() then copies the
 * settings and the host box's entries into them, correcting some out-of-range settings on the way.
 * OK (Command1Click) checks the boxes one at a time and commits each value as soon as it passes,
 * then rebuilds the host box from the list; Cancel only closes. Key presses in the three number
 * boxes pass through eventFilter, which turns each into a character code and drops all but digits
 * and backspace.
 */
#include "setup/Setup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "common/Numbers.h"
#include "common/Twips.h"
#include "settings/NumberText.h"
#include "setup/UpDown.h"
#include "window/Beep.h"
#include "window/HelpContext.h"
#include "window/InputBox.h"
#include "window/MessageBox.h"

namespace sonarello {

namespace {

// The interval and timeout arrows: from 100 ms up in steps of 50 ms.
constexpr int kMsLower = 100;
constexpr int kMsStep = 50;
constexpr int kMsUpper = 9999;

// How many host box entries load() reads and how many list rows OK writes back.
constexpr int kHostRowsKept = 20;

QFont arial() {
  QFont f(QStringLiteral("Arial"));
  f.setPointSizeF(8.25);
  return f;
}

QFont dialogFont() {
  QFont f(QStringLiteral("MS Sans Serif"));
  f.setPointSizeF(8.25);
  return f;
}

// Sets the object name and returns the same pointer, so a widget can be created and named in one
// expression.
template <typename W>
W* named(W* w, const char* name) {
  w->setObjectName(QString::fromLatin1(name));
  return w;
}

}  // namespace

Setup::Setup(PingSettings& settings, QComboBox& hostBox, QWidget* parent)
    : QDialog(parent), settings_(settings), hostBox_(hostBox) {
  setObjectName(QStringLiteral("Setup"));
  setWindowTitle(QStringLiteral("Setup"));
  // Small caption bar, no close box, no system menu, no minimize or
  // maximize, not in the task bar.
  setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setModal(true);
  setFont(arial());
  setFixedSize(twipsToPx(5895, logicalDpiX()), twipsToPx(3975, logicalDpiY()));
  // The controls must exist before load() fills them.
  buildControls();
  load();
}

void Setup::buildControls() {
  // Every placement in this method converts with the horizontal DPI, for heights and vertical
  // positions too.
  const double dpi = logicalDpiX();
  auto place = [dpi](QWidget* w, int x, int y, int width, int height) {
    w->setGeometry(twipsRect(x, y, width, height, dpi));
  };
  // Unlike place(), the label takes the size of its text, so only its position is given.
  auto placeSized = [dpi](QLabel* l, int x, int y) {
    l->move(twipsToPx(x, dpi), twipsToPx(y, dpi));
    l->adjustSize();
  };
  auto label = [](QWidget* parent, const char* name, const QString& text, bool right) {
    auto* l = named(new QLabel(text, parent), name);
    l->setFont(arial());
    l->setAlignment((right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop);
    return l;
  };
  auto numberBox = [this](QWidget* parent, const char* name, const QString& designText) {
    auto* box = named(new QLineEdit(designText, parent), name);
    box->setFont(arial());
    // Typed characters go through the digit filter; composed input would
    // pass it by.
    box->setAttribute(Qt::WA_InputMethodEnabled, false);
    // Makes this dialog's eventFilter see each key press before the box does.
    box->installEventFilter(this);
    return box;
  };
  // The arrows step the value of their buddy box; position sets their starting value.
  auto upDown = [](QWidget* parent, const char* name, QLineEdit* box, int lower, int upper,
                   int step, int position) {
    auto* u = named(new UpDown(parent), name);
    u->setBuddy(box);
    u->setRange(lower, upper);
    u->setStep(step);
    u->setPosition(position);
    return u;
  };
  auto button = [](QWidget* parent, const char* name, const QString& text) {
    auto* b = named(new QPushButton(text, parent), name);
    b->setFont(arial());
    // Enter and Escape press no button of this dialog.
    b->setAutoDefault(false);
    b->setDefault(false);
    return b;
  };

  Frame1_ = named(new QGroupBox(QStringLiteral("Ping / Trace Route Options"), this), "Frame1");
  Frame1_->setFont(dialogFont());
  place(Frame1_, 120, 120, 4755, 2175);

  Label5_ = label(Frame1_, "Label5", QStringLiteral("Number of Packets to transmit:"), true);
  placeSized(Label5_, 210, 360);
  Text3_ = numberBox(Frame1_, "Text3", QStringLiteral("15"));
  place(Text3_, 2520, 360, 550, 315);
  UpDown3_ = upDown(Frame1_, "UpDown3", Text3_, 1, 1000, 1, 15);
  place(UpDown3_, 3075, 360, 195, 315);
  Check1_ = named(new QCheckBox(QStringLiteral("Continuous"), Frame1_), "Check1");
  Check1_->setFont(arial());
  place(Check1_, 3360, 360, 1335, 225);

  Label1_ = label(Frame1_, "Label1", QStringLiteral("Packet size:"), true);
  placeSized(Label1_, 240, 840);
  text1_ = named(new QComboBox(Frame1_), "text1");
  text1_->setFont(arial());
  place(text1_, 1320, 840, 780, 330);
  Label3_ = label(Frame1_, "Label3", QStringLiteral("bytes"), false);
  place(Label3_, 2280, 840, 495, 225);

  Label2_ = label(Frame1_, "Label2", QStringLiteral("Interval:"), true);
  place(Label2_, 240, 1290, 870, 225);
  Text2_ = numberBox(Frame1_, "Text2", QStringLiteral("1000"));
  place(Text2_, 1320, 1290, 550, 315);
  UpDown1_ = upDown(Frame1_, "UpDown1", Text2_, kMsLower, kMsUpper, kMsStep, 1000);
  place(UpDown1_, 1860, 1290, 240, 315);
  Label4_ = label(Frame1_, "Label4", QStringLiteral("Miliseconds"), false);
  place(Label4_, 2280, 1290, 855, 225);

  Label6_ = label(Frame1_, "Label6", QStringLiteral("Timeout:"), true);
  place(Label6_, 240, 1710, 870, 225);
  Text4_ = numberBox(Frame1_, "Text4", QStringLiteral("3000"));
  place(Text4_, 1320, 1710, 550, 315);
  UpDown2_ = upDown(Frame1_, "UpDown2", Text4_, kMsLower, kMsUpper, kMsStep, 100);
  place(UpDown2_, 1860, 1710, 240, 315);
  Label7_ = label(Frame1_, "Label7", QStringLiteral("Miliseconds"), false);
  place(Label7_, 2280, 1710, 855, 225);

  Frame2_ = named(new QGroupBox(QStringLiteral("Host List Maintenance"), this), "Frame2");
  Frame2_->setFont(arial());
  place(Frame2_, 120, 2400, 4755, 1515);
  List1_ = named(new QListWidget(Frame2_), "List1");
  List1_->setFont(arial());
  List1_->setSelectionMode(QAbstractItemView::SingleSelection);
  List1_->setSortingEnabled(false);
  place(List1_, 120, 300, 3675, 1110);
  Command3_ = button(Frame2_, "Command3", QStringLiteral("&Add"));
  place(Command3_, 3840, 360, 850, 300);
  Command5_ = button(Frame2_, "Command5", QStringLiteral("&Remove"));
  place(Command5_, 3840, 720, 850, 300);

  Command1_ = button(this, "Command1", QStringLiteral("&OK"));
  place(Command1_, 4980, 240, 855, 330);
  Command2_ = button(this, "Command2", QStringLiteral("&Cancel"));
  place(Command2_, 4980, 600, 855, 330);

  setHelpContext(this, 20);
  setHelpContext(Frame1_, 410);  // also Check1 and the arrows, through their frame
  setHelpContext(Text4_, 420);
  setHelpContext(Text3_, 430);
  setHelpContext(text1_, 440);
  setHelpContext(Text2_, 450);
  setHelpContext(Command2_, 460);
  setHelpContext(Command1_, 470);
  // The host list has its own topic.
  for (QWidget* w : {static_cast<QWidget*>(Frame2_), static_cast<QWidget*>(List1_),
                     static_cast<QWidget*>(Command3_), static_cast<QWidget*>(Command5_)}) {
    setHelpContext(w, 520);
  }

  // Check1 is connected before load() runs, so checking it there also triggers Check1Click.
  connect(Command1_, &QPushButton::clicked, this, &Setup::Command1Click);
  connect(Command2_, &QPushButton::clicked, this, &Setup::Command2Click);
  connect(Check1_, &QCheckBox::toggled, this, &Setup::Check1Click);
  connect(Command3_, &QPushButton::clicked, this, &Setup::Command3Click);
  connect(Command5_, &QPushButton::clicked, this, &Setup::Command5Click);

  // showEvent sets this focus again once the dialog appears.
  Command1_->setFocus();
}

// Fills the controls from the settings and the host box. The corrections
// of out-of-range values change the settings at once, whether the dialog
// is then confirmed or cancelled.
void Setup::load() {
  text1_->addItems({QStringLiteral("32"), QStringLiteral("64"), QStringLiteral("128"),
                    QStringLiteral("256"), QStringLiteral("512")});
  // A size of zero or below becomes 64 before the list is searched.
  if (settings_.PingSize <= 0) settings_.PingSize = 64;
  // With no match the last entry stays selected; PingSize keeps its
  // value until OK.
  const int entries = text1_->count();
  // Each entry is selected in turn and the loop stops on a match: PingSize 128 stops at index 2.
  for (int i = 0; i < entries; ++i) {
    text1_->setCurrentIndex(i);
    if (text1_->currentText().toInt() == settings_.PingSize) break;
  }

  if (settings_.PingInterval <= 0) settings_.PingInterval = 1000;
  Text2_->setText(plainDecimal(settings_.PingInterval));

  // A count of zero or below becomes 10 here.
  if (settings_.PingCount <= 0) settings_.PingCount = 10;
  Text3_->setText(plainDecimal(settings_.PingCount));

  if (settings_.PingContinuous) {
    Check1_->setChecked(true);
    Text3_->setEnabled(false);
    UpDown3_->setEnabled(false);
  }

  // A timeout of 10 ms or less becomes 6000.
  if (settings_.PingTimeout <= 10) settings_.PingTimeout = 6000;
  Text4_->setText(plainDecimal(settings_.PingTimeout));

  List1_->clear();
  // Only the host box's first 20 entries are read; empty entries are skipped.
  for (int j = 0; j < kHostRowsKept; ++j) {
    const QString entry = hostBox_.itemText(j);  // empty past the last entry
    if (!entry.isEmpty()) List1_->addItem(entry);
  }
}

// The focus moves first, so the refused control has it again once the message is closed.
void Setup::refuse(QWidget* control, const QString& message) {
  control->setFocus();
  showMessage(this, message, MessageIcon::Exclamation);
}

// OK: checks and commits in order; a failed check leaves what was already
// committed in effect and the dialog open.
void Setup::Command1Click() {
  qint32 number = 0;

  // The packet size box is not made editable, so its text is the selected entry; passing the check
  // commits the size before any later box is checked.
  if (text1_->currentText().isEmpty() || !parseWholeNumber(text1_->currentText(), &number)) {
    refuse(text1_, QStringLiteral("Please enter a valid Packet size"));
    return;
  }
  settings_.PingSize = number;

  // Text that is not a whole 32-bit number (pasted, or too many digits)
  // is refused like an empty box rather than read as some other value.
  if (Text2_->text().isEmpty() || !parseWholeNumber(Text2_->text(), &number)) {
    refuse(Text2_, QStringLiteral("Please enter a valid Interval"));
    return;
  }
  settings_.PingInterval = number;

  // With Continuous checked the count box is not read, and PingCount keeps its previous value.
  if (Check1_->isChecked()) {
    settings_.PingContinuous = true;
  } else {
    // An empty box becomes "0", which fails the check below, so the message appears with 0 shown.
    if (Text3_->text().isEmpty()) Text3_->setText(QStringLiteral("0"));
    if (!parseWholeNumber(Text3_->text(), &number) || number <= 0) {
      refuse(Text3_, QStringLiteral("Please enter a valid number of Packets to send"));
      return;
    }
    settings_.PingCount = number;
    settings_.PingContinuous = false;
  }

  // Same as the count: an empty timeout box becomes "0" and is refused.
  if (Text4_->text().isEmpty()) Text4_->setText(QStringLiteral("0"));
  if (!parseWholeNumber(Text4_->text(), &number) || number <= 0) {
    refuse(Text4_, QStringLiteral("Please enter a valid Timeout value"));
    return;
  }
  settings_.PingTimeout = number;

  // The host box becomes the list's first 20 non-blank rows, as typed.
  hostBox_.clear();
  hostBox_.clearEditText();
  // Blank rows are skipped but still use up one of the 20 rows read, so 22 rows with one all-space
  // row among the first 20 give 19 entries; a kept row is added untrimmed.
  for (int i = 0; i < kHostRowsKept && i < List1_->count(); ++i) {
    const QString row = List1_->item(i)->text();
    if (!trimSpaces(row).isEmpty()) hostBox_.addItem(row);
  }
  // The first entry is selected and also shown as the edit text.
  if (hostBox_.count() > 0) {
    hostBox_.setCurrentIndex(0);
    hostBox_.setEditText(hostBox_.itemText(0));
  }

  accept();
}

void Setup::Command2Click() { reject(); }

void Setup::Check1Click() {
  const bool enabled = !Check1_->isChecked();
  Text3_->setEnabled(enabled);
  UpDown3_->setEnabled(enabled);
}

void Setup::Command3Click() {
  const QString host = trimSpaces(
      inputBox(this, QStringLiteral("Please enter the address of the host you wish to add:"),
               QStringLiteral("Add a Host")));
  // An empty or all-space answer adds nothing; other text is added after trimming.
  if (!host.isEmpty()) List1_->addItem(host);
}

void Setup::Command5Click() {
  const QList<QListWidgetItem*> selected = List1_->selectedItems();
  // With nothing selected, or an empty row selected, nothing is removed.
  if (selected.isEmpty() || selected.front()->text().isEmpty()) return;
  // takeItem removes the row and hands the item over, so it is deleted here.
  delete List1_->takeItem(List1_->row(selected.front()));
  // The selection is cleared, so the next Remove needs a new choice.
  List1_->selectionModel()->clear();
}

// Turns a key press into the character code a classic key-press handler receives, or -1 for a key
// that types nothing. Ctrl with a letter gives 1 to 26 (Ctrl+C gives 3); Return gives 13 and
// Backspace gives 8.
int Setup::typedCharacter(const QKeyEvent* event) {
  const int key = event->key();
  const Qt::KeyboardModifiers mods = event->modifiers();
  // Tab moves the focus; Delete and the movement keys edit without typing
  // a character. Alt and Meta change nothing here: an access key is taken
  // as a shortcut before a box sees it, and any other Alt or Meta key
  // types its character into the box.
  if (key == Qt::Key_Tab || key == Qt::Key_Backtab || key == Qt::Key_Delete) return -1;
  if (mods & Qt::ControlModifier) {
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return key - Qt::Key_A + 1;
    if (key == Qt::Key_BracketLeft) return 27;
    if (key == Qt::Key_Backslash) return 28;
    if (key == Qt::Key_BracketRight) return 29;
    if (key == Qt::Key_Backspace) return 127;
    if (key == Qt::Key_Return || key == Qt::Key_Enter) return 10;
    return -1;
  }
  if (key == Qt::Key_Return || key == Qt::Key_Enter) return 13;
  if (key == Qt::Key_Escape) return 27;
  if (key == Qt::Key_Backspace) return 8;
  const QString text = event->text();
  if (text.isEmpty()) return -1;
  // toUcs4 joins a surrogate pair into one code point; the first UTF-16 unit is the fallback.
  return static_cast<int>(text.toUcs4().value(0, text.front().unicode()));
}

// Only digits and backspace (8) pass. Any other code, including Return (13), Escape (27) and Ctrl
// letters, beeps, shows the message and returns 0.
int Setup::digitFilter(int keyCode) {
  if ((keyCode >= '0' && keyCode <= '9') || keyCode == 8) return keyCode;
  beep();
  showMessage(this, QStringLiteral("Numbers only please!"), MessageIcon::Exclamation);
  return 0;
}

bool Setup::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress &&
      (watched == Text2_ || watched == Text3_ || watched == Text4_)) {
    const int code = typedCharacter(static_cast<QKeyEvent*>(event));
    // Returning true keeps the key from the box; codes of -1 (Tab, Delete, arrows) are not
    // filtered and reach the box.
    if (code >= 0 && digitFilter(code) == 0) return true;  // discarded
  }
  return QDialog::eventFilter(watched, event);
}

// QDialog would accept on Return and reject on Escape; these keys are accepted here and dropped.
void Setup::keyPressEvent(QKeyEvent* event) {
  // Not bound to OK or Cancel.
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape: event->accept(); return;
    default: QDialog::keyPressEvent(event);
  }
}

// The focus is set after the base class has shown the dialog, so it rests on OK every time the
// dialog opens.
void Setup::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  Command1_->setFocus();
}

}  // namespace sonarello
