/*
 * Tests the Setup dialog, which edits ping and trace route options and a host list, using Qt Test.
 * init() gives every test fresh settings and a new editable host combo box. It also swaps the
 * message box, beep and input box for recorders, so tests can check each message, its icon and
 * where the focus was. Each test opens a Setup over that state and works its controls directly or
 * with simulated clicks and keys. It then compares the settings and the host box with the expected
 * values. The `_data` slots supply the rows for the table-driven checks, and whenModal answers
 * dialogs that block inside exec().
 */
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>
#include <memory>

#include "common/Twips.h"
#include "settings/PingSettings.h"
#include "setup/Setup.h"
#include "setup/UpDown.h"
#include "window/Beep.h"
#include "window/HelpContext.h"
#include "window/InputBox.h"
#include "window/MessageBox.h"

using namespace sonarello;

namespace {

// These texts are compared exactly with what the dialog passes to the message box handler, so a
// change of wording in Setup must be copied here.
const QString kNumbersOnly = QStringLiteral("Numbers only please!");
const QString kBadSize = QStringLiteral("Please enter a valid Packet size");
const QString kBadInterval = QStringLiteral("Please enter a valid Interval");
const QString kBadCount = QStringLiteral("Please enter a valid number of Packets to send");
const QString kBadTimeout = QStringLiteral("Please enter a valid Timeout value");

// Collects every item text of a combo box, in order; it is used to read back the host box after OK
// or Cancel.
QStringList entries(const QComboBox& box) {
  QStringList out;
  for (int i = 0; i < box.count(); ++i) out << box.itemText(i);
  return out;
}

// Same as entries for a list widget; for every index below count() it expects item(i) to return a
// row.
QStringList rows(const QListWidget* list) {
  QStringList out;
  for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
  return out;
}

// Sends one typed key to a widget the way the window system does, filters
// first.
void typeKey(QWidget* w, int key, Qt::KeyboardModifiers mods, const QString& text) {
  QKeyEvent press(QEvent::KeyPress, key, mods, text);
  QApplication::sendEvent(w, &press);
  // A release follows the press, carrying the same text, so the pair looks like one whole
  // keystroke to the widget and anything filtering it.
  QKeyEvent release(QEvent::KeyRelease, key, mods, text);
  QApplication::sendEvent(w, &release);
}

// Runs `answer` on the dialog once it is the active modal window. The
// answer must close the dialog; if it does not within a few seconds, the
// dialog is closed anyway so a failing test cannot hang.
void whenModal(std::function<void(QWidget*)> answer) {
  // The timer has no parent and is created on the heap because it must outlive this function,
  // which returns before the caller enters exec(). Both exit paths free it with deleteLater.
  auto* poll = new QTimer;
  // The clock is shared with the lambda so it lives as long as the connection rather than as long
  // as this call.
  auto started = std::make_shared<QElapsedTimer>();
  started->start();
  // Using the timer as the context object ties the connection's life to the timer's.
  QObject::connect(poll, &QTimer::timeout, poll, [poll, answer, started] {
    // The first active modal widget found is handed to answer, whatever its type. This is why the
    // callers cast it and return early when it is not the dialog they expect.
    QWidget* modal = QApplication::activeModalWidget();
    if (modal) {
      // Stopping before answer runs keeps the timer from firing again while answer processes
      // events through its own clicks or key presses, which would call it twice.
      poll->stop();
      poll->deleteLater();
      answer(modal);
      // For a QDialog, close() ends exec() as rejected, so the test goes on instead of waiting.
      if (QApplication::activeModalWidget() == modal) modal->close();
    } else if (started->elapsed() > 5000) {
      poll->stop();
      poll->deleteLater();
    }
  });
  // Polls every 10 ms, but only fires once an event loop runs, such as exec() or a QTest wait.
  poll->start(10);
}

}  // namespace

// Qt Test runs init() before and cleanup() after every test slot, and once per data row for
// table-driven slots. So all members below start clean for each run, and the recording handlers
// write into this object.
class TestSetup : public QObject {
  Q_OBJECT

 private:
  // The settings object each Setup is built over. Tests set fields before opening to check the
  // load corrections, and read them after OK or Cancel to see what was committed.
  PingSettings s_;
  // Held by unique_ptr so init() can build a new empty box per test and cleanup() can destroy it.
  // It is passed to Setup as *hostBox_, and every dialog in a slot is destroyed at the end of that
  // slot, before cleanup() runs.
  std::unique_ptr<QComboBox> hostBox_;
  // messages_, icons_ and focusAtMessage_ are parallel lists, with one entry per message box call.
  QStringList messages_;
  QList<MessageIcon> icons_;
  // The objectName of the dialog's focus widget when each message was raised; empty when there was
  // no parent or no focus.
  QStringList focusAtMessage_;
  int beeps_ = 0;
  // A queue of answers for the input box, taken from the front, one per Add.
  QStringList inputAnswers_;
  QList<InputBoxCall> inputCalls_;

  // Shows the dialog with show() rather than exec(), so the test can keep driving it
  // synchronously. It waits until the window is exposed so focus and geometry are real, and only
  // warns if that times out.
  std::unique_ptr<Setup> open() {
    auto dialog = std::make_unique<Setup>(s_, *hostBox_);
    dialog->show();
    if (!QTest::qWaitForWindowExposed(dialog.get())) qWarning("dialog not exposed");
    return dialog;
  }

 private Q_SLOTS:
  void init() {
    s_ = PingSettings();
    hostBox_ = std::make_unique<QComboBox>();
    hostBox_->setEditable(true);
    messages_.clear();
    icons_.clear();
    focusAtMessage_.clear();
    beeps_ = 0;
    inputAnswers_.clear();
    inputCalls_.clear();
    // With this handler in place no real message box opens; the test only records the text, the
    // icon and the focus.
    setMessageBoxHandler([this](const MessageBoxCall& call) {
      messages_ << call.text;
      icons_ << call.icon;
      // Taking the focus at the moment of the message shows whether the dialog moved the focus to
      // the rejected box before reporting.
      QWidget* focus = call.parent ? call.parent->focusWidget() : nullptr;
      focusAtMessage_ << (focus ? focus->objectName() : QString());
    });
    setBeepHandler([this] { ++beeps_; });
    setInputBoxHandler([this](const InputBoxCall& call) {
      inputCalls_ << call;
      // When the queue is empty this returns a null QString, which the add tests treat like a
      // cancelled prompt.
      return inputAnswers_.isEmpty() ? QString() : inputAnswers_.takeFirst();
    });
  }

