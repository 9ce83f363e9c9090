// F1 opens the topic of what the user is looking at: the focused control,
// else its container, else its window; in menus, the menu's number. Plain
// widgets stand in for the real windows, numbered the way those are.
#include <QtTest>
#include <QtWidgets>
#include <memory>

#include "help/Help.h"
#include "help/HelpViewer.h"
#include "window/HelpContext.h"

using namespace sonarello;

namespace {

// The help file produced by the build, under the build directory fixed at compile time; the checks
// that look up topics in the viewer's file read it.
const QString kShippedHelp = QStringLiteral(SONARELLO_BINARY_DIR "/src/snr.HLP");

// The main window's shape as far as help is concerned: a numbered window
// with unnumbered controls and four menus, three of them numbered.
struct MainWindowLike {
  // Held by value, so the menu bar, menus and controls parented to it are deleted with the struct
  // when each test ends.
  QWidget window;
  // Non-owning pointers into the window's children, kept so the tests can reach the menus and
  // controls directly.
  QMenuBar* bar = nullptr;
  QMenu* file = nullptr;
  QMenu* edit = nullptr;
  QMenu* setup = nullptr;
  QMenu* help = nullptr;
  QLineEdit* host = nullptr;
  QPushButton* ping = nullptr;

  MainWindowLike() {
    // Number 10 is what every unnumbered control in the window falls back to.
    setHelpContext(&window, 10);
    bar = new QMenuBar(&window);
    file = bar->addMenu(QStringLiteral("&File"));
    file->addAction(QStringLiteral("Save &As..."));
    file->addAction(QStringLiteral("E&xit"));
    edit = bar->addMenu(QStringLiteral("&Edit"));
    edit->addAction(QStringLiteral("C&lear"));
    edit->addAction(QStringLiteral("&Copy"));
    setup = bar->addMenu(QStringLiteral("&Setup"));
    setup->addAction(QStringLiteral("&General Setup"));
    help = bar->addMenu(QStringLiteral("&Help"));
    help->addAction(QStringLiteral("&Contents"));
    help->addAction(QStringLiteral("&About ..."));
    // File gets no number, so F1 in it must fall back to the window's 10, as the openMenu rows
    // expect.
    setHelpContext(edit, 210);
    setHelpContext(setup, 220);
    setHelpContext(help, 230);
    // The frame has no number, so the line edit inside it reaches 10 only by walking past an
    // unnumbered container to the window.
    auto* strip = new QFrame(&window);
    strip->setGeometry(0, 30, 400, 40);
    host = new QLineEdit(strip);
    // The button is a direct child of the window, a one-step fallback to 10.
    ping = new QPushButton(QStringLiteral("Pin&g"), &window);
    ping->move(0, 80);
    window.resize(420, 200);
  }

  // Any name other than File, Edit or Setup gives the Help menu, so a misspelt data row would test
  // Help.
  QMenu* menu(const QString& name) const {
    if (name == QLatin1String("File")) return file;
    if (name == QLatin1String("Edit")) return edit;
    if (name == QLatin1String("Setup")) return setup;
    return help;
  }
};

// The Setup dialog's shape: numbered frame and boxes, unnumbered check box
// and spinners inside the numbered frame, and the host list frame.
struct SetupLike {
  // Built with the owner as parent, so it is a window of its own tied to the main window, and it
  // is deleted with the struct.
  QDialog dialog;
  // Keyed by the names the data rows use; QMap keeps the keys sorted, which fixes the order of the
  // loop below.
  QMap<QString, QWidget*> controls;

