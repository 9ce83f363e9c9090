#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>
#include <optional>

#include "PingFormHarness.h"
#include "app/AdControl.h"
#include "app/PingController.h"
#include "common/Twips.h"
#include "window/HelpContext.h"
#include "window/Pointer.h"
#include "window/StatisticsStrip.h"

using namespace sonarello;

namespace {

const QString kCrLf = QStringLiteral("\r\n");

QString header(const QString& host, const QString& address = QString()) {
  QString h = QStringLiteral("Pinging ") + host;
  if (!address.isNull()) h += QStringLiteral(" [") + address + QStringLiteral("]");
  return h + kCrLf + kCrLf;
}

QString summaryHead(const QString& host, const QString& address, qint64 sent, qint64 received) {
  QString s = QStringLiteral("\r\n\r\nPing Results for ") + host;
  if (!address.isNull()) s += QStringLiteral(" [") + address + QStringLiteral("]");
  return s + QStringLiteral("\r\nPackets Sent    : %1\r\nPackets Received: %2\r\n")
                 .arg(sent)
                 .arg(received);
}

QString summaryTail(const QString& loss, int min, int avg, int max) {
  return QStringLiteral(
             "Percentage Lost : %1%\r\n\r\nTrip Times\r\n"
             "  Minimum:%2 ms \\ Average:%3 ms \\ Maximum:%4 ms")
      .arg(loss)
      .arg(min)
      .arg(avg)
      .arg(max);
}

QString reply(qint64 seq, int ms) { return PingController::replyLine(seq, ms); }

// The seven labels that a ping run shows and everything else hides.
QList<QLabel*> statisticsLabels(StatisticsStrip* s) {
  return {s->Label9, s->Label5, s->Label4, s->Label2, s->LossLabel, s->SendLabel, s->RecvLabel};
}

bool statisticsHidden(StatisticsStrip* s) {
  for (QLabel* l : statisticsLabels(s)) {
    if (!l->isHidden()) return false;
  }
  return !s->Label8->isHidden();
}

bool statisticsShown(StatisticsStrip* s) {
  for (QLabel* l : statisticsLabels(s)) {
    if (l->isHidden()) return false;
  }
  return !s->Label8->isHidden();
}

const QString kSummary =
    QStringLiteral("Interval= 1000 ms - Timeout= 6000 ms - Packet Size= 64 bytes");

}  // namespace

// Runs the application's event loop as main() does, with a watchdog that
// ends it with 99 if nothing else does.
int runEventLoop() {
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
  watchdog.start(10000);
  return QCoreApplication::exec();
}