  // The handlers are set through free functions and are not bound to this object. So they are
  // reset to empty here, which stops lambdas that capture this from being called after the test.
  void cleanup() {
    setMessageBoxHandler({});
    setBeepHandler({});
    setInputBoxHandler({});
    hostBox_.reset();
  }

  // Checks a fixed-size modal tool window with no close button, system menu, or minimize or
  // maximize buttons. Its size is given in twips, and width and height are both converted with the
  // horizontal logical DPI.
  void windowAndControls() {
    auto d = open();
    QCOMPARE(d->windowTitle(), QStringLiteral("Setup"));
    const Qt::WindowFlags flags = d->windowFlags();
    QCOMPARE(flags & Qt::WindowType_Mask, Qt::Tool);
    QVERIFY(!(flags & Qt::WindowCloseButtonHint));
    QVERIFY(!(flags & Qt::WindowSystemMenuHint));
    QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QVERIFY(d->isModal());
    const double dpi = d->logicalDpiX();
    QCOMPARE(d->minimumSize(), QSize(twipsToPx(5895, dpi), twipsToPx(3975, dpi)));
    QCOMPARE(d->maximumSize(), d->minimumSize());
    // None of the four buttons is default or auto-default, so Enter has no button to press;
    // modalRun checks the same thing in a real modal run.
    for (QPushButton* b : {d->Command1(), d->Command2(), d->Command3(), d->Command5()}) {
      QVERIFY(!b->autoDefault());
      QVERIFY(!b->isDefault());
    }
    // The packet size box is a fixed choice of five values and cannot be edited; the sizes are
    // read by index in list order.
    QVERIFY(!d->text1()->isEditable());
    QCOMPARE(d->text1()->count(), 5);
    QStringList sizes;
    for (int i = 0; i < 5; ++i) sizes << d->text1()->itemText(i);
    QCOMPARE(sizes, QStringList({"32", "64", "128", "256", "512"}));
    QCOMPARE(d->List1()->selectionMode(), QAbstractItemView::SingleSelection);
    // When the dialog opens, the focus is on the OK button (Command1).
    QCOMPARE(d->focusWidget(), d->Command1());
    QCOMPARE(d->Check1()->isChecked(), false);
  }