  explicit SetupLike(QWidget* owner) : dialog(owner) {
    // The dialog's 20 is the last fallback for any control inside it that has no numbered frame.
    setHelpContext(&dialog, 20);
    auto* frame1 = new QGroupBox(QStringLiteral("Ping / Trace Route Options"), &dialog);
    frame1->setGeometry(8, 8, 320, 150);
    setHelpContext(frame1, 410);
    // Context 0 leaves the check box and the tool button unnumbered, so F1 on them must resolve to
    // frame1's 410.
    add(QStringLiteral("Check1"), new QCheckBox(QStringLiteral("Continuous"), frame1), 0);
    add(QStringLiteral("UpDown3"), new QToolButton(frame1), 0);
    add(QStringLiteral("Text4"), new QLineEdit(frame1), 420);
    add(QStringLiteral("Text3"), new QLineEdit(frame1), 430);
    add(QStringLiteral("text1"), new QComboBox(frame1), 440);
    add(QStringLiteral("Text2"), new QLineEdit(frame1), 450);
    auto* frame2 = new QGroupBox(QStringLiteral("Host List Maintenance"), &dialog);
    frame2->setGeometry(8, 160, 320, 100);
    setHelpContext(frame2, 520);
    // The list and the Add button are unnumbered too and resolve to frame2's 520.
    add(QStringLiteral("List1"), new QListWidget(frame2), 0);
    add(QStringLiteral("Command3"), new QPushButton(QStringLiteral("&Add"), frame2), 0);
    // Cancel and OK sit directly on the dialog, each with a number of its own.
    add(QStringLiteral("Command2"), new QPushButton(QStringLiteral("&Cancel"), &dialog), 460);
    add(QStringLiteral("Command1"), new QPushButton(QStringLiteral("&OK"), &dialog), 470);
    // Each control keeps its x and gets a y 4 more than the one before, in key order: Check1 at
    // 20, Command1 at 24, on to text1 at 56, since the lowercase name sorts after all the
    // uppercase ones; each y is relative to that control's own parent.
    int y = 20;
    for (QWidget* w : std::as_const(controls)) {
      w->move(w->x(), y);
      y += 4;
    }
    dialog.resize(420, 300);
  }

  // Every control gets a strong focus policy so the tests can put keyboard focus on it; a zero
  // context sets nothing, and a name used twice replaces the earlier map entry while the widget
  // stays in the dialog.
  void add(const QString& name, QWidget* w, int context) {
    w->setFocusPolicy(Qt::StrongFocus);
    if (context) setHelpContext(w, context);
    controls.insert(name, w);
  }
};

// Sends a press and a release of F1 straight to the given widget, not through the window system.
void pressF1(QWidget* target) { QTest::keyClick(target, Qt::Key_F1); }

}  // namespace

