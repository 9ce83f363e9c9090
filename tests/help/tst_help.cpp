// Help file location, the viewer's life, and the desktop open call. URLs
// are answered by a handler registered with QDesktopServices, so nothing
// outside the test is ever launched.
#include <QtTest>

#include <QtWidgets>
#include "UrlCatcher.h"

#include "help/Help.h"
#include "help/HelpConfig.h"
#include "help/HelpViewer.h"

using namespace sonarello;

namespace {

// The help file produced by the build, used by every test that needs real topics.
const QString kShippedHelp = QStringLiteral(SONARELLO_BINARY_DIR "/src/snr.HLP");

// Creates any missing folders, then an empty file. A failing QVERIFY returns only from touch, but
// QtTest still records the test as failed.
void touch(const QString& path) {
  QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly));
}

}  // namespace

class TestHelp : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void cleanup() {
    // Destroys any viewer a test opened, so each test starts with no help window. It also clears
    // the shell-open handler a test may have set.
    CloseHelp();
    setShellOpenHandler({});
  }

  void pathRule_data() {
    QTest::addColumn<QString>("programDir");
    QTest::addColumn<QString>("helpFile");
    // The root folder yields a single separator before the file name, never two.
    QTest::newRow("root folder: one separator") << "/"
                                                << "/snr.HLP";
    QTest::newRow("a folder") << "/opt/sonarello"
                              << "/opt/sonarello/snr.HLP";
    QTest::newRow("a nested folder") << "/home/ann/tools/bin"
                                     << "/home/ann/tools/bin/snr.HLP";
    QTest::newRow("a folder named with blanks") << "/opt/my tools"
                                                << "/opt/my tools/snr.HLP";
  }
  void pathRule() {
    QFETCH(QString, programDir);
    QFETCH(QString, helpFile);
    QCOMPARE(helpFilePathIn(programDir), helpFile);
  }

  void initHelpUsesProgramFolder() {
    QWidget window;
    InitHelp(&window);
    // InitHelp records the given window as the help owner.
    QCOMPARE(helpWindow(), &window);
    // The test program's folder holds no help file and no installed tree,
    // so help names the place beside the program.
    const QString dir = QCoreApplication::applicationDirPath();
    // The lookup falls back to an installed help folder. A file there would be found instead of
    // the place beside the program, so the check cannot hold on such a machine.
    if (QFileInfo::exists(QString::fromUtf8(kInstalledHelpDir) + QStringLiteral("/snr.HLP"))) {
      QSKIP("a help file is installed on this machine; the fallback would find it");
    }
    QCOMPARE(applicationHelpFile(), dir + QStringLiteral("/snr.HLP"));
  }

  void locateBesideProgram() {
    QTemporaryDir tmp;
    const QString bin = tmp.path() + QStringLiteral("/bin");
    // Both places hold a help file. The one beside the program must win.
    touch(bin + QStringLiteral("/snr.HLP"));
    touch(QDir::cleanPath(bin + QLatin1Char('/') + QString::fromUtf8(kInstalledHelpRelDir)) +
          QStringLiteral("/snr.HLP"));
    QCOMPARE(locateHelpFile(bin), bin + QStringLiteral("/snr.HLP"));
  }

  void locateInstalledTree() {
    QTemporaryDir tmp;
    const QString bin = tmp.path() + QStringLiteral("/bin");
    QVERIFY(QDir().mkpath(bin));
    // cleanPath resolves any ".." in the relative installed folder against bin, so the expected
    // path compares as plain text.
    const QString installed =
        QDir::cleanPath(bin + QLatin1Char('/') + QString::fromUtf8(kInstalledHelpRelDir)) +
        QStringLiteral("/snr.HLP");
    touch(installed);
    QCOMPARE(locateHelpFile(bin), installed);
    // With the standard layout the data folder is share/sonarello beside bin.
    if (QString::fromUtf8(kInstalledHelpRelDir) == QLatin1String("../share/sonarello")) {
      // For example, tmp/bin/../share/sonarello cleans to tmp/share/sonarello.
      QCOMPARE(installed, tmp.path() + QStringLiteral("/share/sonarello/snr.HLP"));
    }
  }

  void locateNowhereNamesPlaceBesideProgram() {
    if (QFileInfo::exists(QString::fromUtf8(kInstalledHelpDir) + QStringLiteral("/snr.HLP"))) {
      QSKIP("a help file is installed on this machine");
    }
    QTemporaryDir tmp;
    // When no file exists anywhere, the path beside the program is still returned, so the viewer
    // has a place to name in its report.
    QCOMPARE(locateHelpFile(tmp.path()), tmp.path() + QStringLiteral("/snr.HLP"));
  }

  void closeHelpWithoutHelpOpened() {
    QWidget window;
    InitHelp(&window);
    const int windows = QApplication::topLevelWidgets().size();
    QVERIFY(!helpViewer());
    // Closing help twice with no viewer open is harmless, and creates no window as a side effect.
    CloseHelp();
    CloseHelp();
    QVERIFY(!helpViewer());
    QCOMPARE(QApplication::topLevelWidgets().size(), windows);
  }

  void contentsShowsFinderAndStaysOpenOnItsOwn() {
    QWidget window;
    InitHelp(&window);
    setApplicationHelpFile(kShippedHelp);
    window.show();
    ShowHelpContents();
    HelpViewer* viewer = helpViewer();
    QVERIFY(viewer);
    QVERIFY(viewer->isVisible());
    QVERIFY(viewer->isWindow());
    // Having no parent makes the viewer a window of its own, so closing the main window leaves it
    // open.
    QCOMPARE(viewer->parentWidget(), nullptr);
    QVERIFY(viewer->fileLoaded());
    // The finder starts at its first page.
    QCOMPARE(viewer->finder()->currentIndex(), 0);
    QVERIFY(viewer->contentsTree()->topLevelItemCount() > 0);
    QVERIFY(viewer->indexList()->count() > 0);
    QVERIFY(!viewer->page()->toPlainText().isEmpty());

    // The main window going away leaves the viewer open; the program's
    // exit closes it.
    window.close();
    QVERIFY(viewer->isVisible());
    // Repeated calls reuse the existing viewer instead of opening another.
    ShowHelpContents();  // any number of times
    QCOMPARE(helpViewer(), viewer);
    CloseHelp();
    QVERIFY(!helpViewer());
  }

  void keysCloseTheViewer_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("Escape") << int(Qt::Key_Escape) << int(Qt::NoModifier);
    QTest::newRow("Ctrl+W") << int(Qt::Key_W) << int(Qt::ControlModifier);
  }
  void keysCloseTheViewer() {
    // Key and modifiers travel as ints in the data table and are cast back here.
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QWidget window;
    InitHelp(&window);
    setApplicationHelpFile(kShippedHelp);
    ShowHelpContents();
    HelpViewer* viewer = helpViewer();
    QVERIFY(viewer);
    viewer->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(viewer));
    QTest::keyClick(viewer->contentsTree(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    // Polls, because the viewer may hide only after the key event has been processed.
    QTRY_VERIFY(!viewer->isVisible());
    CloseHelp();
  }

  void windowTitleNamesTheTopicOnce_data() {
    QTest::addColumn<int>("context");
    QTest::addColumn<QString>("title");
    QTest::newRow("contents page") << 0 << "Sonarello Help";
    // Context 0 gives the bare title. A topic appends " - " and its title, exactly once.
    QTest::newRow("a topic") << 420 << "Sonarello Help - Timeout";
  }
  void windowTitleNamesTheTopicOnce() {
    QFETCH(int, context);
    QFETCH(QString, title);
    setApplicationHelpFile(kShippedHelp);
    ShowHelpTopic(context);
    QVERIFY(helpViewer());
    QCOMPARE(helpViewer()->windowTitle(), title);
  }

  // Every topic name in the contents shows whole when the viewer opens.
  void contentsShowTopicNamesWhole() {
    setApplicationHelpFile(kShippedHelp);
    ShowHelpContents();
    HelpViewer* viewer = helpViewer();
    QVERIFY(viewer);
    QVERIFY(QTest::qWaitForWindowExposed(viewer));
    QTreeWidget* tree = viewer->contentsTree();
    const QFontMetrics metrics(tree->font());
    int checked = 0;
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
      const QRect r = tree->visualItemRect(*it);
      const QString text = (*it)->text(0);
      // Each item must end inside the viewport and be at least as wide as its text measured in the
      // tree's font. Either failure names the item.
      QVERIFY2(r.right() < tree->viewport()->width(), qPrintable(text));
      QVERIFY2(r.width() >= metrics.horizontalAdvance(text), qPrintable(text));
      ++checked;
    }
    // More than ten checked items guards against the loop passing over an empty or barely filled
    // tree.
    QVERIFY(checked > 10);
    // A horizontal scrollbar maximum of 0 means no item is wider than the view.
    QCOMPARE(tree->horizontalScrollBar()->maximum(), 0);  // nothing to scroll to
  }

  void missingFileReportedByViewer() {
    QWidget window;
    InitHelp(&window);
    setApplicationHelpFile(QStringLiteral("/nonexistent/snr.HLP"));
    ShowHelpContents();
    QVERIFY(helpViewer());
    // A missing file still opens the viewer, which reports the path it tried on its page.
    QVERIFY(!helpViewer()->fileLoaded());
    QVERIFY(helpViewer()->page()->toPlainText().contains(QStringLiteral("/nonexistent/snr.HLP")));
    // Asking for a topic with no file loaded still records the requested context.
    ShowHelpTopic(10);
    QCOMPARE(helpViewer()->currentContext(), 10);
    CloseHelp();
  }

  void unknownTopicReportedByViewer() {
    setApplicationHelpFile(kShippedHelp);
    ShowHelpTopic(9999);
    QVERIFY(helpViewer());
    // An unknown context opens the viewer with a page that names the number.
    QVERIFY(helpViewer()->page()->toPlainText().contains(QStringLiteral("9999")));
  }

  void topicLinksAndHistory() {
    setApplicationHelpFile(kShippedHelp);
    ShowHelpTopic(20);
    HelpViewer* viewer = helpViewer();
    QVERIFY(viewer);
    // Topic links use anchors of the form #t followed by the context number. Emitting
    // anchorClicked directly follows one without any mouse work.
    Q_EMIT viewer->page()->anchorClicked(QUrl(QStringLiteral("#t420")));
    QCOMPARE(viewer->currentContext(), 420);
    QVERIFY(viewer->page()->toPlainText().contains(QStringLiteral("Timeout")));
    QToolButton* back = nullptr;
    for (QToolButton* b : viewer->findChildren<QToolButton*>()) {
      // The Back button is found by its text, mnemonic included.
      if (b->text() == QLatin1String("&Back")) back = b;
    }
    QVERIFY(back && back->isEnabled());
    back->click();
    QCOMPARE(viewer->currentContext(), 20);
  }

  void indexOpensTopic() {
    setApplicationHelpFile(kShippedHelp);
    ShowHelpContents();
    HelpViewer* viewer = helpViewer();
    viewer->showIndex();
    // Typing into the index filter makes a matching entry current. Return then opens that entry's
    // topic.
    viewer->indexFilter()->setText(QStringLiteral("Host List Maintenance"));
    QVERIFY(viewer->indexList()->currentItem());
    Q_EMIT viewer->indexFilter()->returnPressed();
    QCOMPARE(viewer->currentContext(), 520);
  }

  void shellResultRule_data() {
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("success");
    QTest::newRow("0") << 0 << false;
    QTest::newRow("2, file not found") << 2 << false;
    QTest::newRow("31, no association") << 31 << false;
    // 32 itself still fails; success starts at 33.
    QTest::newRow("exactly 32") << 32 << false;
    QTest::newRow("33") << 33 << true;
    // The done value counts as success under the same rule.
    QTest::newRow("done") << int(kShellOpenDone) << true;
  }
  void shellResultRule() {
    QFETCH(int, result);
    QFETCH(bool, success);
    QCOMPARE(shellOpenSucceeded(result), success);
  }

  void shellOpenUrlsThroughDesktop_data() {
    QTest::addColumn<QString>("file");
    QTest::newRow("web site") << "https://www.quorvane.example/";
    QTest::newRow("mail") << "mailto:support@quorvane.example";
  }
  void shellOpenUrlsThroughDesktop() {
    QFETCH(QString, file);
    UrlCatcher catcher({QUrl(file).scheme()});
    const QString before = file;
    // The result must show success, and the string passed in must come back unchanged.
    const qint32 result = ShellOpen(file);
    QVERIFY(result > 32);
    QCOMPARE(catcher.urls, QList<QUrl>{QUrl(file)});
    QCOMPARE(file, before);
  }

  void shellOpenLocalFile() {
    QTemporaryDir tmp;
    touch(tmp.path() + QStringLiteral("/Ping Log.txt"));
    UrlCatcher catcher({QStringLiteral("file")});
    // A relative name is joined to the folder given as the fourth argument before it becomes a
    // file URL.
    QVERIFY(ShellOpen(QStringLiteral("Ping Log.txt"), QString(), 1, tmp.path()) > 32);
    QCOMPARE(catcher.urls,
             QList<QUrl>{QUrl::fromLocalFile(tmp.path() + QStringLiteral("/Ping Log.txt"))});
    // The "explore" operation opens the folder rather than the file.
    QVERIFY(ShellOpen(QStringLiteral("Ping Log.txt"), QString(), 1, tmp.path(),
                      QStringLiteral("explore")) > 32);
    QCOMPARE(catcher.urls.last(), QUrl::fromLocalFile(tmp.path()));
  }

  void shellOpenFailures_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("parameters");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("result");
    // A missing file and an empty name both give the file-not-found code. An unknown operation, or
    // any parameters on a URL, give the no-association code. In every case nothing reaches the
    // catcher.
    QTest::newRow("missing file") << "/nonexistent/file.txt" << QString() << QString()
                                  << int(kShellFileNotFound);
    QTest::newRow("empty name") << "" << QString() << QString() << int(kShellFileNotFound);
    QTest::newRow("unknown operation")
        << "https://www.quorvane.example/" << QString() << "print" << int(kShellNoAssociation);
    QTest::newRow("parameters") << "https://www.quorvane.example/"
                                << "-x" << QString() << int(kShellNoAssociation);
  }
  void shellOpenFailures() {
    QFETCH(QString, file);
    QFETCH(QString, parameters);
    QFETCH(QString, operation);
    QFETCH(int, result);
    UrlCatcher catcher({QStringLiteral("https"), QStringLiteral("file")});
    QCOMPARE(ShellOpen(file, parameters, 1, QString(), operation), result);
    QVERIFY(!shellOpenSucceeded(result));
    QVERIFY(catcher.urls.isEmpty());
  }

  // Where the desktop has no launcher, the call fails with a result of 32
  // or less. The offscreen platform has none, so nothing starts here.
  void shellOpenWithoutLauncher() {
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
      QSKIP("only the offscreen platform is known to have no launcher");
    }
    // Expects the desktop's openUrl warning. QtTest fails the test if the warning never comes, and
    // otherwise keeps it out of the log.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(".*openUrl.*")));
    QVERIFY(!shellOpenSucceeded(ShellOpen(QStringLiteral("https://www.quorvane.example/"))));
  }

  void shellOpenHandlerSeam() {
    QStringList seen;
    setShellOpenHandler([&](const QString& file) {
      seen << file;
      // Whatever the handler returns is passed back by ShellOpen unchanged, even a failing 32.
      return qint32(32);
    });
    QCOMPARE(ShellOpen(QStringLiteral("mailto:support@quorvane.example")), 32);
    QCOMPARE(seen, QStringList{QStringLiteral("mailto:support@quorvane.example")});
  }
};

QTEST_MAIN(TestHelp)
#include "tst_help.moc"