class TestPingForm : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init() { pointer::setDefault(); }

  // ---- start-up and the window itself ----

  // A settings file too large to keep: its settings are used, and the pane
  // says what becomes of it at exit, which then happens.
  void startUpWithTooLargeSettings() {
    const QByteArray text =
        QByteArray(5 * 1024 * 1024, '\n') + "[Setup]\nHops=3\n[Host Setup]\nHost List0=r1.lab\n";
    PingFormHarness h({}, text);
    const QString file = h.dir.filePath(QStringLiteral("Sonarello.ini"));
    QCOMPARE(h.pane(), QStringLiteral("Sonarello v1.0\r\nThe settings file ") + file +
                           QStringLiteral(" is too large (%1 bytes): the settings found in it are "
                                          "used, and at exit it is kept as %2.too-large and a "
                                          "new file is written.\r\n")
                               .arg(text.size())
                               .arg(file));
    QCOMPARE(h.form->settings().PingCount, 3);
    QCOMPARE(h.form->PingHostname()->currentText(), QStringLiteral("r1.lab"));
    h.form->close();
    QFile aside(file + QStringLiteral(".too-large"));
    QVERIFY(aside.open(QIODevice::ReadOnly));
    QCOMPARE(aside.readAll(), text);
    QFile written(file);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QVERIFY(written.readAll().contains("\nHost List0=r1.lab\n"));
  }

  void startUp() {
    bool pointerBusyAtEngineSetUp = false;
    PingFormHarness h([&](ScriptedEchoEngine& e) {
      e.onCall = [&e, &pointerBusyAtEngineSetUp](const QString& call) {
        if (call == QLatin1String("DontFragment=0") && e.calls.size() == 1) {
          auto* form = qobject_cast<PingForm*>(e.parent());
          pointerBusyAtEngineSetUp = form && form->windowPointerBusy();
        }
      };
    });
    PingForm& f = *h.form;
    QVERIFY(pointerBusyAtEngineSetUp);
    QVERIFY(!f.windowPointerBusy());
    QCOMPARE(h.pane(), QStringLiteral("Sonarello v1.0\r\n"));
    QCOMPARE(f.windowTitle(), QStringLiteral("Sonarello"));
    QVERIFY(!f.windowIcon().isNull());
    QCOMPARE(f.statusText()->text(), QStringLiteral("Sonarello"));
    QCOMPARE(f.strip()->Label8->text(), kSummary);
    QVERIFY(statisticsHidden(f.strip()));
    QCOMPARE(f.strip()->SendLabel->text(), QStringLiteral("0"));
    QCOMPARE(f.strip()->RecvLabel->text(), QStringLiteral("0"));
    QCOMPARE(f.strip()->LossLabel->text(), QStringLiteral("0%"));
    QCOMPARE(f.strip()->Label9->text(), QStringLiteral("0 ms"));
    QCOMPARE(f.Command1()->text(), QStringLiteral("Pin&g"));
    QCOMPARE(f.Command4()->text(), QStringLiteral("&Trace"));
    QCOMPARE(f.Command2()->text(), QStringLiteral("Setup"));
    for (QWidget* w :
         {static_cast<QWidget*>(f.Command1()), static_cast<QWidget*>(f.Command4()),
          static_cast<QWidget*>(f.Command2()), static_cast<QWidget*>(f.PingHostname())}) {
      QVERIFY2(w->isEnabled(), qPrintable(w->objectName()));
    }
    QCOMPARE(f.PingHostname()->currentText(), QString());
    QCOMPARE(f.PingHostname()->count(), 0);
    QCOMPARE(h.engines.size(), size_t(3));
    for (ScriptedEchoEngine* e : h.engines) QCOMPARE(e->calls, QStringList{"DontFragment=0"});
    QCOMPARE(f.Ping1()->objectName(), QStringLiteral("Ping1"));
    QCOMPARE(f.AdControl1()->callLog(), (QStringList{"set 6803000F 0", "set 68030000 17",
                                                     "call 6003000A", "call 6003000B 4096"}));
    QVERIFY(f.AdControl1()->isShowing());
    QCOMPARE(helpContextFor(f.PingOutput()), 10);
    QCOMPARE(ownHelpContext(&f), 10);
  }

  void layout_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("twips");
    QTest::newRow("Frame4") << "Frame4" << QRect(0, -60, 7080, 1050);
    QTest::newRow("AdControl1") << "AdControl1" << QRect(30, 120, 7020, 900);
    QTest::newRow("PingHostname") << "PingHostname" << QRect(600, 1080, 3495, 330);
    QTest::newRow("Command1") << "Command1" << QRect(4200, 1080, 855, 300);
    QTest::newRow("Command4") << "Command4" << QRect(5160, 1080, 855, 300);
    QTest::newRow("Command2") << "Command2" << QRect(6120, 1080, 855, 300);
    QTest::newRow("PingOutput") << "PingOutput" << QRect(0, 1440, 7080, 3090);
    QTest::newRow("Frame2") << "Frame2" << QRect(0, 4470, 7080, 500);
  }
  void layout() {
    QFETCH(QString, name);
    QFETCH(QRect, twips);
    PingFormHarness h;
    const double dpi = h.form->screen()->logicalDotsPerInch();
    auto* w = h.form->findChild<QWidget*>(name);
    QVERIFY(w);
    QCOMPARE(w->geometry(), twipsRect(twips.x(), twips.y(), twips.width(), twips.height(), dpi));
  }

  void fixedSizeAndLabels() {
    PingFormHarness h;
    PingForm& f = *h.form;
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    const double dpi = f.screen()->logicalDotsPerInch();
    // Client area 7095 x 5265 twips, the status bar (285) included; the
    // menu bar lies above it, outside the client area, and makes the
    // window taller.
    QCOMPARE(f.centralWidget()->size(), QSize(twipsToPx(7095, dpi), twipsToPx(4980, dpi)));
    QCOMPARE(f.statusBar()->height(), twipsToPx(285, dpi));
    QVERIFY(f.menuBar()->isVisible());
    QVERIFY(f.menuBar()->height() > 0);
    QCOMPARE(f.centralWidget()->y(), f.menuBar()->geometry().bottom() + 1);
    QCOMPARE(f.size(), QSize(twipsToPx(7095, dpi),
                             f.menuBar()->height() + twipsToPx(4980, dpi) + twipsToPx(285, dpi)));
    QCOMPARE(f.minimumSize(), f.maximumSize());
    QVERIFY(!(f.windowFlags() & Qt::WindowMaximizeButtonHint));
    // Centred on the screen.
    const QPoint centre = f.screen()->availableGeometry().center();
    QVERIFY(qAbs(f.frameGeometry().center().x() - centre.x()) <= 1);
    QVERIFY(qAbs(f.frameGeometry().center().y() - centre.y()) <= 1);

    // Labels sit at their positions; right-aligned ones keep their right
    // edge when their text changes.
    auto* label1 = f.findChild<QLabel*>(QStringLiteral("Label1"));
    QCOMPARE(label1->text(), QStringLiteral("Host:"));
    QCOMPARE(label1->pos(), QPoint(twipsToPx(120, dpi), twipsToPx(1110, dpi)));
    StatisticsStrip* s = f.strip();
    QCOMPARE(s->SendLabel->pos(), QPoint(twipsToPx(720, dpi), twipsToPx(195, dpi)));
    QCOMPARE(s->Label9->pos(), QPoint(twipsToPx(6000, dpi), twipsToPx(195, dpi)));
    const int summaryRight = s->Label8->geometry().right();
    s->Label8->setText(QStringLiteral("Average Trip Time:"));
    QCOMPARE(s->Label8->x(), twipsToPx(4560, dpi));
    QCOMPARE(s->Label8->geometry().right(), summaryRight);
    s->SendLabel->setText(QStringLiteral("12345 / 99999"));
    QCOMPARE(s->SendLabel->x(), twipsToPx(720, dpi));
    QCOMPARE(s->SendLabel->width(), s->SendLabel->sizeHint().width());

    // The window stays fixed with its menus, the client area unchanged.
    QCOMPARE(f.centralWidget()->size(), QSize(twipsToPx(7095, dpi), twipsToPx(4980, dpi)));
    QCOMPARE(f.minimumSize(), f.maximumSize());
  }

  void fontsAndColours_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("family");
    QTest::addColumn<bool>("bold");
    QTest::newRow("window") << ""
                            << "MS Sans Serif" << true;
    QTest::newRow("Label1") << "Label1"
                            << "Arial" << false;
    QTest::newRow("PingHostname") << "PingHostname"
                                  << "Arial" << false;
    QTest::newRow("Command1") << "Command1"
                              << "Arial" << false;
    QTest::newRow("Command4") << "Command4"
                              << "Arial" << false;
    QTest::newRow("Command2") << "Command2"
                              << "Arial" << false;
    QTest::newRow("PingOutput") << "PingOutput"
                                << "Courier New" << false;
    QTest::newRow("Frame2") << "Frame2"
                            << "MS Sans Serif" << false;
    QTest::newRow("SendLabel") << "SendLabel"
                               << "Arial" << false;
    QTest::newRow("Label8") << "Label8"
                            << "Arial" << false;
    QTest::newRow("status bar") << "StatusText"
                                << "Arial" << false;
  }
  void fontsAndColours() {
    QFETCH(QString, name);
    QFETCH(QString, family);
    QFETCH(bool, bold);
    PingFormHarness h;
    QWidget* w = name.isEmpty() ? h.form.get() : h.form->findChild<QWidget*>(name);
    QVERIFY(w);
    QCOMPARE(w->font().family(), family);
    QCOMPARE(w->font().pointSizeF(), 8.25);
    QCOMPARE(w->font().bold(), bold);
    if (name == QLatin1String("PingOutput")) {
      const QPalette p = h.form->PingOutput()->editor()->palette();
      QCOMPARE(p.color(QPalette::Base), QColor(Qt::black));
      QCOMPARE(p.color(QPalette::Text), QColor(0, 255, 0));
      QVERIFY(h.form->PingOutput()->editor()->isReadOnly());
      QCOMPARE(h.form->PingOutput()->editor()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    }
  }

  void menuBarUsesTheDesktopMenuFont() {
    PingFormHarness h;
    PingForm& f = *h.form;
    QVERIFY(f.font().bold());  // the window keeps its bold default font
    const auto same = [](const QFont& a, const QFont& b) {
      return a.family() == b.family() && a.pointSizeF() == b.pointSizeF() && a.bold() == b.bold();
    };
    QVERIFY(same(f.menuBar()->font(), QApplication::font("QMenuBar")));
    QVERIFY(!f.menuBar()->font().bold());
    for (QMenu* menu : f.menuBar()->findChildren<QMenu*>()) {
      QVERIFY2(same(menu->font(), QApplication::font("QMenu")), qPrintable(menu->title()));
    }
  }

  void stripPaintsItsOwnBackground() {
    PingFormHarness h;
    PingForm& f = *h.form;
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    StatisticsStrip* strip = f.strip();
    const QRect inside = strip->geometry().adjusted(strip->frameWidth(), strip->frameWidth(),
                                                    -strip->frameWidth(), -strip->frameWidth());
    const QRect pane = f.PingOutput()->geometry();
    // As laid out, the strip's top rows lie over the pane's lower edge.
    const QRect overlap = inside.intersected(pane);
    QVERIFY(!overlap.isEmpty());
    const QImage shot = f.centralWidget()->grab().toImage();
    const QColor background = strip->palette().color(QPalette::Window);
    for (int y = overlap.top(); y <= overlap.bottom(); ++y) {
      for (int x = overlap.left(); x <= overlap.right(); ++x) {
        QVERIFY2(QColor(shot.pixel(x, y)) == background,
                 qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
      }
    }
  }

  // A counted run lets window events run after every reply. The labels
  // hold each reply's figures at once; the window is drawn at most once a
  // frame, and what it finally shows is the last reply's figures.
  void aBurstOfRepliesIsDrawnOnceAFrame() {
    PingFormHarness h([](ScriptedEchoEngine& e) { e.setResolveUnknownToSelf(true); });
    PingForm& f = *h.form;
    f.settings().PingCount = 100'000;
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    h.setHost(QStringLiteral("192.0.2.40"));
    h.clickPing();
    QTest::qWait(3 * PingForm::kFrameMs);

    StatisticsStrip* strip = f.strip();
    struct PaintCounter : QObject {
      int paints = 0;
      bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
      }
    } counter;
    strip->RecvLabel->installEventFilter(&counter);
    QElapsedTimer t;
    t.start();
    constexpr int kReplies = 2000;
    for (int i = 1; i <= kReplies; ++i) {
      h.ping1().emitSent();
      h.ping1().emitReply(1 + i % 9);  // each lets pending window events run
      if (strip->RecvLabel->text() != QString::number(i)) {
        QFAIL(qPrintable(QStringLiteral("reply %1: %2").arg(i).arg(strip->RecvLabel->text())));
      }
    }
    const qint64 elapsed = t.elapsed();
    QTest::qWait(3 * PingForm::kFrameMs);
    QCOMPARE(strip->SendLabel->text(), QStringLiteral("%1 / 100000").arg(kReplies));
    const qint64 allowed = elapsed / PingForm::kFrameMs + 2;
    QVERIFY2(counter.paints >= 1 && counter.paints <= allowed,
             qPrintable(QStringLiteral("%1 paints of %2 replies in %3 ms")
                            .arg(counter.paints)
                            .arg(kReplies)
                            .arg(elapsed)));
    // On screen: the strip as it draws itself now.
    const QRect at(strip->mapTo(&f, QPoint(0, 0)), strip->size());
    const QImage screen =
        f.screen()->grabWindow(f.winId(), at.x(), at.y(), at.width(), at.height()).toImage();
    QCOMPARE(screen.convertToFormat(QImage::Format_RGB32),
             strip->grab().toImage().convertToFormat(QImage::Format_RGB32));
    h.clickPing();
  }

  void activationFocusesTheHostBoxWhichSelectsAll() {
    PingFormHarness h;
    PingForm& f = *h.form;
    h.setHost(QStringLiteral("www.example.com"));
    f.show();
    QVERIFY(QTest::qWaitForWindowActive(&f));
    QTRY_VERIFY(f.PingHostname()->hasFocus());
    QCOMPARE(f.PingHostname()->lineEdit()->selectedText(), QStringLiteral("www.example.com"));

    // Each time the box gets the focus its whole text is selected again.
    f.PingOutput()->setFocus();
    f.PingHostname()->lineEdit()->deselect();
    QTRY_VERIFY(!f.PingHostname()->hasFocus());
    f.PingHostname()->setFocus(Qt::MouseFocusReason);
    QTRY_VERIFY(f.PingHostname()->hasFocus());
    QCOMPARE(f.PingHostname()->lineEdit()->selectedText(), QStringLiteral("www.example.com"));
  }

  // ---- ping runs ----

  void typicalRequest() {
    PingFormHarness h([](ScriptedEchoEngine& e) {
      e.setResolution(QStringLiteral("www.example.com"), QStringLiteral("93.184.216.34"));
    });
    PingForm& f = *h.form;
    h.setHost(QStringLiteral("http://www.example.com/index.html"));
    QTest::keyClick(f.PingHostname(), Qt::Key_Return);

    QCOMPARE(f.Command1()->text(), QStringLiteral("&Stop"));
    QVERIFY(f.Ping1()->Enabled());
    QCOMPARE(h.pane(), header("www.example.com", "93.184.216.34"));
    QCOMPARE(f.statusText()->text(), QStringLiteral("Pinging www.example.com [93.184.216.34]"));
    QCOMPARE(f.strip()->Label8->text(), QStringLiteral("Average Trip Time:"));
    QVERIFY(statisticsShown(f.strip()));
    // The raw text is recorded and the box keeps it; Enter added nothing.
    QCOMPARE(h.history(), QStringList{"http://www.example.com/index.html"});
    QCOMPARE(f.PingHostname()->currentText(), QStringLiteral("http://www.example.com/index.html"));
    QCOMPARE(h.ping1().calls,
             (QStringList{"DontFragment=0", "DontFragment=0", "Host=www.example.com", "StartRun=1",
                          "PacketSize=64", "Timeout=6000", "Interval=1000", "RequestLimit=15",
                          "Enabled=1"}));

    QString expected = header("www.example.com", "93.184.216.34");
    for (int i = 1; i <= 15; ++i) {
      h.ping1().emitSent();
      QCOMPARE(f.strip()->SendLabel->text(), QStringLiteral("%1 / 15").arg(i));
      const int ms = 19 + i;
      h.ping1().emitReply(ms);
      expected += reply(i, ms);
      if (i < 15) {
        QCOMPARE(h.pane(), expected);
        QCOMPARE(f.strip()->RecvLabel->text(), QString::number(i));
        QCOMPARE(f.strip()->LossLabel->text(), QStringLiteral("0.00%"));
        QCOMPARE(f.strip()->Label9->text(), QStringLiteral("%1 ms").arg((20 + ms) / 2));
        QCOMPARE(f.pingController()->PacketsLeft(), 15 - i);
      }
    }
    expected +=
        summaryHead("www.example.com", "93.184.216.34", 15, 15) + summaryTail("0.00", 20, 27, 34);
    QCOMPARE(h.pane(), expected);
    QVERIFY(h.pane().contains(QStringLiteral("icmp_seq= 1, time= 20 ms\r\n")));
    QVERIFY(!f.Ping1()->Enabled());
    QCOMPARE(f.Command1()->text(), QStringLiteral("Pin&g"));
    QCOMPARE(f.statusText()->text(), QStringLiteral("Sonarello"));
    QCOMPARE(f.strip()->Label8->text(), kSummary);
    QVERIFY(statisticsHidden(f.strip()));
    QCOMPARE(h.ping1().calls.mid(h.ping1().calls.size() - 2),
             (QStringList{"Enabled=0", "Abandon=1"}));
  }

  void countedRunOfFourReplies() {
    PingFormHarness h([](ScriptedEchoEngine& e) {
      e.setResolution(QStringLiteral("host.example"), QStringLiteral("192.0.2.10"));
    });
    h.form->settings().PingCount = 4;
    h.setHost(QStringLiteral("host.example"));
    h.clickPing();
    QString expected = header("host.example", "192.0.2.10");
    for (int i = 1; i <= 4; ++i) {
      QCOMPARE(h.form->Command1()->text(), QStringLiteral("&Stop"));
      h.ping1().emitSent();
      h.ping1().emitReply(10 * i);
      expected += reply(i, 10 * i);
    }
    // Stopped right after the fourth line; the summary follows after two
    // empty lines.
    QCOMPARE(h.form->Command1()->text(), QStringLiteral("Pin&g"));
    expected += summaryHead("host.example", "192.0.2.10", 4, 4) + summaryTail("0.00", 10, 25, 40);
    QCOMPARE(h.pane(), expected);
  }

  void everyRequestTimesOut() {
    PingFormHarness h([](ScriptedEchoEngine& e) {
      e.setResolution(QStringLiteral("quiet.example"), QStringLiteral("192.0.2.20"));
    });
    h.form->settings().PingCount = 4;
    h.setHost(QStringLiteral("quiet.example"));
    h.clickPing();
    QString expected = header("quiet.example", "192.0.2.20");
    for (int i = 1; i <= 4; ++i) {
      h.ping1().emitSent();
      h.ping1().emitTimeout();
      expected += PingController::kTimeoutLine;
      QCOMPARE(h.form->strip()->LossLabel->text(), QStringLiteral("100.00%"));
      QCOMPARE(h.form->strip()->SendLabel->text(), QStringLiteral("%1 / 4").arg(i));
      QCOMPARE(h.form->strip()->Label9->text(), QStringLiteral("0 ms"));
    }
    QCOMPARE(PingController::kTimeoutLine, QStringLiteral(" Timeout occured, Packet lost! \r\n"));
    expected += summaryHead("quiet.example", "192.0.2.20", 4, 0) + summaryTail("100.00", 0, 0, 0);
    QCOMPARE(h.pane(), expected);
    QCOMPARE(h.form->Command1()->text(), QStringLiteral("Pin&g"));
  }

  // The run start writes how many requests the engine may send, with the
  // other members and before it enables the run.
  void requestLimitIsWrittenWithTheOtherMembers_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("continuous");
    QTest::addColumn<QString>("limit");
    QTest::newRow("counted") << 4 << false << "RequestLimit=4";
    QTest::newRow("continuous: no limit") << 4 << true << "RequestLimit=0";
    QTest::newRow("count 0 never counts down: no limit") << 0 << false << "RequestLimit=0";
    QTest::newRow("negative count: no limit") << -3 << false << "RequestLimit=0";
  }
  void requestLimitIsWrittenWithTheOtherMembers() {
    QFETCH(int, count);
    QFETCH(bool, continuous);
    QFETCH(QString, limit);
    PingFormHarness h([](ScriptedEchoEngine& e) { e.setResolveUnknownToSelf(true); });
    // Each run writes its own limit: the one before leaves another behind.
    h.form->settings().PingCount = 7;
    h.form->settings().PingContinuous = !continuous;
    h.setHost(QStringLiteral("192.0.2.31"));
    h.clickPing();
    h.clickPing();
    h.ping1().calls.clear();
    h.form->settings().PingCount = count;
    h.form->settings().PingContinuous = continuous;
    h.clickPing();
    QCOMPARE(h.ping1().calls.mid(h.ping1().calls.size() - 3),
             (QStringList{"Interval=1000", limit, "Enabled=1"}));
    QCOMPARE(h.ping1().calls.filter(QStringLiteral("RequestLimit=")).size(), 1);
  }

  // Timeouts longer than the interval: requests fall due before the first
  // timeout comes back, yet a counted run sends its count and no more, and
  // its summary counts exactly those.
  void countedRunSendsNoMoreThanItsCount() {
    PingFormHarness h([](ScriptedEchoEngine& e) {
      e.setResolution(QStringLiteral("quiet.example"), QStringLiteral("192.0.2.20"));
    });
    h.form->settings().PingCount = 4;  // interval 1000 ms, timeout 6000 ms
    h.setHost(QStringLiteral("quiet.example"));
    h.clickPing();
    QString expected = header("quiet.example", "192.0.2.20");
    int left = 0;
    QStringList labels;
    // One turn per second: a request falls due in each of the first nine,
    // the timeouts of the four requests come in the seventh to the tenth.
    for (int second = 0; second < 10; ++second) {
      QCOMPARE(h.form->Command1()->text(), QStringLiteral("&Stop"));
      if (second < 9 && h.ping1().emitSent()) ++left;
      labels << h.form->strip()->SendLabel->text();
      if (second >= 6) {
        h.ping1().emitTimeout();
        expected += PingController::kTimeoutLine;
        labels << h.form->strip()->SendLabel->text();
      }
    }
    QCOMPARE(left, 4);
    labels.removeDuplicates();
    QCOMPARE(labels, (QStringList{"1 / 4", "2 / 4", "3 / 4", "4 / 4"}));
    expected += summaryHead("quiet.example", "192.0.2.20", 4, 0) + summaryTail("100.00", 0, 0, 0);
    QCOMPARE(h.pane(), expected);
    QCOMPARE(h.form->Command1()->text(), QStringLiteral("Pin&g"));
  }

  // What the limit leaves alone: a continuous run sends on, and a run
  // stopped by the user sums up what it sent so far.
  void runsTheLimitLeavesAlone_data() {
    QTest::addColumn<bool>("continuous");
    QTest::addColumn<int>("sends");
    QTest::addColumn<int>("replies");
    QTest::addColumn<int>("timeouts");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("loss");
    QTest::newRow("continuous, timeouts longer than the interval") << true << 9 << 0 << 4 << "9"
                                                                   << "100.00";
    QTest::newRow("counted, stopped by the user") << false << 3 << 1 << 1 << "3 / 4"
                                                  << "66.67";
  }
  void runsTheLimitLeavesAlone() {
    QFETCH(bool, continuous);
    QFETCH(int, sends);
    QFETCH(int, replies);
    QFETCH(int, timeouts);
    QFETCH(QString, label);
    QFETCH(QString, loss);
    PingFormHarness h([](ScriptedEchoEngine& e) { e.setResolveUnknownToSelf(true); });
    h.form->settings().PingCount = 4;
    h.form->settings().PingContinuous = continuous;
    h.setHost(QStringLiteral("192.0.2.32"));
    h.clickPing();
    for (int i = 0; i < sends; ++i) QVERIFY(h.ping1().emitSent());
    for (int i = 0; i < replies; ++i) h.ping1().emitReply(5, i + 1);
    for (int i = 0; i < timeouts; ++i) h.ping1().emitTimeout();
    QCOMPARE(h.form->strip()->SendLabel->text(), label);
    QCOMPARE(h.form->Command1()->text(), QStringLiteral("&Stop"));
    h.clickPing();
    const int ms = replies > 0 ? 5 : 0;
    QVERIFY2(h.pane().endsWith(summaryHead("192.0.2.32", QString(), sends, replies) +
                               summaryTail(loss, ms, ms, ms)),
             qPrintable(h.pane()));
    QCOMPARE(h.ping1().calls.mid(h.ping1().calls.size() - 2),
             (QStringList{"Enabled=0", "Abandon=1"}));
  }

  void sentLabel_data() {
    QTest::addColumn<bool>("continuous");
    QTest::addColumn<QString>("label");
    QTest::newRow("counted") << false << "27 / 100";
    QTest::newRow("continuous") << true << "27";
  }
  void sentLabel() {
    QFETCH(bool, continuous);
    QFETCH(QString, label);
    PingFormHarness h([](ScriptedEchoEngine& e) { e.setResolveUnknownToSelf(true); });
    h.form->settings().PingCount = 100;
    h.form->settings().PingContinuous = continuous;
    h.setHost(QStringLiteral("192.0.2.30"));
    h.clickPing();
    for (int i = 0; i < 27; ++i) {
      h.ping1().emitSent();
      h.ping1().emitReply(1);
    }
    QCOMPARE(h.form->strip()->SendLabel->text(), label);
    // Neither mode ends before its count; a continuous run never does.
    QCOMPARE(h.form->Command1()->text(), QStringLiteral("&Stop"));
    h.clickPing();
    QVERIFY(h.pane().endsWith(summaryHead("192.0.2.30", QString(), 27, 27) +
                              summaryTail("0.00", 1, 1, 1)));
  }

  void engineErrorDuringRun() {
    PingFormHarness h([](ScriptedEchoEngine& e) {
      e.setResolution(QStringLiteral("far.example"), QStringLiteral("198.51.100.7"));
    });
    h.setHost(QStringLiteral("far.example"));
    h.clickPing();
    h.ping1().emitSent();
    h.ping1().emitReply(12);
    const qint16 flag = h.ping1().emitError(QStringLiteral("Destination host unreachable."));
    QCOMPARE(flag, qint16(0));
    QCOMPARE(h.pane(), header("far.example", "198.51.100.7") + reply(1, 12) +
                           QStringLiteral("Destination host unreachable.\r\n") +
                           summaryHead("far.example", "198.51.100.7", 1, 1) +
                           summaryTail("0.00", 12, 12, 12));
    QCOMPARE(h.form->Command1()->text(), QStringLiteral("Pin&g"));
    QVERIFY(!h.form->Ping1()->Enabled());
  }

  void engineErrorWhileIdleOnlyWritesItsLine() {
    PingFormHarness h;
    const qint16 flag = h.ping1().emitError(QStringLiteral("late error"));
    QCOMPARE(flag, qint16(0));
    QCOMPARE(h.pane(), QStringLiteral("Sonarello v1.0\r\nlate error\r\n"));
    QCOMPARE(h.form->Command1()->text(), QStringLiteral("Pin&g"));
    QVERIFY(!h.form->Ping1()->Enabled());
  }

  void stopBeforeAnyRequest() {
    PingFormHarness h([](ScriptedEchoEngine& e) {
      e.setResolution(QStringLiteral("host.example"), QStringLiteral("192.0.2.10"));
    });
    h.setHost(QStringLiteral("host.example"));
    h.clickPing();
    h.clickPing();
    // Three items, ending in CR LF, at the end of the pane like every other
    // text of a run (not where setting the pane's text left the caret).
    QCOMPARE(h.pane(), header("host.example", "192.0.2.10") +
                           summaryHead("host.example", "192.0.2.10", 0, 0));
    QCOMPARE(h.form->Command1()->text(), QStringLiteral("Pin&g"));
    QVERIFY(statisticsHidden(h.form->strip()));
  }

  void keysStopTheHostsLookup_data() {
    QTest::addColumn<QString>("key");
    QTest::newRow("Escape") << "escape";
    QTest::newRow("Alt+S") << "alt+s";
  }
  void keysStopTheHostsLookup() {
    // While the name is looked up the button reads "&Stop" but stays off;
    // the keys end the lookup in the engine (a click would start again),
    // and the run ends as a stop before any request, saying so.
    QFETCH(QString, key);
    PingFormHarness h;
    PingForm& f = *h.form;
    f.show();
    QVERIFY(QTest::qWaitForWindowActive(&f));
    bool buttonOff = false;
    h.ping1().setSlowLookup(QStringLiteral("slow.example"), [&] {
      buttonOff = f.Command1()->text() == QLatin1String("&Stop") && !f.Command1()->isEnabled();
      if (key == QLatin1String("escape"))
        QTest::keyClick(f.PingOutput()->editor(), Qt::Key_Escape);
      else
        QTest::keyClick(f.PingOutput()->editor(), Qt::Key_S, Qt::AltModifier);
    });
    h.setHost(QStringLiteral("slow.example"));
    h.clickPing();
    QVERIFY(buttonOff);
    QCOMPARE(QApplication::activePopupWidget(), nullptr);  // no Setup menu
    QCOMPARE(h.pane(), header("slow.example", QString()) +
                           QStringLiteral("Looking up slow.example was stopped.\r\n") +
                           summaryHead("slow.example", QString(), 0, 0));
    QCOMPARE(h.ping1().calls.filter(QStringLiteral("Host=")).size(), 1);
    QCOMPARE(f.Command1()->text(), QStringLiteral("Pin&g"));
    QVERIFY(f.Command1()->isEnabled());
    QVERIFY(!h.ping1().Enabled());
    QVERIFY(statisticsHidden(f.strip()));
    QVERIFY(!pointer::isBusy());

    // The next run begins without the stop.
    h.ping1().setSlowLookup(QString(), {});
    h.clickPing();
    QVERIFY(h.ping1().calls.contains(QStringLiteral("Stopped=0")));
    QVERIFY(h.ping1().Enabled());
  }

  // The engine gets the cleaned name without the blanks around it (and
  // without user info), and the header names what the engine got; the box
  // and the history keep what was typed.
  void engineGetsTheBareName_data() {
    QTest::addColumn<QString>("typed");
    QTest::newRow("trailing blank") << "127.0.0.1 ";
    QTest::newRow("leading blanks") << "  127.0.0.1";
    QTest::newRow("tab after a path") << "127.0.0.1\t/x";
    QTest::newRow("user info") << "http://user:secret@127.0.0.1/";
  }
  void engineGetsTheBareName() {
    QFETCH(QString, typed);
    PingFormHarness h([](ScriptedEchoEngine& e) { e.setResolveUnknownToSelf(true); });
    h.setHost(typed);
    h.clickPing();
    QCOMPARE(h.pane(), header("127.0.0.1"));
    QCOMPARE(h.form->statusText()->text(), QStringLiteral("Pinging 127.0.0.1"));
    QVERIFY(h.ping1().calls.contains(QStringLiteral("Host=127.0.0.1")));
    QCOMPARE(h.history(), QStringList{typed});
    QCOMPARE(h.form->PingHostname()->currentText(), typed);
    h.clickPing();
    QVERIFY(h.pane().contains(QStringLiteral("Ping Results for 127.0.0.1\r\n")));
    QVERIFY(!h.pane().contains(QStringLiteral("secret")));
  }

  void bareAddressHasNoBracketedPart() {
    PingFormHarness h([](ScriptedEchoEngine& e) { e.setResolveUnknownToSelf(true); });
    h.form->settings().PingCount = 1;
    h.setHost(QStringLiteral("127.0.0.1"));
    h.clickPing();
    QCOMPARE(h.pane(), header("127.0.0.1"));
    QCOMPARE(h.form->statusText()->text(), QStringLiteral("Pinging 127.0.0.1"));
    h.ping1().emitSent();
    h.ping1().emitReply(3);
    QCOMPARE(h.pane(), header("127.0.0.1") + reply(1, 3) +
                           summaryHead("127.0.0.1", QString(), 1, 1) +
                           summaryTail("0.00", 3, 3, 3));
  }

  void hostTextIsCleaned_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("host");
    QTest::newRow("https scheme, host and path") << "https://www.example.com/a/b"
                                                 << "www.example.com";
    QTest::newRow("host and path") << "www.example.com/a"
                                   << "www.example.com";
    QTest::newRow("blank before the scheme") << " http://www.example.com"
                                             << "www.example.com";
    QTest::newRow("bare scheme") << "http://"
                                 << "http:";
  }
  void hostTextIsCleaned() {
    QFETCH(QString, typed);
    QFETCH(QString, host);
    PingFormHarness h;
    h.setHost(typed);
    h.clickPing();
    QVERIFY(h.ping1().calls.contains(QStringLiteral("Host=") + host));
    QCOMPARE(h.pane(), header(host, QStringLiteral("")));
    QCOMPARE(h.form->PingHostname()->currentText(), typed);  // the box is never changed
    QCOMPARE(h.history(), QStringList{typed});
  }

  void emptyHost_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("viaEnter");
    QTest::newRow("empty, button") << "" << false;
    QTest::newRow("empty, Enter") << "" << true;
    QTest::newRow("cleans to nothing, Enter") << "/index.html" << true;
  }
  void emptyHost() {
    QFETCH(QString, typed);
    QFETCH(bool, viaEnter);
    PingFormHarness h;
    PingForm& f = *h.form;
    f.show();
    QVERIFY(QTest::qWaitForWindowActive(&f));
    f.PingOutput()->setFocus();
    QTRY_VERIFY(f.PingOutput()->editor()->hasFocus());
    h.setHost(typed);
    if (viaEnter) {
      QTest::keyClick(f.PingHostname(), Qt::Key_Return);
    } else {
      h.clickPing();
    }
    QCOMPARE(h.boxes.size(), size_t(1));
    QCOMPARE(h.boxes[0].text, QStringLiteral("Please select a Host to Ping first."));
    QCOMPARE(h.boxes[0].icon, MessageIcon::Critical);
    QCOMPARE(h.boxes[0].caption, QStringLiteral("Sonarello"));
    QTRY_VERIFY(f.PingHostname()->hasFocus());
    // Nothing else changed.
    QCOMPARE(h.pane(), QStringLiteral("Sonarello v1.0\r\n"));
    QCOMPARE(h.history(), QStringList{});
    QCOMPARE(h.ping1().calls, QStringList{"DontFragment=0"});
    QCOMPARE(f.Command1()->text(), QStringLiteral("Pin&g"));
    QVERIFY(!pointer::isBusy());
  }

  // A port that is not one is refused as an empty host is, by either
  // button, before anything runs.
  void badPort_data() {
    QTest::addColumn<bool>("trace");
    QTest::newRow("Ping") << false;
    QTest::newRow("Trace") << true;
  }
  void badPort() {
    QFETCH(bool, trace);
    PingFormHarness h;
    PingForm& f = *h.form;
    h.setHost(QStringLiteral("https://example.com:99999/x"));
    if (trace) {
      f.Command4()->click();
    } else {
      h.clickPing();
    }
    QCOMPARE(h.boxes.size(), size_t(1));
    QCOMPARE(h.boxes[0].text,
             QStringLiteral("\"99999\" is not a port: use a number from 1 to 65535."));
    QCOMPARE(h.boxes[0].icon, MessageIcon::Critical);
    QCOMPARE(h.pane(), QStringLiteral("Sonarello v1.0\r\n"));
    QCOMPARE(f.Command1()->text(), QStringLiteral("Pin&g"));
    QCOMPARE(f.Command4()->text(), QStringLiteral("&Trace"));
  }

  void historyInsertion() {
    PingFormHarness h;
    const auto ping = [&h](const QString& text) {
      h.setHost(text);
      h.clickPing();
      h.clickPing();
    };
    ping(QStringLiteral("a.example"));
    ping(QStringLiteral("b.example"));
    QCOMPARE(h.history(), (QStringList{"b.example", "a.example"}));
    ping(QStringLiteral("a.example"));  // already there: not moved
    QCOMPARE(h.history(), (QStringList{"b.example", "a.example"}));
    ping(QStringLiteral("A.example"));  // differs in case: new
    QCOMPARE(h.history(), (QStringList{"A.example", "b.example", "a.example"}));
  }

  void enterIsDiscardedOtherKeysPass() {
    PingFormHarness h;
    PingForm& f = *h.form;
    f.show();
    QVERIFY(QTest::qWaitForWindowActive(&f));
    f.PingHostname()->setFocus();
    QTest::keyClicks(f.PingHostname(), QStringLiteral("a.example"));
    QCOMPARE(f.PingHostname()->currentText(), QStringLiteral("a.example"));
    QTest::keyClick(f.PingHostname(), Qt::Key_Enter);  // the keypad's Enter too
    QCOMPARE(f.Command1()->text(), QStringLiteral("&Stop"));
    QCOMPARE(f.PingHostname()->count(), 1);
    QCOMPARE(f.PingHostname()->currentText(), QStringLiteral("a.example"));
  }

  void accessKeyClicksThePingButton() {
    PingFormHarness h;
    PingForm& f = *h.form;
    f.show();
    QVERIFY(QTest::qWaitForWindowActive(&f));
    h.setHost(QStringLiteral("a.example"));
    QTest::keyClick(&f, Qt::Key_G, Qt::AltModifier);
    QTRY_COMPARE(f.Command1()->text(), QStringLiteral("&Stop"));
    QTest::keyClick(&f, Qt::Key_S, Qt::AltModifier);
    QTRY_COMPARE(f.Command1()->text(), QStringLiteral("Pin&g"));
  }

  void statesAndPointers() {
    struct Seen {
      bool enabled, pingEnabled, traceEnabled, setupEnabled, hostEnabled, busy;
      QString caption;
    };
    std::optional<Seen> starting;
    PingFormHarness h([&starting](ScriptedEchoEngine& e) {
      e.onCall = [&e, &starting](const QString& call) {
        if (!call.startsWith(QLatin1String("Host="))) return;
        auto* f = qobject_cast<PingForm*>(e.parent());
        if (f == nullptr || f->Ping1() != &e) return;
        starting = Seen{e.Enabled(),
                        f->Command1()->isEnabled(),
                        f->Command4()->isEnabled(),
                        f->Command2()->isEnabled(),
                        f->PingHostname()->isEnabled(),
                        pointer::isBusy(),
                        f->Command1()->text()};
      };
    });
    PingForm& f = *h.form;
    const auto check = [&f](bool enabled, const QString& caption, bool pingEnabled,
                            bool othersEnabled) {
      QCOMPARE(f.Ping1()->Enabled(), enabled);
      QCOMPARE(f.Command1()->text(), caption);
      QCOMPARE(f.Command1()->isEnabled(), pingEnabled);
      QCOMPARE(f.Command4()->isEnabled(), othersEnabled);
      QCOMPARE(f.Command2()->isEnabled(), othersEnabled);
      QCOMPARE(f.PingHostname()->isEnabled(), othersEnabled);
      QVERIFY(!pointer::isBusy());
    };
    check(false, QStringLiteral("Pin&g"), true, true);  // Idle
    h.setHost(QStringLiteral("a.example"));
    h.clickPing();
    // Starting, seen while the host was written: the screen-wide pointer
    // shows the hourglass.
    QVERIFY(starting.has_value());
    QCOMPARE(starting->enabled, false);
    QCOMPARE(starting->caption, QStringLiteral("&Stop"));
    QCOMPARE(starting->pingEnabled, false);
    QCOMPARE(starting->traceEnabled, false);
    QCOMPARE(starting->setupEnabled, false);
    QCOMPARE(starting->hostEnabled, false);
    QVERIFY(starting->busy);
    check(true, QStringLiteral("&Stop"), true, false);  // Running
    h.ping1().emitSent();
    check(true, QStringLiteral("&Stop"), true, false);
    h.clickPing();
    check(false, QStringLiteral("Pin&g"), true, true);  // Idle again
    // An hourglass set elsewhere is gone after a click.
    pointer::setBusy();
    pointer::setBusy();
    h.clickPing();
    h.clickPing();
    QVERIFY(!pointer::isBusy());
  }

  void replyWhileNothingSentKeepsTheResults() {
    PingFormHarness h([](ScriptedEchoEngine& e) { e.setResolveUnknownToSelf(true); });
    h.setHost(QStringLiteral("192.0.2.40"));
    h.clickPing();
    h.ping1().emitSent();
    h.ping1().emitReply(4);
    h.ping1().setStatistics(0, 1, 4, 4, 4);  // an engine that reset its Sent count
    h.ping1().emitReply(5, 2);
    QCOMPARE(h.pane(), header("192.0.2.40") + reply(1, 4) + reply(2, 5));
    QCOMPARE(h.form->strip()->LossLabel->text(), QStringLiteral("0.00%"));  // kept
    QCOMPARE(h.form->strip()->RecvLabel->text(), QStringLiteral("2"));
    QCOMPARE(h.form->pingController()->PacketsLeft(), 13);
  }

  void recoveryWhenTheEngineCannotReport() {
    PingFormHarness h([](ScriptedEchoEngine& e) { e.setResolveUnknownToSelf(true); });
    h.setHost(QStringLiteral("192.0.2.41"));
    h.clickPing();
    h.ping1().emitSent();
    h.ping1().emitReply(4);
    h.ping1().setFailCountReads(true);
    h.ping1().emitReply(4);
    h.ping1().setFailCountReads(false);
    QCOMPARE(h.pane(), QStringLiteral("Control overflow....self correcting\r\n"));
    QCOMPARE(h.form->PingOutput()->selStart(), h.form->PingOutput()->textLength());
    QCOMPARE(h.form->pingController()->PacketsLeft(), 14);  // not counted
    QVERIFY(h.form->Ping1()->Enabled());
  }

  void countsPast16Bits() {
    PingFormHarness h([](ScriptedEchoEngine& e) { e.setResolveUnknownToSelf(true); });
    h.form->settings().PingContinuous = true;
    h.setHost(QStringLiteral("192.0.2.50"));
    h.clickPing();
    h.ping1().setStatistics(70000, 69990, 12, 3, 40);
    h.ping1().emitSent();
    QCOMPARE(h.form->strip()->SendLabel->text(), QStringLiteral("70001"));
    h.ping1().emitReply(12);
    QVERIFY(h.pane().endsWith(reply(70001, 12)));
    QCOMPARE(h.form->strip()->RecvLabel->text(), QStringLiteral("69991"));
    QCOMPARE(h.form->strip()->LossLabel->text(), QStringLiteral("0.01%"));
    h.ping1().emitSent();
    h.ping1().emitTimeout();
    QCOMPARE(h.form->strip()->SendLabel->text(), QStringLiteral("70002"));
    h.clickPing();
    QVERIFY(h.pane().endsWith(summaryHead("192.0.2.50", QString(), 70002, 69991) +
                              summaryTail("0.02", 3, 12, 40)));
  }

  void timeoutLineGoesToTheEndOfALongPane() {
    PingFormHarness h([](ScriptedEchoEngine& e) { e.setResolveUnknownToSelf(true); });
    h.form->settings().PingContinuous = true;
    h.setHost(QStringLiteral("192.0.2.60"));
    h.clickPing();
    while (h.form->PingOutput()->textLength() <= 70000) {
      h.ping1().emitSent();
      h.ping1().emitReply(1);
    }
    const QString before = h.pane();
    h.form->PingOutput()->setSelStart(10);  // the user clicked near the top
    h.ping1().emitSent();
    h.ping1().emitTimeout();
    QCOMPARE(h.pane(), before + PingController::kTimeoutLine);
  }

  // What a run writes lands at the end of the pane whatever the user
  // selected or clicked there meanwhile, and the selection stays.
  void runOutputGoesToTheEnd_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("write");
    for (const char* action : {"select all", "click near the top", "select a word"}) {
      for (const char* write : {"reply", "timeout", "error", "summary", "summary, nothing sent"}) {
        QTest::addRow("%s, %s", action, write) << action << write;
      }
    }
  }
  void runOutputGoesToTheEnd() {
    QFETCH(QString, action);
    QFETCH(QString, write);
    PingFormHarness h([](ScriptedEchoEngine& e) { e.setResolveUnknownToSelf(true); });
    PingForm& f = *h.form;
    f.show();
    QVERIFY(QTest::qWaitForWindowActive(&f));
    const QString host = QStringLiteral("192.0.2.40");
    h.setHost(host);
    h.clickPing();
    const bool nothingSent = write == QLatin1String("summary, nothing sent");
    QString expected = header(host);
    if (!nothingSent) {
      h.ping1().emitSent();
      h.ping1().emitReply(4);
      expected += reply(1, 4);
    }
    QCOMPARE(h.pane(), expected);

    OutputPane* pane = f.PingOutput();
    QPlainTextEdit* editor = pane->editor();
    if (action == QLatin1String("select all")) {
      QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    } else if (action == QLatin1String("click near the top")) {
      QTest::mouseClick(editor->viewport(), Qt::LeftButton, {}, QPoint(3, 3));
    } else {
      pane->setSelStart(2);  // "nging"
      pane->setSelLength(5);
    }
    const qint64 selStart = pane->selStart();
    const qint64 selLength = pane->selLength();
    if (action == QLatin1String("select all")) QCOMPARE(selLength, qint64(expected.size()));
    if (action == QLatin1String("click near the top")) QCOMPARE(selStart, qint64(0));

    if (write == QLatin1String("reply")) {
      h.ping1().emitSent();
      h.ping1().emitReply(5);
      expected += reply(2, 5);
    } else if (write == QLatin1String("timeout")) {
      h.ping1().emitSent();
      h.ping1().emitTimeout();
      expected += PingController::kTimeoutLine;
    } else if (write == QLatin1String("error")) {
      h.ping1().emitError(QStringLiteral("Destination host unreachable."));
      expected += QStringLiteral("Destination host unreachable.\r\n") +
                  summaryHead(host, QString(), 1, 1) + summaryTail("0.00", 4, 4, 4);
    } else if (nothingSent) {
      h.clickPing();
      expected += summaryHead(host, QString(), 0, 0);
    } else {
      h.clickPing();
      expected += summaryHead(host, QString(), 1, 1) + summaryTail("0.00", 4, 4, 4);
    }
    QCOMPARE(h.pane(), expected);
    if (selLength > 0) {
      QCOMPARE(pane->selStart(), selStart);
      QCOMPARE(pane->selLength(), selLength);
    } else {
      QCOMPARE(pane->selStart(), pane->textLength());  // the caret follows the output
    }
  }

  // The host box pings what was typed: the history does not complete it.
  void hostBoxDoesNotCompleteFromTheHistory() {
    PingFormHarness h([](ScriptedEchoEngine& e) { e.setResolveUnknownToSelf(true); });
    PingForm& f = *h.form;
    QCOMPARE(f.PingHostname()->completer(), nullptr);
    h.setHost(QStringLiteral("r2.lab"));
    h.clickPing();
    h.clickPing();
    h.setHost(QString());
    f.show();
    QVERIFY(QTest::qWaitForWindowActive(&f));
    f.PingHostname()->setFocus();
    QTest::keyClicks(f.PingHostname()->lineEdit(), QStringLiteral("r2"));
    QCOMPARE(f.PingHostname()->currentText(), QStringLiteral("r2"));
    QTest::keyClick(f.PingHostname()->lineEdit(), Qt::Key_Return);
    QCOMPARE(h.ping1().calls.filter(QStringLiteral("Host=")).last(), QStringLiteral("Host=r2"));
    QCOMPARE(h.history(), (QStringList{"r2", "r2.lab"}));  // the list is still there
  }

  // When a run ends the keyboard is back in the host box, its text
  // selected: the next host can be typed and sent with Enter at once.
  // Unless the user chose the pane meanwhile.
  void focusBackInTheHostBox_data() {
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("user");
    QTest::addColumn<bool>("hostBox");
    const auto row = [](const char* name, const char* end, const char* user, bool hostBox) {
      QTest::newRow(name) << QString::fromLatin1(end) << QString::fromLatin1(user) << hostBox;
    };
    row("counted run ends by itself", "count", "", true);
    row("Stop clicked with the mouse", "mouse", "", true);
    row("Stop by Alt+S", "alt+s", "", true);
    row("engine error", "error", "", true);
    row("user clicked into the pane", "count", "click", false);
    row("user selected text", "count", "select", false);
    // Stop takes the focus to the button: the user is done with the pane.
    row("user selected text, then clicked Stop", "mouse", "select", true);
  }
  void focusBackInTheHostBox() {
    QFETCH(QString, end);
    QFETCH(QString, user);
    QFETCH(bool, hostBox);
    PingFormHarness h([](ScriptedEchoEngine& e) { e.setResolveUnknownToSelf(true); });
    PingForm& f = *h.form;
    f.settings().PingCount = 2;
    f.show();
    QVERIFY(QTest::qWaitForWindowActive(&f));
    QTRY_VERIFY(f.PingHostname()->hasFocus());
    for (char c : QByteArrayLiteral("192.0.2.1")) QTest::keyClick(f.windowHandle(), c);
    QTest::keyClick(f.windowHandle(), Qt::Key_Return);
    QCOMPARE(f.Command1()->text(), QStringLiteral("&Stop"));
    QVERIFY(!f.PingHostname()->hasFocus());  // disabled during the run
    h.ping1().emitSent();
    h.ping1().emitReply(3);

    if (user == QLatin1String("click")) {
      QTest::mouseClick(f.PingOutput()->editor()->viewport(), Qt::LeftButton, {}, QPoint(3, 3));
    } else if (user == QLatin1String("select")) {
      QTest::mouseDClick(f.PingOutput()->editor()->viewport(), Qt::LeftButton, {}, QPoint(20, 5));
      QVERIFY(f.PingOutput()->selLength() > 0);
    }
    if (end == QLatin1String("count")) {
      h.ping1().emitSent();
      h.ping1().emitReply(3);
    } else if (end == QLatin1String("mouse")) {
      QTest::mouseClick(f.Command1(), Qt::LeftButton);
    } else if (end == QLatin1String("alt+s")) {
      QTest::keyClick(&f, Qt::Key_S, Qt::AltModifier);
    } else {
      h.ping1().emitError(QStringLiteral("Destination host unreachable."));
    }
    QTRY_COMPARE(f.Command1()->text(), QStringLiteral("Pin&g"));
    QTRY_COMPARE(f.Command4()->isEnabled(), true);

    // A selection made in the pane stays, wherever the focus goes.
    QCOMPARE(f.PingOutput()->selLength() > 0, user == QLatin1String("select"));
    if (!hostBox) {
      QVERIFY(f.PingOutput()->editor()->hasFocus());
      return;
    }
    QTRY_VERIFY(f.PingHostname()->hasFocus());
    QCOMPARE(f.PingHostname()->lineEdit()->selectedText(), QStringLiteral("192.0.2.1"));
    for (char c : QByteArrayLiteral("192.0.2.2")) QTest::keyClick(f.windowHandle(), c);
    QCOMPARE(f.PingHostname()->currentText(), QStringLiteral("192.0.2.2"));
    QTest::keyClick(f.windowHandle(), Qt::Key_Return);
    QCOMPARE(f.Command1()->text(), QStringLiteral("&Stop"));
    QCOMPARE(h.ping1().calls.filter(QStringLiteral("Host=")).last(),
             QStringLiteral("Host=192.0.2.2"));
  }

  // "Last Host" is the host box text when shutdown began, not the oldest
  // history entry that copying the history leaves in the box.
  void lastHostIsWhatTheBoxShowed() {
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("Sonarello.ini"));
    const auto form = [&ini](std::vector<ScriptedEchoEngine*>* engines) {
      PingFormDeps deps;
      deps.engineFactory = [engines](QObject* parent) -> EchoEngine* {
        auto* e = new ScriptedEchoEngine(parent);
        e->setAutoPlay(false);
        e->setResolveUnknownToSelf(true);
        engines->push_back(e);
        return e;
      };
      deps.settingsPath = ini;
      return std::make_unique<PingForm>(deps);
    };
    std::vector<ScriptedEchoEngine*> engines;
    auto first = form(&engines);
    for (const char* host : {"r1.lab", "r2.lab"}) {
      first->PingHostname()->setEditText(QString::fromLatin1(host));
      first->Command1()->click();
      first->Command1()->click();
    }
    QCOMPARE(first->PingHostname()->currentText(), QStringLiteral("r2.lab"));
    first->close();
    QFile file(ini);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    QVERIFY2(text.contains("\n[Host Setup]\nHost List0=r2.lab\nHost List1=r1.lab\n"
                           "Host List2=\" \"\nHost List3=\n"),
             text.constData());
    QVERIFY2(text.endsWith("\nHost List19=\nLast Host=r2.lab\n"), text.constData());

    std::vector<ScriptedEchoEngine*> moreEngines;
    auto second = form(&moreEngines);
    QCOMPARE(second->PingHostname()->currentText(), QStringLiteral("r2.lab"));
    QCOMPARE(second->PingHostname()->count(), 2);
  }

  // A hand-edited settings file comes back as it was after a start and an
  // exit that changed nothing.
  void handEditedSettingsSurviveAStartAndExit() {
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("Sonarello.ini"));
    const QByteArray edited =
        "; Sonarello settings, tuned by hand\n"
        "[Setup]\n"
        "Packet Size = 128\n"
        "Interval=500   ; half a second\n"
        "Hops=4\n"
        "Timeout=2000\n"
        "Hop Loop=False\n"
        "Colour=green\n"
        "\n"
        "# the hosts I use\n"
        "[Host Setup]\n"
        "Host List0=r1.lab\n"
        "an odd line\n"
        "Host List1=\" \"\n"
        "Host List2=\n"
        "Host List3=\n"
        "Host List4=\n"
        "Host List5=\n"
        "Host List6=\n"
        "Host List7=\n"
        "Host List8=\n"
        "Host List9=\n"
        "Host List10=\n"
        "Host List11=\n"
        "Host List12=\n"
        "Host List13=\n"
        "Host List14=\n"
        "Host List15=\n"
        "Host List16=\n"
        "Host List17=\n"
        "Host List18=\n"
        "Host List19=\n"
        "Favourite=r9.lab\n"
        "Last Host=r1.lab\n";
    {
      QFile file(ini);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(edited);
    }
    PingFormDeps deps;
    deps.engineFactory = [](QObject* parent) -> EchoEngine* {
      auto* e = new ScriptedEchoEngine(parent);
      e->setAutoPlay(false);
      return e;
    };
    deps.settingsPath = ini;
    auto f = std::make_unique<PingForm>(deps);
    QCOMPARE(f->settings().PingSize, 128);
    f->settings().PingTimeout = 3000;  // what the user changed in Setup
    f->close();
    QFile file(ini);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray expected = edited;
    // "Interval=500   ; half a second" is not a number: it read as the
    // default and is written back as the program's value.
    expected.replace("Interval=500   ; half a second\n", "Interval=1000\n");
    expected.replace("Timeout=2000\n", "Timeout=3000\n");
    QCOMPARE(file.readAll(), expected);
  }

  // ---- shutdown ----

  void closingDuringARunEndsTheEventLoop() {
    PingFormHarness h([](ScriptedEchoEngine& e) { e.setResolveUnknownToSelf(true); });
    PingForm& f = *h.form;
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    bool unloadedSignal = false;
    connect(&f, &PingForm::unloaded, this, [&unloadedSignal] { unloadedSignal = true; });
    h.setHost(QStringLiteral("192.0.2.70"));
    QTimer::singleShot(0, &f, [&h, &f] {
      h.clickPing();
      h.ping1().emitSent();
      h.ping1().emitReply(2);
      h.ping1().emitSent();
      // The close box is pressed while the reply handler lets pending
      // events run.
      QMetaObject::invokeMethod(&f, &QWidget::close, Qt::QueuedConnection);
      h.ping1().emitReply(3);
      // Later engine events find the window unloaded and change nothing.
      h.ping1().emitSent();
      h.ping1().emitReply(4);
    });
    QCOMPARE(runEventLoop(), 0);
    QVERIFY(unloadedSignal);
    QVERIFY(f.isUnloaded());
    QVERIFY(f.isHidden());
    QVERIFY(!f.isEnabled());
    QCOMPARE(h.pane(), header("192.0.2.70") + reply(1, 2) + reply(2, 3));  // no summary
    QCOMPARE(h.ping1().calls.last(), QStringLiteral("Abandon=1"));
    QCOMPARE(f.AdControl1()->callLog().last(), QStringLiteral("call 6003000E false"));
    QVERIFY(!f.AdControl1()->isShowing());
  }

  void unloadAfterHidingStillShutsDown() {
    // The Exit command hides the window before it unloads it.
    PingFormHarness h;
    PingForm& f = *h.form;
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    QTimer::singleShot(0, &f, [&f] {
      f.hide();
      f.Ping1()->setAbandon(true);
      f.unload();
    });
    QCOMPARE(runEventLoop(), 0);
    QVERIFY(f.isUnloaded());
    QCOMPARE(f.AdControl1()->callLog().last(), QStringLiteral("call 6003000E false"));
  }

  void closingFromANestedEventLoopEndsTheProgram() {
    // An engine waiting for an answer runs an event loop of its own; a
    // close from inside it must still end the program's loop.
    PingFormHarness h;
    PingForm& f = *h.form;
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    bool nestedReturned = false;
    QTimer::singleShot(0, &f, [&f, &nestedReturned] {
      QEventLoop wait;
      QTimer::singleShot(0, &f, [&f] { f.close(); });
      wait.exec();
      nestedReturned = true;
    });
    QCOMPARE(runEventLoop(), 0);
    QVERIFY(nestedReturned);
    QVERIFY(f.isUnloaded());
  }
};

QTEST_MAIN(TestPingForm)
#include "tst_pingform.moc"