// Each test builds its own windows on the stack and calls InitHelp and setApplicationHelpFile
// itself, then reads helpViewer() after F1 to see which topic opened.
class TestHelpKey : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Closing help before and after every test keeps a viewer left by an earlier test from passing
  // the QVERIFY(helpViewer()) checks of the next.
  void init() { CloseHelp(); }
  void cleanup() { CloseHelp(); }

  // The line edit inside an unnumbered frame, the directly parented button and the window itself
  // must all resolve to the window's 10.
  void mainWindowControls() {
    MainWindowLike main;
    InitHelp(&main.window);
    setApplicationHelpFile(kShippedHelp);
    main.window.show();
    main.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&main.window));

    for (QWidget* control :
         {static_cast<QWidget*>(main.host), static_cast<QWidget*>(main.ping), &main.window}) {
      // Closing first makes each pass open the viewer afresh instead of finding the previous one.
      CloseHelp();
      control->setFocus();
      pressF1(control);
      QVERIFY(helpViewer());
      QCOMPARE(helpViewer()->currentContext(), 10);
      QVERIFY(helpViewer()->isVisible());
      // The number must also name a topic in the help file, not only reach the viewer.
      QVERIFY(helpViewer()->file().topic(10));
    }
  }

  // Each row pairs a key of SetupLike::controls with the number F1 on that control must open.
  void setupDialogControls_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("context");
    QTest::newRow("Continuous, no number of its own: its frame") << "Check1" << 410;
    QTest::newRow("spinner, no number of its own: its frame") << "UpDown3" << 410;
    QTest::newRow("timeout box") << "Text4" << 420;
    QTest::newRow("packets box") << "Text3" << 430;
    QTest::newRow("packet size list") << "text1" << 440;
    QTest::newRow("interval box") << "Text2" << 450;
    QTest::newRow("host list: its frame's number") << "List1" << 520;
    QTest::newRow("Add button: its frame's number") << "Command3" << 520;
    QTest::newRow("Cancel") << "Command2" << 460;
    QTest::newRow("OK") << "Command1" << 470;
  }
  void setupDialogControls() {
    QFETCH(QString, control);
    QFETCH(int, context);
    MainWindowLike main;
    InitHelp(&main.window);
    setApplicationHelpFile(kShippedHelp);
    main.window.show();
    SetupLike setup(&main.window);
    setup.dialog.setModal(true);
    setup.dialog.show();
    setup.dialog.activateWindow();
    // Focus lands only in the active window, so the test waits for activation and then, at the
    // next check, confirms focus is on the control before sending F1.
    QVERIFY(QTest::qWaitForWindowActive(&setup.dialog));

    // value() gives null for an unknown name, which QVERIFY catches before use.
    QWidget* w = setup.controls.value(control);
    QVERIFY(w);
    w->setFocus();
    QCOMPARE(QApplication::focusWidget(), w);
    pressF1(w);
    QVERIFY(helpViewer());
    QCOMPARE(helpViewer()->currentContext(), context);
  }

  // A line edit placed straight on the dialog, with no numbered frame between them, falls back to
  // the dialog's own 20; the dialog is shown but not waited for.
  void dialogWithoutNumberedControl() {
    MainWindowLike main;
    InitHelp(&main.window);
    setApplicationHelpFile(kShippedHelp);
    SetupLike setup(&main.window);
    auto* plain = new QLineEdit(&setup.dialog);
    setup.dialog.show();
    plain->setFocus();
    pressF1(plain);
    QVERIFY(helpViewer());
    QCOMPARE(helpViewer()->currentContext(), 20);
  }

  // A parentless window outside the numbered tree: with nothing numbered on the way up, the viewer
  // opens at its first index entry and at the file's first topic.
  void nothingNumberedOpensContents() {
    MainWindowLike main;
    InitHelp(&main.window);
    setApplicationHelpFile(kShippedHelp);
    QWidget stray;
    auto* edit = new QLineEdit(&stray);
    stray.show();
    pressF1(edit);
    QVERIFY(helpViewer());
    QCOMPARE(helpViewer()->finder()->currentIndex(), 0);
    QCOMPARE(helpViewer()->currentContext(), helpViewer()->file().topics().first().context);
  }

  // A message box, the Add input box and the save dialog have no number:
  // F1 in them opens the contents, not the topic of the window they belong
  // to.
  void dialogWithoutNumberOpensContents_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("message box") << "message box";
    QTest::newRow("input box") << "input box";
    QTest::newRow("save dialog") << "save dialog";
  }
  void dialogWithoutNumberOpensContents() {
    QFETCH(QString, kind);
    MainWindowLike main;
    InitHelp(&main.window);
    setApplicationHelpFile(kShippedHelp);
    main.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main.window));
    // Owns whichever dialog is chosen; declared after main, it is destroyed first, while its
    // parent window still exists.
    std::unique_ptr<QDialog> dialog;
    if (kind == QLatin1String("message box")) {
      dialog = std::make_unique<QMessageBox>(QMessageBox::Warning, QStringLiteral("Sonarello"),
                                             QStringLiteral("Numbers only please!"),
                                             QMessageBox::Ok, &main.window);
    } else if (kind == QLatin1String("input box")) {
      dialog = std::make_unique<QInputDialog>(&main.window);
    } else {
      auto* files = new QFileDialog(&main.window, QStringLiteral("Save As"));
      // Forcing the Qt-drawn dialog gives it QWidget children that can take focus and receive the
      // F1 press.
      files->setOption(QFileDialog::DontUseNativeDialog);
      dialog.reset(files);
    }
    dialog->setModal(true);
    dialog->show();
    dialog->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
    // The control that has the focus inside the dialog (its button, its
    // text box), else the dialog itself.
    QWidget* focus = dialog->focusWidget() ? dialog->focusWidget() : dialog.get();
    // A precondition: the focused widget and everything above it resolve to no number, so the
    // contents are what F1 must show.
    QCOMPARE(helpContextFor(focus), 0);
    pressF1(focus);
    QVERIFY(helpViewer());
    QCOMPARE(helpViewer()->finder()->currentIndex(), 0);
    QCOMPARE(helpViewer()->currentContext(), helpViewer()->file().topics().first().context);
  }

  // A menu that is open has its title highlighted in the menu bar; with no
  // entry highlighted and with one, F1 opens the menu's topic. The File
  // menu has no topic of its own: it falls back to its window, whose topic
  // describes the File menu.
  void openMenu_data() {
    QTest::addColumn<QString>("menu");
    QTest::addColumn<bool>("entryHighlighted");
    QTest::addColumn<int>("context");
    for (bool entry : {false, true}) {
      const char* how = entry ? "entry highlighted" : "title only";
      QTest::addRow("File, %s", how) << "File" << entry << 10;
      QTest::addRow("Edit, %s", how) << "Edit" << entry << 210;
      QTest::addRow("Setup, %s", how) << "Setup" << entry << 220;
      QTest::addRow("Help, %s", how) << "Help" << entry << 230;
    }
  }
  // Each row opens one menu through the bar, highlights its first entry or none, then checks both
  // the topic opened and that the menu closed.
  void openMenu() {
    QFETCH(QString, menu);
    QFETCH(bool, entryHighlighted);
    QFETCH(int, context);
    MainWindowLike main;
    InitHelp(&main.window);
    setApplicationHelpFile(kShippedHelp);
    main.window.show();
    main.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&main.window));

    QMenu* m = main.menu(menu);
    // Making the title active in the bar opens its popup; QTRY waits because the popup appears
    // through the event loop.
    main.bar->setActiveAction(m->menuAction());
    QTRY_COMPARE(QApplication::activePopupWidget(), m);
    // nullptr clears any highlight, which gives the title-only case.
    m->setActiveAction(entryHighlighted ? m->actions().first() : nullptr);
    pressF1(m);
    QVERIFY(helpViewer());
    QCOMPARE(helpViewer()->currentContext(), context);
    // The menu closes so the help window can be used.
    QTRY_VERIFY(!m->isVisible());
    QCOMPARE(QApplication::activePopupWidget(), nullptr);
  }

  void menuOpenedFromKeyboard_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("closeMenuFirst");
    QTest::addColumn<int>("context");
    QTest::newRow("Alt+F, menu open") << int(Qt::Key_F) << false << 10;
    QTest::newRow("Alt+E, menu open") << int(Qt::Key_E) << false << 210;
    QTest::newRow("Alt+H, menu open") << int(Qt::Key_H) << false << 230;
    // Escape closes the menu and leaves its title highlighted.
    QTest::newRow("Alt+F, Escape: title only") << int(Qt::Key_F) << true << 10;
    QTest::newRow("Alt+E, Escape: title only") << int(Qt::Key_E) << true << 210;
    QTest::newRow("Alt+S, Escape: title only") << int(Qt::Key_S) << true << 220;
    QTest::newRow("Alt+H, Escape: title only") << int(Qt::Key_H) << true << 230;
  }
  void menuOpenedFromKeyboard() {
    QFETCH(int, key);
    QFETCH(bool, closeMenuFirst);
    QFETCH(int, context);
    MainWindowLike main;
    InitHelp(&main.window);
    setApplicationHelpFile(kShippedHelp);
    main.window.show();
    main.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&main.window));
    // Focus goes on a control inside the window so the Alt key arrives as it would from ordinary
    // typing.
    main.host->setFocus();

    // Alt with the letter marked by & in a menu title opens that menu through its mnemonic, which
    // then becomes the active popup.
    QTest::keyClick(&main.window, Qt::Key(key), Qt::AltModifier);
    QTRY_VERIFY(qobject_cast<QMenu*>(QApplication::activePopupWidget()));
    QWidget* target = QApplication::activePopupWidget();
    // After Escape the bar keeps its active action and takes the focus, so F1 is sent to the bar
    // rather than to the closed menu.
    if (closeMenuFirst) {
      QTest::keyClick(target, Qt::Key_Escape);
      QTRY_COMPARE(QApplication::activePopupWidget(), nullptr);
      QVERIFY(main.bar->activeAction());
      target = QApplication::focusWidget();
      QCOMPARE(target, main.bar);
    }
    pressF1(target);
    QVERIFY(helpViewer());
    QCOMPARE(helpViewer()->currentContext(), context);
  }

  // No help file is set and no F1 is pressed; helpContextForKey is queried directly. The About
  // entry's own 50 beats the menu's 230, and the first entry, which has no number, gives the
  // menu's.
  void entryWithItsOwnNumberWins() {
    MainWindowLike main;
    InitHelp(&main.window);
    main.window.show();
    QAction* about = main.help->actions().last();
    setHelpContext(about, 50);
    main.bar->setActiveAction(main.help->menuAction());
    QTRY_COMPARE(QApplication::activePopupWidget(), main.help);
    main.help->setActiveAction(about);
    QCOMPARE(helpContextForKey(main.help), 50);
    main.help->setActiveAction(main.help->actions().first());
    QCOMPARE(helpContextForKey(main.help), 230);
    // Closes the popup opened above before main goes out of scope.
    main.help->close();
  }

  // An F1 shortcut bound elsewhere does not take the key from help.
  void f1ShortcutDoesNotSteal() {
    MainWindowLike main;
    InitHelp(&main.window);
    setApplicationHelpFile(kShippedHelp);
    // Counts triggers of the competing action; the lambda captures it by reference and stays
    // connected while it is read after F1.
    int fired = 0;
    auto* action = new QAction(&main.window);
    // Bound to F1 in the window's default shortcut context, so it competes with help for the key;
    // the check below expects it never fires.
    action->setShortcut(Qt::Key_F1);
    main.window.addAction(action);
    connect(action, &QAction::triggered, this, [&] { ++fired; });
    main.window.show();
    main.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&main.window));
    main.host->setFocus();
    pressF1(main.host);
    QCOMPARE(fired, 0);
    QVERIFY(helpViewer());
    QCOMPARE(helpViewer()->currentContext(), 10);
  }

  // The viewer opened from a modal dialog can be used while the dialog is
  // still open; typing reaches it through the window system like a user's.
  void viewerUsableOverModalDialog() {
    MainWindowLike main;
    InitHelp(&main.window);
    setApplicationHelpFile(kShippedHelp);
    main.window.show();
    SetupLike setup(&main.window);
    setup.dialog.setModal(true);
    setup.dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&setup.dialog));
    QWidget* box = setup.controls.value(QStringLiteral("Text4"));
    box->setFocus();
    pressF1(box);
    HelpViewer* viewer = helpViewer();
    QVERIFY(viewer);
    QCOMPARE(viewer->currentContext(), 420);
    // Waits for the viewer window to be exposed, so key clicks sent to its window handle reach it.
    QVERIFY(QTest::qWaitForWindowExposed(viewer));

    viewer->showIndex();
    // Key clicks on the QWindow handles go through the window's event path, as typing does, unlike
    // pressF1.
    for (char c : {'t', 'i', 'm'}) QTest::keyClick(viewer->windowHandle(), c);
    QCOMPARE(viewer->indexFilter()->text(), QStringLiteral("tim"));
    // The dialog still takes input too.
    QTest::keyClick(setup.dialog.windowHandle(), '5');
    // The cast holds because Text4 is made as a QLineEdit in SetupLike's constructor.
    QCOMPARE(static_cast<QLineEdit*>(box)->text(), QStringLiteral("5"));

    // The dialog closing leaves the viewer open and usable on its own.
    setup.dialog.close();
    QVERIFY(viewer->isVisible());
    QTest::keyClick(viewer->windowHandle(), 'e');
    QCOMPARE(viewer->indexFilter()->text(), QStringLiteral("time"));
    // Once the dialog is gone the viewer has no transient parent, so it is tied to no closed
    // window.
    QCOMPARE(viewer->windowHandle()->transientParent(), nullptr);
  }
};

// QTEST_MAIN creates a QApplication, which the widgets need.
QTEST_MAIN(TestHelpKey)
#include "tst_helpkey.moc"
