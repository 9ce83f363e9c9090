// sonarello HOST: the window comes up with HOST in the host box in place
// of the last host restored from the settings, focused and selected, and
// Enter pings what the box holds, cleaned as typed text is.

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "ScriptedEchoEngine.h"
#include "app/PingForm.h"
#include "app/WindowMode.h"
#include "window/OutputPane.h"

using namespace sonarello;

namespace {

// Returns the first visible top-level PingForm, or null when none is shown yet, so that each
// caller's QVERIFY stops the check instead of dereferencing null.
PingForm* theWindow() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* form = qobject_cast<PingForm*>(w); form && form->isVisible()) return form;
  return nullptr;
}

}  // namespace

class TestWindowMode : public QObject {
  Q_OBJECT

  QTemporaryDir config_;

  // initTestCase exports config_ as XDG_CONFIG_HOME, so the window reads and saves its settings
  // under this path inside the temporary folder.
  QString ini() const { return config_.filePath(QStringLiteral("Sonarello/Sonarello.ini")); }

  void writeIni(const QByteArray& text) {
    // Creates the folder first, and Truncate then discards whatever an earlier row's run saved, so
    // each run starts from exactly the given text.
    QDir().mkpath(config_.filePath(QStringLiteral("Sonarello")));
    QFile f(ini());
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
  }

 private Q_SLOTS:
  void initTestCase() {
    // The window reads and writes the settings of this folder only.
    qputenv("XDG_CONFIG_HOME", config_.path().toLocal8Bit());
  }

  void hostFromTheCommandLine_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("pinging");
    // Both rows ping target.example: the box keeps the argument as given, while the pinged host is
    // cleaned from it the way typed text is.
    QTest::newRow("a name") << "target.example"
                            << "Pinging target.example [192.0.2.5]";
    QTest::newRow("a dropped web address") << "https://target.example/some/page"
                                           << "Pinging target.example [192.0.2.5]";
  }
  void hostFromTheCommandLine() {
    QFETCH(QString, host);
    QFETCH(QString, pinging);
    // The history holds old.example plus a blank second entry, and old.example is also the last
    // host; the argument must replace it in the box.
    writeIni(
        "[Host Setup]\r\nHost List0=old.example\r\nHost List1=\" \"\r\nLast Host=old.example\r\n");
    // Each engine resolves target.example to the scripted address, so the pane's first line can be
    // compared as a whole.
    const EchoEngineFactory engines = [](QObject* parent) -> EchoEngine* {
      auto* e = new ScriptedEchoEngine(parent);
      e->setResolution(QStringLiteral("target.example"), QStringLiteral("192.0.2.5"));
      e->setAutoPlay(false);
      return e;
    };

    QString boxText, selected, pane;
    bool focused = false;
    // A zero-delay shot runs once runWindow's event loop has started. It reads the box and presses
    // Enter, then closing the form lets runWindow return.
    QTimer::singleShot(0, [&] {
      PingForm* form = theWindow();
      QVERIFY(form);
      QVERIFY(QTest::qWaitForWindowActive(form));
      QTRY_VERIFY(form->PingHostname()->hasFocus());
      focused = true;
      boxText = form->PingHostname()->currentText();
      selected = form->PingHostname()->lineEdit()->selectedText();
      QTest::keyClick(form->PingHostname()->lineEdit(), Qt::Key_Return);
      pane = form->PingOutput()->text();
      form->close();
    });
    // If the form never closes, this ends the loop with 99 after 20 s, so the comparison with 0
    // fails instead of hanging.
    QTimer watchdog;
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    watchdog.start(20000);
    QCOMPARE(runWindow(host, engines), 0);

    QVERIFY(focused);
    QCOMPARE(boxText, host);
    QCOMPARE(selected, host);
    QVERIFY2(pane.startsWith(pinging), qPrintable(pane));
    // The restored last host was replaced, and the history kept it.
    QFile f(ini());
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    // old.example moving to the second slot shows that the new host went first and the old one was
    // kept.
    QVERIFY2(text.contains(QStringLiteral("Host List1=old.example")), qPrintable(text));
  }

  void withoutAHostTheLastOneComesBack() {
    writeIni(
        "[Host Setup]\r\nHost List0=old.example\r\nHost List1=\" \"\r\nLast Host=old.example\r\n");
    QString boxText;
    QTimer::singleShot(0, [&] {
      PingForm* form = theWindow();
      QVERIFY(form);
      boxText = form->PingHostname()->currentText();
      form->close();
    });
    // With no host, the box must show the Last Host from the settings.
    QCOMPARE(runWindow(std::nullopt, [](QObject* p) { return new ScriptedEchoEngine(p); }), 0);
    QCOMPARE(boxText, QStringLiteral("old.example"));
  }
};

QTEST_MAIN(TestWindowMode)
#include "tst_windowmode.moc"