  // Each row gives a widget's objectName, its rectangle in twips and its caption. The rectangle is
  // compared with geometry(), so it is measured in the parent's coordinates. That is why List1,
  // Command3 and Command5 have small y values although they sit below Frame1.
  void layout_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("twips");  // width 0: sized to its text
    QTest::addColumn<QString>("caption");
    QTest::newRow("Frame1") << "Frame1" << QRect(120, 120, 4755, 2175)
                            << "Ping / Trace Route Options";
    QTest::newRow("Label5") << "Label5" << QRect(210, 360, 0, 0)
                            << "Number of Packets to transmit:";
    QTest::newRow("Text3") << "Text3" << QRect(2520, 360, 550, 315) << "";
    QTest::newRow("UpDown3") << "UpDown3" << QRect(3075, 360, 195, 315) << "";
    QTest::newRow("Check1") << "Check1" << QRect(3360, 360, 1335, 225) << "Continuous";
    QTest::newRow("Label1") << "Label1" << QRect(240, 840, 0, 0) << "Packet size:";
    QTest::newRow("text1") << "text1" << QRect(1320, 840, 780, 330) << "";
    QTest::newRow("Label3") << "Label3" << QRect(2280, 840, 495, 225) << "bytes";
    QTest::newRow("Label2") << "Label2" << QRect(240, 1290, 870, 225) << "Interval:";
    QTest::newRow("Text2") << "Text2" << QRect(1320, 1290, 550, 315) << "";
    QTest::newRow("UpDown1") << "UpDown1" << QRect(1860, 1290, 240, 315) << "";
    QTest::newRow("Label4") << "Label4" << QRect(2280, 1290, 855, 225) << "Miliseconds";
    QTest::newRow("Label6") << "Label6" << QRect(240, 1710, 870, 225) << "Timeout:";
    QTest::newRow("Text4") << "Text4" << QRect(1320, 1710, 550, 315) << "";
    QTest::newRow("UpDown2") << "UpDown2" << QRect(1860, 1710, 240, 315) << "";
    QTest::newRow("Label7") << "Label7" << QRect(2280, 1710, 855, 225) << "Miliseconds";
    QTest::newRow("Frame2") << "Frame2" << QRect(120, 2400, 4755, 1515) << "Host List Maintenance";
    QTest::newRow("List1") << "List1" << QRect(120, 300, 3675, 1110) << "";
    QTest::newRow("Command3") << "Command3" << QRect(3840, 360, 850, 300) << "&Add";
    QTest::newRow("Command5") << "Command5" << QRect(3840, 720, 850, 300) << "&Remove";
    QTest::newRow("Command1") << "Command1" << QRect(4980, 240, 855, 330) << "&OK";
    QTest::newRow("Command2") << "Command2" << QRect(4980, 600, 855, 330) << "&Cancel";
  }
  void layout() {
    QFETCH(QString, name);
    QFETCH(QRect, twips);
    QFETCH(QString, caption);
    auto d = open();
    auto* w = d->findChild<QWidget*>(name);
    QVERIFY(w);
    const double dpi = d->logicalDpiX();
    // For width-0 rows only the position comes from twips; the size must equal the widget's
    // sizeHint, so the label sizes itself to its text.
    if (twips.width() == 0) {
      QCOMPARE(w->pos(), QPoint(twipsToPx(twips.x(), dpi), twipsToPx(twips.y(), dpi)));
      QCOMPARE(w->size(), w->sizeHint());
    } else {
      QCOMPARE(w->geometry(), twipsRect(twips.x(), twips.y(), twips.width(), twips.height(), dpi));
    }
    // Takes the text from a label, a button or a group box, whichever the widget is. Line edits,
    // the combo box, the list and the spinners keep the empty string that their rows expect.
    QString text;
    if (auto* l = qobject_cast<QLabel*>(w)) text = l->text();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) text = b->text();
    if (auto* g = qobject_cast<QGroupBox*>(w)) text = g->title();
    QCOMPARE(text, caption);
    if (auto* l = qobject_cast<QLabel*>(w)) {
      // Only these four caption labels are right aligned; the unit labels such as "bytes" are not.
      const bool right =
          name == "Label5" || name == "Label1" || name == "Label2" || name == "Label6";
      QCOMPARE(bool(l->alignment() & Qt::AlignRight), right);
      QVERIFY(!l->autoFillBackground());
    }
    // Spinners are left out of the font check; every other widget must use 8.25 points, which is
    // compared as an exact double.
    if (!qobject_cast<UpDown*>(w)) {
      QCOMPARE(w->font().family(),
               name == "Frame1" ? QStringLiteral("MS Sans Serif") : QStringLiteral("Arial"));
      QCOMPARE(w->font().pointSizeF(), 8.25);
    }
  }

  // Many controls share one help context value. The values are compared as given, and Setup is
  // looked up as the dialog itself rather than as a child.
  void helpContexts_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("context");
    QTest::newRow("dialog") << "Setup" << 20;
    QTest::newRow("Frame1") << "Frame1" << 410;
    QTest::newRow("Check1") << "Check1" << 410;
    QTest::newRow("UpDown1") << "UpDown1" << 410;
    QTest::newRow("UpDown2") << "UpDown2" << 410;
    QTest::newRow("UpDown3") << "UpDown3" << 410;
    QTest::newRow("Text4") << "Text4" << 420;
    QTest::newRow("Text3") << "Text3" << 430;
    QTest::newRow("text1") << "text1" << 440;
    QTest::newRow("Text2") << "Text2" << 450;
    QTest::newRow("Command2") << "Command2" << 460;
    QTest::newRow("Command1") << "Command1" << 470;
    QTest::newRow("Frame2") << "Frame2" << 520;
    QTest::newRow("List1") << "List1" << 520;
    QTest::newRow("Command3") << "Command3" << 520;
    QTest::newRow("Command5") << "Command5" << 520;
  }
  void helpContexts() {
    QFETCH(QString, name);
    QFETCH(int, context);
    // The dialog is built but never shown; the contexts are read straight from the new widgets.
    Setup d(s_, *hostBox_);
    QWidget* w = name == "Setup" ? &d : d.findChild<QWidget*>(name);
    QVERIFY(w);
    QCOMPARE(helpContextFor(w), context);
  }

  // Each row gives the stored settings before opening, what the four boxes show, and the settings
  // right after loading. Examples: a count of 0 or -7 loads as 10; a timeout of 5 or 10 becomes
  // 6000 while 11 is kept; an interval of 0 becomes 1000 while 20000 is kept; a size of 0 becomes
  // 64.
  void loadCorrections_data() {
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("interval");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("timeout");
    QTest::addColumn<QString>("shownSize");
    QTest::addColumn<QString>("shownInterval");
    QTest::addColumn<QString>("shownCount");
    QTest::addColumn<QString>("shownTimeout");
    QTest::addColumn<QList<int>>("afterLoad");  // size, interval, count, timeout
    QTest::newRow("defaults") << 64 << 1000 << 15 << 6000 << "64"
                              << "1000"
                              << "15"
                              << "6000" << QList<int>{64, 1000, 15, 6000};
    QTest::newRow("count 0 gives 10") << 64 << 1000 << 0 << 6000 << "64"
                                      << "1000"
                                      << "10"
                                      << "6000" << QList<int>{64, 1000, 10, 6000};
    QTest::newRow("negative count gives 10") << 64 << 1000 << -7 << 6000 << "64"
                                             << "1000"
                                             << "10"
                                             << "6000" << QList<int>{64, 1000, 10, 6000};
    QTest::newRow("timeout 5 gives 6000") << 64 << 1000 << 15 << 5 << "64"
                                          << "1000"
                                          << "15"
                                          << "6000" << QList<int>{64, 1000, 15, 6000};
    QTest::newRow("timeout 10 gives 6000") << 64 << 1000 << 15 << 10 << "64"
                                           << "1000"
                                           << "15"
                                           << "6000" << QList<int>{64, 1000, 15, 6000};
    QTest::newRow("timeout 11 kept") << 64 << 1000 << 15 << 11 << "64"
                                     << "1000"
                                     << "15"
                                     << "11" << QList<int>{64, 1000, 15, 11};
    QTest::newRow("interval 0 gives 1000") << 64 << 0 << 15 << 6000 << "64"
                                           << "1000"
                                           << "15"
                                           << "6000" << QList<int>{64, 1000, 15, 6000};
    QTest::newRow("interval past the arrows kept") << 64 << 20000 << 15 << 6000 << "64"
                                                   << "20000"
                                                   << "15"
                                                   << "6000" << QList<int>{64, 20000, 15, 6000};
    QTest::newRow("size 0 gives 64") << 0 << 1000 << 15 << 6000 << "64"
                                     << "1000"
                                     << "15"
                                     << "6000" << QList<int>{64, 1000, 15, 6000};
    // 100 is not one of the five sizes, so the box shows the last entry, 512. The setting itself
    // stays 100 until OK, as unmatchedSizeCommitsTheLastEntryOnOk checks.
    QTest::newRow("size 100 selects 512, kept until OK")
        << 100 << 1000 << 15 << 6000 << "512"
        << "1000"
        << "15"
        << "6000" << QList<int>{100, 1000, 15, 6000};
    QTest::newRow("size 32") << 32 << 1000 << 15 << 6000 << "32"
                             << "1000"
                             << "15"
                             << "6000" << QList<int>{32, 1000, 15, 6000};
  }
  // The corrections change the settings at once; Cancel keeps them and
  // commits nothing else.
  void loadCorrections() {
    QFETCH(int, size);
    QFETCH(int, interval);
    QFETCH(int, count);
    QFETCH(int, timeout);
    QFETCH(QString, shownSize);
    QFETCH(QString, shownInterval);
    QFETCH(QString, shownCount);
    QFETCH(QString, shownTimeout);
    QFETCH(QList<int>, afterLoad);
    // The settings are written before open() because the corrections happen while the dialog is
    // being built or shown.
    s_.PingSize = size;
    s_.PingInterval = interval;
    s_.PingCount = count;
    s_.PingTimeout = timeout;
    auto d = open();
    QCOMPARE(d->text1()->currentText(), shownSize);
    QCOMPARE(d->Text2()->text(), shownInterval);
    QCOMPARE(d->Text3()->text(), shownCount);
    QCOMPARE(d->Text4()->text(), shownTimeout);
    // Reading s_ here, before any button, shows that the corrections are already written into the
    // settings.
    const QList<int> now{s_.PingSize, s_.PingInterval, s_.PingCount, s_.PingTimeout};
    QCOMPARE(now, afterLoad);

    // These edits (interval 777, size 32) must be dropped by Cancel, so afterCancel still equals
    // afterLoad.
    d->Text2()->setText(QStringLiteral("777"));
    d->text1()->setCurrentIndex(0);
    d->Command2Click();
    QCOMPARE(d->result(), int(QDialog::Rejected));
    QVERIFY(!d->isVisible());
    const QList<int> afterCancel{s_.PingSize, s_.PingInterval, s_.PingCount, s_.PingTimeout};
    QCOMPARE(afterCancel, afterLoad);
    QVERIFY(messages_.isEmpty());
  }

  void unmatchedSizeCommitsTheLastEntryOnOk() {
    // With 100 the box shows 512, and OK commits that shown value rather than the stored 100.
    s_.PingSize = 100;
    auto d = open();
    d->Command1Click();
    QCOMPARE(d->result(), int(QDialog::Accepted));
    QCOMPARE(s_.PingSize, 512);
  }

  // The Continuous check box turns the packet count box and its spinner off while it is checked
  // and back on when it is cleared, both at load time and on each click.
  void continuousAtLoadAndClicks() {
    s_.PingContinuous = true;
    auto d = open();
    QVERIFY(d->Check1()->isChecked());
    QVERIFY(!d->Text3()->isEnabled());
    QVERIFY(!d->UpDown3()->isEnabled());
    QTest::mouseClick(d->Check1(), Qt::LeftButton);
    QVERIFY(!d->Check1()->isChecked());
    QVERIFY(d->Text3()->isEnabled());
    QVERIFY(d->UpDown3()->isEnabled());
    QTest::mouseClick(d->Check1(), Qt::LeftButton);
    QVERIFY(!d->Text3()->isEnabled());
    QVERIFY(!d->UpDown3()->isEnabled());
    // Unchecked at OK: the count is read and the flag cleared.
    QTest::mouseClick(d->Check1(), Qt::LeftButton);
    d->Text3()->setText(QStringLiteral("3"));
    d->Command1Click();
    QCOMPARE(s_.PingContinuous, false);
    QCOMPARE(s_.PingCount, 3);
  }

  // The rows follow the order in which OK checks: packet size, then interval, then count (skipped
  // when continuous), then the continuous flag, then timeout. Each value passed is committed at
  // once. The first failure shows one message, puts the focus on its box and stops, so the values
  // after it keep their loaded state.
  void ok_data() {
    QTest::addColumn<int>("sizeIndex");  // -1: nothing selected
    QTest::addColumn<QString>("interval");
    QTest::addColumn<bool>("continuous");
    QTest::addColumn<QString>("count");
    QTest::addColumn<QString>("timeout");
    QTest::addColumn<QString>("message");  // empty: accepted
    QTest::addColumn<QString>("focus");
    QTest::addColumn<QString>("countShown");
    QTest::addColumn<QString>("timeoutShown");
    // size, interval, count, continuous (0/1), timeout after OK
    QTest::addColumn<QList<int>>("committed");

    // Index 3 of 32, 64, 128, 256 and 512 is 256, which is the size committed in every row that
    // gets past the size check.
    QTest::newRow("all valid") << 3 << "500" << false << "20"
                               << "3000"
                               << ""
                               << ""
                               << "20"
                               << "3000" << QList<int>{256, 500, 20, 0, 3000};
    // With no size selected nothing is committed, and the loaded values 64, 1000, 15 and 6000
    // remain.
    QTest::newRow("no packet size") << -1 << "500" << false << "20"
                                    << "3000" << kBadSize << "text1"
                                    << "20"
                                    << "3000" << QList<int>{64, 1000, 15, 0, 6000};
    QTest::newRow("empty interval") << 3 << "" << false << "20"
                                    << "3000" << kBadInterval << "Text2"
                                    << "20"
                                    << "3000" << QList<int>{256, 1000, 15, 0, 6000};
    // The interval takes any whole number that fits a signed 32-bit int, including 0 and negative
    // values; only the arrows are bound to 100 to 9999.
    QTest::newRow("interval 0 accepted") << 3 << "0" << false << "20"
                                         << "3000"
                                         << ""
                                         << ""
                                         << "20"
                                         << "3000" << QList<int>{256, 0, 20, 0, 3000};
    QTest::newRow("negative interval accepted") << 3 << "-5" << false << "20"
                                                << "3000"
                                                << ""
                                                << ""
                                                << "20"
                                                << "3000" << QList<int>{256, -5, 20, 0, 3000};
    QTest::newRow("interval typed past the arrows")
        << 3 << "20000" << false << "20"
        << "3000"
        << ""
        << ""
        << "20"
        << "3000" << QList<int>{256, 20000, 20, 0, 3000};
    // 2147483648 is one past the largest signed 32-bit value, so it is rejected, while 2147483647
    // in the next row is accepted.
    QTest::newRow("interval past 32 bits") << 3 << "2147483648" << false << "20"
                                           << "3000" << kBadInterval << "Text2"
                                           << "20"
                                           << "3000" << QList<int>{256, 1000, 15, 0, 6000};
    QTest::newRow("interval largest 32-bit") << 3 << "2147483647" << false << "20"
                                             << "3000"
                                             << ""
                                             << ""
                                             << "20"
                                             << "3000" << QList<int>{256, 2147483647, 20, 0, 3000};
    QTest::newRow("interval pasted text") << 3 << "12 ms" << false << "20"
                                          << "3000" << kBadInterval << "Text2"
                                          << "20"
                                          << "3000" << QList<int>{256, 1000, 15, 0, 6000};
    // After the failed check the empty count box reads "0", so the box is rewritten with the
    // parsed number. An over-long count is left as typed, and PingCount stays 15.
    QTest::newRow("empty count") << 3 << "500" << false << ""
                                 << "3000" << kBadCount << "Text3"
                                 << "0"
                                 << "3000" << QList<int>{256, 500, 15, 0, 6000};
    QTest::newRow("zero count") << 3 << "500" << false << "0"
                                << "3000" << kBadCount << "Text3"
                                << "0"
                                << "3000" << QList<int>{256, 500, 15, 0, 6000};
    QTest::newRow("count past 32 bits") << 3 << "500" << false << "99999999999"
                                        << "3000" << kBadCount << "Text3"
                                        << "99999999999"
                                        << "3000" << QList<int>{256, 500, 15, 0, 6000};
    // When continuous is set the count is not read, so an empty or zero count causes no message,
    // the box keeps its text and PingCount stays at its loaded 15.
    QTest::newRow("continuous skips an empty count") << 3 << "500" << true << ""
                                                     << "3000"
                                                     << ""
                                                     << ""
                                                     << ""
                                                     << "3000" << QList<int>{256, 500, 15, 1, 3000};
    QTest::newRow("continuous skips a zero count") << 3 << "500" << true << "0"
                                                   << "3000"
                                                   << ""
                                                   << ""
                                                   << "0"
                                                   << "3000" << QList<int>{256, 500, 15, 1, 3000};
    // The timeout must be at least 1: empty (shown as "0" afterwards), -1, 0 and "3e3" are
    // rejected, while 1 is accepted.
    QTest::newRow("empty timeout") << 3 << "500" << false << "20"
                                   << "" << kBadTimeout << "Text4"
                                   << "20"
                                   << "0" << QList<int>{256, 500, 20, 0, 6000};
    QTest::newRow("negative timeout") << 3 << "500" << false << "20"
                                      << "-1" << kBadTimeout << "Text4"
                                      << "20"
                                      << "-1" << QList<int>{256, 500, 20, 0, 6000};
    QTest::newRow("timeout pasted text") << 3 << "500" << false << "20"
                                         << "3e3" << kBadTimeout << "Text4"
                                         << "20"
                                         << "3e3" << QList<int>{256, 500, 20, 0, 6000};
    // The continuous flag is already committed as 1 when the timeout fails, so the flag is written
    // before the timeout check.
    QTest::newRow("bad timeout, continuous already committed")
        << 3 << "500" << true << "20"
        << "0" << kBadTimeout << "Text4"
        << "20"
        << "0" << QList<int>{256, 500, 15, 1, 6000};
    QTest::newRow("timeout 1 accepted") << 3 << "500" << false << "20"
                                        << "1"
                                        << ""
                                        << ""
                                        << "20"
                                        << "1" << QList<int>{256, 500, 20, 0, 1};
  }
  // Each check in its order: its message with the focus on its box, what
  // came before it committed, nothing after it; a later Cancel undoes
  // nothing.
  void ok() {
    QFETCH(int, sizeIndex);
    QFETCH(QString, interval);
    QFETCH(bool, continuous);
    QFETCH(QString, count);
    QFETCH(QString, timeout);
    QFETCH(QString, message);
    QFETCH(QString, focus);
    QFETCH(QString, countShown);
    QFETCH(QString, timeoutShown);
    QFETCH(QList<int>, committed);
    auto d = open();
    // An index of -1 clears the selection, which is the "no packet size" case.
    d->text1()->setCurrentIndex(sizeIndex);
    d->Text2()->setText(interval);
    // A real click, rather than setChecked, goes through the same path as the user and turns the
    // count box off. setText below still fills it because it is set from code.
    if (continuous) QTest::mouseClick(d->Check1(), Qt::LeftButton);
    QCOMPARE(d->Check1()->isChecked(), continuous);
    d->Text3()->setText(count);
    d->Text4()->setText(timeout);
    // OK is pressed with a mouse click on the button here, while other tests call Command1Click
    // directly.
    QTest::mouseClick(d->Command1(), Qt::LeftButton);

    auto current = [this] {
      return QList<int>{s_.PingSize, s_.PingInterval, s_.PingCount, s_.PingContinuous ? 1 : 0,
                        s_.PingTimeout};
    };
    QCOMPARE(current(), committed);
    QCOMPARE(d->Text3()->text(), countShown);
    QCOMPARE(d->Text4()->text(), timeoutShown);
    if (message.isEmpty()) {
      QVERIFY(messages_.isEmpty());
      QCOMPARE(d->result(), int(QDialog::Accepted));
      QVERIFY(!d->isVisible());
      return;
    }
    // Exactly one message, which shows that the checks stop at the first failure.
    QCOMPARE(messages_, QStringList{message});
    QCOMPARE(icons_, QList<MessageIcon>{MessageIcon::Exclamation});
    QCOMPARE(focusAtMessage_, QStringList{focus});
    QVERIFY(d->isVisible());
    QCOMPARE(d->focusWidget()->objectName(), focus);
    // Cancel after a rejected OK closes the dialog but does not undo what OK already committed.
    QTest::mouseClick(d->Command2(), Qt::LeftButton);
    QVERIFY(!d->isVisible());
    QCOMPARE(current(), committed);
  }

  // OK replaces the host box items with the list rows. The current index goes back to 0, so the
  // edit text typed elsewhere is replaced by the first entry.
  void okRebuildsTheHostBox() {
    hostBox_->addItems({QStringLiteral("x"), QStringLiteral("y")});
    hostBox_->setEditText(QStringLiteral("typed elsewhere"));
    auto d = open();
    QCOMPARE(rows(d->List1()), QStringList({"x", "y"}));
    // A row of only spaces is left out of the box, while " z " is copied without trimming.
    d->List1()->addItem(QStringLiteral("   "));  // blank rows never reach the box
    d->List1()->addItem(QStringLiteral(" z "));
    d->Command1Click();
    QCOMPARE(entries(*hostBox_), QStringList({"x", "y", " z "}));
    QCOMPARE(hostBox_->currentIndex(), 0);
    QCOMPARE(hostBox_->currentText(), QStringLiteral("x"));
  }

  void loadTakesTheFirstTwentyNonEmptyEntries() {
    // Item 3 is empty. Only the first twenty box items are scanned and the empty one is skipped,
    // so the list gets 19 rows (0 to 19 without 3); item 20 does not take its place.
    for (int i = 0; i < 25; ++i) hostBox_->addItem(i == 3 ? QString() : QString::number(i));
    auto d = open();
    QStringList expected;
    for (int i = 0; i < 20; ++i) {
      if (i != 3) expected << QString::number(i);
    }
    QCOMPARE(rows(d->List1()), expected);
  }

  // The list itself accepts 25 rows, but OK writes only the first 20 into the host box and selects
  // host0.
  void twentyFiveRowsGiveTwentyEntries() {
    auto d = open();
    for (int i = 0; i < 25; ++i) {
      inputAnswers_ << QStringLiteral("host%1").arg(i);
      QTest::mouseClick(d->Command3(), Qt::LeftButton);
    }
    QCOMPARE(d->List1()->count(), 25);
    d->Command1Click();
    QCOMPARE(hostBox_->count(), 20);
    QCOMPARE(hostBox_->itemText(19), QStringLiteral("host19"));
    QCOMPARE(hostBox_->currentText(), QStringLiteral("host0"));
  }

  // Answers lose their leading and trailing spaces, but a tab is kept: " \tb " becomes "\tb". An
  // empty answer or one made only of spaces adds nothing, and the same host may be added twice.
  void add_data() {
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("trimmed") << QStringList{"  a.example  "} << QStringList{"a.example"};
    QTest::newRow("cancelled") << QStringList{""} << QStringList{};
    QTest::newRow("only spaces") << QStringList{"    "} << QStringList{};
    QTest::newRow("spaces only are trimmed") << QStringList{" \tb "} << QStringList{"\tb"};
    QTest::newRow("duplicates allowed") << QStringList{"c", " c"} << QStringList{"c", "c"};
  }
  void add() {
    QFETCH(QStringList, answers);
    QFETCH(QStringList, rows);
    hostBox_->addItem(QStringLiteral("first"));
    auto d = open();
    inputAnswers_ = answers;
    // One Add per queued answer; every call must reach the input box handler with the same title,
    // prompt, empty default and the dialog as parent.
    for (qsizetype i = 0; i < answers.size(); ++i) d->Command3Click();
    QCOMPARE(inputCalls_.size(), answers.size());
    QCOMPARE(inputCalls_.front().title, QStringLiteral("Add a Host"));
    QCOMPARE(inputCalls_.front().prompt,
             QStringLiteral("Please enter the address of the host you wish to add:"));
    QCOMPARE(inputCalls_.front().defaultText, QString());
    QCOMPARE(inputCalls_.front().parent, d.get());
    // The global qualifier is needed because the `rows` fetched above, a QStringList, hides the
    // helper of the same name.
    QCOMPARE(::rows(d->List1()), QStringList{"first"} + rows);
    d->Command1Click();
    QCOMPARE(entries(*hostBox_), QStringList{"first"} + rows);
  }

  // The input box handler is cleared so a real QInputDialog opens. whenModal is set up before the
  // click because that prompt runs as a modal window while the click is being handled.
  void addThroughTheRealInputBox() {
    setInputBoxHandler({});
    auto d = open();
    QString title;
    QString label;
    whenModal([&](QWidget* modal) {
      auto* input = qobject_cast<QInputDialog*>(modal);
      if (!input) return;
      title = input->windowTitle();
      label = input->labelText();
      input->setTextValue(QStringLiteral("  real.example "));
      input->accept();
    });
    QTest::mouseClick(d->Command3(), Qt::LeftButton);
    QCOMPARE(title, QStringLiteral("Add a Host"));
    QCOMPARE(label, QStringLiteral("Please enter the address of the host you wish to add:"));
    QCOMPARE(rows(d->List1()), QStringList{"real.example"});
  }

  void remove() {
    hostBox_->addItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    auto d = open();
    // With nothing selected, Remove leaves all three rows.
    d->List1()->clearSelection();
    d->Command5Click();
    QCOMPARE(rows(d->List1()), QStringList({"a", "b", "c"}));

    d->List1()->item(1)->setSelected(true);
    QTest::mouseClick(d->Command5(), Qt::LeftButton);
    QCOMPARE(rows(d->List1()), QStringList({"a", "c"}));
    // After a removal no row is left selected, so the next Remove does nothing.
    QVERIFY(d->List1()->selectedItems().isEmpty());
    d->Command5Click();  // nothing selected any more
    QCOMPARE(rows(d->List1()), QStringList({"a", "c"}));
  }

  // Removing every row and pressing OK leaves the host box with no items and empty edit text.
  void removingEveryRowEmptiesTheHostBox() {
    hostBox_->addItems({QStringLiteral("a"), QStringLiteral("b")});
    auto d = open();
    while (d->List1()->count() > 0) {
      d->List1()->item(0)->setSelected(true);
      d->Command5Click();
    }
    d->Command1Click();
    QCOMPARE(hostBox_->count(), 0);
    QCOMPARE(hostBox_->currentText(), QString());
  }

  // typedCharacter maps a key press to a character code, with -1 meaning none. Printable text
  // gives its code point, even beyond 16 bits (0x1F600). Enter, Escape and Ctrl+letters give their
  // control codes even without text. Ctrl+Backspace gives 127, yet Delete with "\x7f" text gives
  // -1.
  void typedCharacter_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("mods");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("code");
    QTest::newRow("digit") << int(Qt::Key_7) << 0 << "7" << 55;
    QTest::newRow("keypad digit") << int(Qt::Key_7) << int(Qt::KeypadModifier) << "7" << 55;
    QTest::newRow("letter") << int(Qt::Key_A) << 0 << "a" << 97;
    QTest::newRow("shifted") << int(Qt::Key_Exclam) << int(Qt::ShiftModifier) << "!" << 33;
    QTest::newRow("accented") << int(Qt::Key_Eacute) << 0 << QString::fromUtf8("\u00e9") << 233;
    QTest::newRow("beyond 16 bits")
        << int(Qt::Key_unknown) << 0 << QString::fromUtf8("\U0001F600") << 0x1F600;
    QTest::newRow("Enter") << int(Qt::Key_Return) << 0 << "\r" << 13;
    QTest::newRow("Enter without text") << int(Qt::Key_Return) << 0 << "" << 13;
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << "\r" << 13;
    QTest::newRow("Escape") << int(Qt::Key_Escape) << 0 << "\x1b" << 27;
    QTest::newRow("Escape without text") << int(Qt::Key_Escape) << 0 << "" << 27;
    QTest::newRow("Backspace") << int(Qt::Key_Backspace) << 0 << "\b" << 8;
    QTest::newRow("copy") << int(Qt::Key_C) << int(Qt::ControlModifier) << "\x03" << 3;
    QTest::newRow("copy without text") << int(Qt::Key_C) << int(Qt::ControlModifier) << "" << 3;
    QTest::newRow("paste") << int(Qt::Key_V) << int(Qt::ControlModifier) << "\x16" << 22;
    QTest::newRow("cut") << int(Qt::Key_X) << int(Qt::ControlModifier) << "\x18" << 24;
    QTest::newRow("undo") << int(Qt::Key_Z) << int(Qt::ControlModifier) << "\x1a" << 26;
    QTest::newRow("Ctrl+Backspace")
        << int(Qt::Key_Backspace) << int(Qt::ControlModifier) << "" << 127;
    // Ctrl with a digit, Tab and arrows give -1. Alt or Meta with a letter or a digit give the
    // plain character, and Ctrl+Alt+X gives 24 like Ctrl+X.
    QTest::newRow("Ctrl+digit") << int(Qt::Key_5) << int(Qt::ControlModifier) << "5" << -1;
    QTest::newRow("Delete") << int(Qt::Key_Delete) << 0 << "\x7f" << -1;
    QTest::newRow("Tab") << int(Qt::Key_Tab) << 0 << "\t" << -1;
    QTest::newRow("arrow") << int(Qt::Key_Left) << 0 << "" << -1;
    QTest::newRow("Alt with a letter") << int(Qt::Key_X) << int(Qt::AltModifier) << "x" << 120;
    QTest::newRow("Meta with a letter") << int(Qt::Key_X) << int(Qt::MetaModifier) << "x" << 120;
    QTest::newRow("Alt with a digit") << int(Qt::Key_5) << int(Qt::AltModifier) << "5" << 53;
    QTest::newRow("Alt with an arrow") << int(Qt::Key_Left) << int(Qt::AltModifier) << "" << -1;
    QTest::newRow("Ctrl+Alt with a letter")
        << int(Qt::Key_X) << int(Qt::ControlModifier | Qt::AltModifier) << "" << 24;
  }
  void typedCharacter() {
    QFETCH(int, key);
    QFETCH(int, mods);
    QFETCH(QString, text);
    QFETCH(int, code);
    // typedCharacter is static, so no dialog is needed; only the key, the modifiers and the text
    // matter.
    const QKeyEvent e(QEvent::KeyPress, key, Qt::KeyboardModifiers(mods), text);
    QCOMPARE(Setup::typedCharacter(&e), code);
  }

  // Every row runs against each of the three number boxes. Each box starts as "12" with the cursor
  // at the end, so an accepted digit is appended and Backspace leaves "1". A refused key leaves
  // "12" and causes exactly one "Numbers only" message and one beep.
  void digitFilter_data() {
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("mods");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QString>("after");
    const QString boxes[] = {QStringLiteral("Text2"), QStringLiteral("Text3"),
                             QStringLiteral("Text4")};
    for (const QString& box : boxes) {
      auto row = [&box](const char* name) -> QTestData& {
        // addRow names the row after the box and the case, and returns the row so the lambda can
        // fill in the box column first.
        return QTest::addRow("%s %s", qPrintable(box), name) << box;
      };
      row("digit 0") << int(Qt::Key_0) << 0 << "0" << false << "120";
      row("digit 9") << int(Qt::Key_9) << 0 << "9" << false << "129";
      row("keypad 5") << int(Qt::Key_5) << int(Qt::KeypadModifier) << "5" << false << "125";
      row("Backspace") << int(Qt::Key_Backspace) << 0 << "\b" << false << "1";
      row("letter") << int(Qt::Key_A) << 0 << "a" << true << "12";
      row("minus") << int(Qt::Key_Minus) << 0 << "-" << true << "12";
      row("space") << int(Qt::Key_Space) << 0 << " " << true << "12";
      row("point") << int(Qt::Key_Period) << 0 << "." << true << "12";
      // A digit from another script is refused even though it is a digit character, so only the
      // ASCII digits pass.
      row("other script digit") << int(Qt::Key_unknown) << 0 << QString::fromUtf8("\u0663") << true
                                << "12";
      row("Enter") << int(Qt::Key_Return) << 0 << "\r" << true << "12";
      row("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << "\r" << true << "12";
      row("Escape") << int(Qt::Key_Escape) << 0 << "\x1b" << true << "12";
      // Copy, paste, cut and undo are refused like letters, even undo, which comes with no text.
      row("copy") << int(Qt::Key_C) << int(Qt::ControlModifier) << "\x03" << true << "12";
      row("paste") << int(Qt::Key_V) << int(Qt::ControlModifier) << "\x16" << true << "12";
      row("cut") << int(Qt::Key_X) << int(Qt::ControlModifier) << "\x18" << true << "12";
      row("undo") << int(Qt::Key_Z) << int(Qt::ControlModifier) << "" << true << "12";
      // Left, Delete and Alt with a digit pass without a message. Alt+A, the letter of the &Add
      // access key, passes, while Alt+X and Meta+X are refused.
      row("Left arrow passes") << int(Qt::Key_Left) << 0 << "" << false << "12";
      row("Delete passes") << int(Qt::Key_Delete) << 0 << "\x7f" << false << "12";
      row("access key passes") << int(Qt::Key_A) << int(Qt::AltModifier) << "a" << false << "12";
      row("Alt+X") << int(Qt::Key_X) << int(Qt::AltModifier) << "x" << true << "12";
      row("Meta+X") << int(Qt::Key_X) << int(Qt::MetaModifier) << "x" << true << "12";
      row("Alt+digit") << int(Qt::Key_5) << int(Qt::AltModifier) << "5" << false << "125";
    }
  }
  void digitFilter() {
    QFETCH(QString, box);
    QFETCH(int, key);
    QFETCH(int, mods);
    QFETCH(QString, text);
    QFETCH(bool, refused);
    QFETCH(QString, after);
    // With "77" on the clipboard, a paste that got through would leave "1277", so "12" shows that
    // it was blocked.
    QGuiApplication::clipboard()->setText(QStringLiteral("77"));
    auto d = open();
    auto* edit = d->findChild<QLineEdit*>(box);
    QVERIFY(edit);
    edit->setText(QStringLiteral("12"));
    edit->setFocus();
    edit->setCursorPosition(2);
    // Sent through typeKey so the exact text of each row, such as "\x16" for Ctrl+V, reaches the
    // box and whatever filters it.
    typeKey(edit, key, Qt::KeyboardModifiers(mods), text);
    QCOMPARE(edit->text(), after);
    QCOMPARE(messages_, refused ? QStringList{kNumbersOnly} : QStringList{});
    QCOMPARE(beeps_, refused ? 1 : 0);
    if (refused) QCOMPARE(icons_.front(), MessageIcon::Exclamation);
    // Together with the result check, this shows that Enter and Escape in a number box neither
    // accept nor reject the dialog.
    QVERIFY(d->isVisible());  // Enter and Escape close nothing
    QCOMPARE(d->result(), 0);
  }

  void digitsTypedWithTheKeyboard() {
    auto d = open();
    d->Text2()->clear();
    // Real key clicks: five digits are accepted even though 20000 is above the spinner's top of
    // 9999. The "x" afterwards is refused with the message.
    QTest::keyClicks(d->Text2(), QStringLiteral("20000"));
    QCOMPARE(d->Text2()->text(), QStringLiteral("20000"));
    QTest::keyClicks(d->Text2(), QStringLiteral("x"));
    QCOMPARE(d->Text2()->text(), QStringLiteral("20000"));
    QCOMPARE(messages_, QStringList{kNumbersOnly});
    d->Command1Click();
    QCOMPARE(s_.PingInterval, 20000);  // typed numbers are not bound by the arrows
  }

  void arrowBounds() {
    auto d = open();
    // The interval spinner (buddy Text2) runs from 100 to 9999 in steps of 50. The timeout spinner
    // (Text4) has the same bounds but starts at position 100, not at the 6000 shown. The count
    // spinner (Text3) runs from 1 to 1000 in steps of 1 and starts at 15.
    QCOMPARE(d->UpDown1()->lower(), 100);
    QCOMPARE(d->UpDown1()->step(), 50);
    QCOMPARE(d->UpDown1()->upper(), 9999);
    QCOMPARE(d->UpDown1()->position(), 1000);
    QCOMPARE(d->UpDown2()->lower(), 100);
    QCOMPARE(d->UpDown2()->step(), 50);
    QCOMPARE(d->UpDown2()->upper(), 9999);
    QCOMPARE(d->UpDown2()->position(), 100);
    QCOMPARE(d->UpDown3()->lower(), 1);
    QCOMPARE(d->UpDown3()->step(), 1);
    QCOMPARE(d->UpDown3()->upper(), 1000);
    QCOMPARE(d->UpDown3()->position(), 15);
    QCOMPARE(d->UpDown1()->buddy(), d->Text2());
    QCOMPARE(d->UpDown2()->buddy(), d->Text4());
    QCOMPARE(d->UpDown3()->buddy(), d->Text3());
  }

  // An arrow steps from the number in the box and keeps the result within the bounds. For example,
  // 120 down gives 70 and stops at 100; 0 up gives 50 and is raised to 100; 9990 up stops at 9999;
  // a typed 20000 down gives 9999. An empty or unreadable box steps from the spinner's position
  // instead: 1000 gives 1050 or 950, the timeout's 100 gives 150, and the count's 15 gives 14.
  void arrows_data() {
    QTest::addColumn<QString>("spinner");
    QTest::addColumn<QString>("start");
    QTest::addColumn<int>("direction");
    QTest::addColumn<QString>("after");
    QTest::newRow("interval up") << "UpDown1"
                                 << "1000" << 1 << "1050";
    QTest::newRow("interval down") << "UpDown1"
                                   << "1000" << -1 << "950";
    QTest::newRow("interval down to the floor") << "UpDown1"
                                                << "120" << -1 << "100";
    QTest::newRow("interval at the floor") << "UpDown1"
                                           << "100" << -1 << "100";
    QTest::newRow("interval up from 0") << "UpDown1"
                                        << "0" << 1 << "100";
    QTest::newRow("interval up to the top") << "UpDown1"
                                            << "9990" << 1 << "9999";
    QTest::newRow("interval typed above the top") << "UpDown1"
                                                  << "20000" << -1 << "9999";
    QTest::newRow("interval empty: from the position") << "UpDown1"
                                                       << "" << 1 << "1050";
    QTest::newRow("interval junk: from the position") << "UpDown1"
                                                      << "ab" << -1 << "950";
    QTest::newRow("timeout up") << "UpDown2"
                                << "6000" << 1 << "6050";
    QTest::newRow("timeout empty: from the position") << "UpDown2"
                                                      << "" << 1 << "150";
    QTest::newRow("count up") << "UpDown3"
                              << "15" << 1 << "16";
    QTest::newRow("count at the floor") << "UpDown3"
                                        << "1" << -1 << "1";
    QTest::newRow("count at the top") << "UpDown3"
                                      << "1000" << 1 << "1000";
    QTest::newRow("count empty: from the position") << "UpDown3"
                                                    << "" << -1 << "14";
  }
  void arrows() {
    QFETCH(QString, spinner);
    QFETCH(QString, start);
    QFETCH(int, direction);
    QFETCH(QString, after);
    auto d = open();
    auto* u = d->findChild<UpDown*>(spinner);
    QVERIFY(u);
    u->buddy()->setText(start);
    QTest::mouseClick(direction > 0 ? u->upArrow() : u->downArrow(), Qt::LeftButton);
    QCOMPARE(u->buddy()->text(), after);
    // The Up and Down keys in the box do the same.
    u->buddy()->setText(start);
    // The position is reset to its load-time value because the mouse click may have moved it.
    // Without the reset, the empty and junk rows would step from a different base for the key
    // check.
    u->setPosition(spinner == "UpDown1" ? 1000 : spinner == "UpDown2" ? 100 : 15);
    // Pressing Up or Down in the box itself must give the same text as the arrow click.
    QTest::keyClick(u->buddy(), direction > 0 ? Qt::Key_Up : Qt::Key_Down);
    QCOMPARE(u->buddy()->text(), after);
    QVERIFY(messages_.isEmpty());
  }

  // The real modal run: OK has the focus, Enter and Escape close nothing,
  // OK closes.
  void modalRun() {
    // A count of 0 is corrected to 10 when the dialog loads, and the committed count checked at
    // the end must keep that correction.
    s_.PingCount = 0;
    QString focusAtOpening;
    bool openAfterKeys = false;
    whenModal([&](QWidget* modal) {
      auto* d = qobject_cast<Setup*>(modal);
      if (!d) return;
      focusAtOpening = d->focusWidget() ? d->focusWidget()->objectName() : QString();
      QWidget* target = d->focusWidget() ? d->focusWidget() : d;
      // The keys go to the focus widget, OK at this point. Neither Escape, Return, nor Enter in
      // the list ends the modal run.
      QTest::keyClick(target, Qt::Key_Escape);
      QTest::keyClick(target, Qt::Key_Return);
      QTest::keyClick(d->List1(), Qt::Key_Enter);
      // Read inside the callback, while exec() is still running, so it shows that the dialog
      // stayed open and modal after the three keys.
      openAfterKeys = d->isVisible() && QApplication::activeModalWidget() == d;
      d->Text2()->setText(QStringLiteral("400"));
      d->Command1()->click();
    });
    // The dialog is built after whenModal is set up; the timer fires once exec() starts its event
    // loop.
    Setup dialog(s_, *hostBox_);
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    QCOMPARE(focusAtOpening, QStringLiteral("Command1"));
    QVERIFY(openAfterKeys);
    QCOMPARE(s_.PingInterval, 400);
    QCOMPARE(s_.PingCount, 10);
  }

  void closeByTheWindowSystemActsLikeCancel() {
    // Closing through the window system must act like Cancel. The interval edit and the cleared
    // list are dropped, and the host box keeps "a" and "b".
    s_.PingCount = 0;
    hostBox_->addItems({QStringLiteral("a"), QStringLiteral("b")});
    whenModal([&](QWidget* modal) {
      auto* d = qobject_cast<Setup*>(modal);
      if (!d) return;
      d->Text2()->setText(QStringLiteral("400"));
      d->List1()->clear();
      d->close();
    });
    Setup dialog(s_, *hostBox_);
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    QCOMPARE(s_.PingInterval, 1000);
    QCOMPARE(s_.PingCount, 10);  // the load correction stays
    QCOMPARE(entries(*hostBox_), QStringList({"a", "b"}));
  }
};

// QTEST_MAIN provides main() with a QApplication, which these widget tests need. The moc include
// below is needed because TestSetup declares Q_OBJECT inside this .cpp file.
QTEST_MAIN(TestSetup)
#include "tst_setup.moc"
