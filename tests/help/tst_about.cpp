// The About dialog: its texts and places, the two links and their failure
// messages, and OK as the only way out. Links are answered by a handler
// (or a URL handler), never by a real browser or mail program.
#include <QtTest>
#include <cmath>

#include <QtWidgets>
#include "UrlCatcher.h"

#include <functional>

#include "common/Twips.h"
#include "common/Version.h"
#include "help/About.h"
#include "help/Help.h"
#include "help/HelpConfig.h"
#include "window/HelpContext.h"
#include "window/MessageBox.h"

using namespace sonarello;

namespace {

const QString kWebsite = QString::fromUtf8(kMakerWebsite);
const QString kAddress = QString::fromUtf8(kSupportAddress);

// Clicks the middle of the widget's own rectangle, so the press and the release both land inside
// it and count as one click.
void click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }

// Runs `steps` while the dialog is shown modally, then presses OK; a safety
// timer closes it should OK fail, so no check can hang the test. Returns
// what exec() returned.
int runModal(About& about, const std::function<void()>& steps) {
  // Zero-delay timers fire only once exec() has started its modal event loop, so the steps run
  // while the dialog is really modal. The dialog is the timer's context object, and the lambdas
  // capture by reference; both are sound because exec() blocks until the dialog closes.
  QTimer::singleShot(0, &about, [&] {
    steps();
    about.okButton()->click();
  });
  // If OK did not close the dialog, this ends exec() with -1. The tests that expect Accepted then
  // fail instead of hanging.
  QTimer::singleShot(10000, &about, [&] { about.done(-1); });
  return about.exec();
}

}  // namespace

// Each test runs against message-box and shell-open handlers, so no real message box is shown.
// Nothing reaches the desktop unless a UrlCatcher answers the URL.
class TestAbout : public QObject {
  Q_OBJECT

  QList<MessageBoxCall> messages_;
  // Every name given to the shell-open handler, in call order. Only tests that install their own
  // handler fill it.
  QStringList opened_;

 private Q_SLOTS:
  void init() {
    messages_.clear();
    opened_.clear();
    // Every message box the dialog asks for is recorded here instead of being shown, so the tests
    // can check its text, icon, caption and parent.
    setMessageBoxHandler([this](const MessageBoxCall& call) { messages_ << call; });
  }
  void cleanup() {
    // An empty handler restores the default behaviour, so one test's handlers never leak into the
    // next. Both versionClickDoesNothing and failedLinkShowsMessageAndDialogStays install a
    // shell-open handler.
    setMessageBoxHandler({});
    setShellOpenHandler({});
  }

  void versionText_data() {
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::addColumn<QString>("text");
    // The minor number is written as a plain integer after the dot. So 0 gives "3.0", and 10 gives
    // "3.10" rather than "3.1".
    QTest::newRow("3.0") << 3 << 0 << "Version: 3.0";
    QTest::newRow("3.10") << 3 << 10 << "Version: 3.10";
    QTest::newRow("12.5") << 12 << 5 << "Version: 12.5";
  }
  void versionText() {
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(QString, text);
    QCOMPARE(About::versionText(major, minor), text);
  }

  void layout() {
    QWidget owner;
    About about(&owner);
    QCOMPARE(about.windowTitle(), QStringLiteral("About Sonarello - Ad Supported Edition"));
    QCOMPARE(about.versionLabel()->text(), About::versionText(kVersionMajor, kVersionMinor));
    // The dialog and its OK button both carry help context 50, so help asked for from either leads
    // to the same topic.
    QCOMPARE(ownHelpContext(&about), 50);
    QCOMPARE(ownHelpContext(about.okButton()), 50);

    const double dpi = about.logicalDpiY();
    QCOMPARE(about.size(), QSize(twipsToPx(5205, dpi), twipsToPx(2805, dpi)));
    // Equal minimum and maximum sizes mean the user cannot resize the dialog.
    QCOMPARE(about.minimumSize(), about.maximumSize());
    const Qt::WindowFlags flags = about.windowFlags();
    // A tool window with a customised frame and no close, system-menu, minimise or maximise hints.
    // This leaves OK as the only visible control that can close it.
    QCOMPARE(flags & Qt::WindowType_Mask, Qt::Tool);
    QVERIFY(flags & Qt::CustomizeWindowHint);
    QVERIFY(!(flags & Qt::WindowCloseButtonHint));
    QVERIFY(!(flags & Qt::WindowSystemMenuHint));
    QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));

    QCOMPARE(about.picture()->geometry(), twipsRect(120, 120, 480, 480, dpi));
    QVERIFY(!about.picture()->pixmap().isNull());
    QCOMPARE(about.titleLabel()->text(), QStringLiteral("Sonarello"));
    QCOMPARE(about.titleLabel()->pos(), QPoint(twipsToPx(840, dpi), 0));
    QCOMPARE(about.titleLabel()->font().family(), QStringLiteral("Arial"));
    QCOMPARE(about.titleLabel()->font().pointSizeF(), 36.0);
    QVERIFY(about.titleLabel()->font().bold());
    QCOMPARE(about.versionLabel()->pos(), QPoint(twipsToPx(2760, dpi), twipsToPx(720, dpi)));
    QCOMPARE(about.versionLabel()->font().pointSizeF(), 9.75);
    QCOMPARE(about.okButton()->text(), QStringLiteral("&OK"));
    QCOMPARE(about.okButton()->geometry(), twipsRect(4320, 2040, 855, 330, dpi));

    struct Link {
      ClickLabel* label;
      QString text;
      QPoint twips;
      QString tip;
    };
    // Both links share one set of checks: text, position given in twips, a written blue, a
    // pointing-hand cursor, a tooltip and an 8.25 pt font. The support link's tooltip is "Email "
    // followed by the address.
    for (const Link& l :
         {Link{about.websiteLink(), QStringLiteral("Quorvane Website"), {360, 1680}, kWebsite},
          Link{about.supportLink(),
               QStringLiteral("Quorvane Technical Support"),
               {2400, 1680},
               QStringLiteral("Email ") + kAddress}}) {
      QCOMPARE(l.label->text(), l.text);
      QCOMPARE(l.label->pos(), QPoint(twipsToPx(l.twips.x(), dpi), twipsToPx(l.twips.y(), dpi)));
      QCOMPARE(l.label->palette().color(QPalette::WindowText), QColor(0, 0, 255));
      QCOMPARE(l.label->cursor().shape(), Qt::PointingHandCursor);
      QCOMPARE(l.label->toolTip(), l.tip);
      QCOMPARE(l.label->font().pointSizeF(), 8.25);
    }
    // Pins the index values the two ClickLabels carry.
    QCOMPARE(about.supportLink()->index(), 0);
    QCOMPARE(about.versionLabel()->index(), 1);
  }

  // Under a dark desktop palette, the texts whose colours are not written
  // follow it and stay readable; the links keep their written blue.
  void darkPalette() {
    const QPalette before = QApplication::palette();
    auto restore = qScopeGuard([&] { QApplication::setPalette(before); });
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2b));
    dark.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::Button, QColor(0x3c, 0x3c, 0x3c));
    dark.setColor(QPalette::ButtonText, QColor(0xee, 0xee, 0xee));
    QApplication::setPalette(dark);
    QWidget owner;
    About about(&owner);
    // Relative luminance: each sRGB channel is linearised, then the channels are weighted and
    // summed. For grey 0x2b the channel is about 0.169, which linearises to about 0.024. For 0xee
    // it is about 0.933, which linearises to about 0.855.
    const auto luminance = [](const QColor& c) {
      const auto channel = [](double v) {
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
      };
      return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
             0.0722 * channel(c.blueF());
    };
    const QColor background = about.palette().color(about.backgroundRole());
    for (QLabel* label : about.findChildren<QLabel*>()) {
      // The picture label has no text, so it is skipped.
      if (label->text().isEmpty()) continue;  // the picture
      const QColor text = label->palette().color(label->foregroundRole());
      // Pure blue has a luminance of about 0.072. Against a dark window of about 0.024, the ratio
      // would be near 1.6, so links are checked only for keeping their colour.
      if (label->cursor().shape() == Qt::PointingHandCursor) {
        QCOMPARE(text, QColor(0, 0, 255));
        continue;
      }
      const double l1 = luminance(text), l2 = luminance(background);
      // Contrast ratio, with 0.05 added to both luminances. Text 0xee on window 0x2b gives (0.855
      // + 0.05) / (0.024 + 0.05), about 12.2, well above the 4.5 floor.
      const double contrast = (std::max(l1, l2) + 0.05) / (std::min(l1, l2) + 0.05);
      QVERIFY2(contrast >= 4.5, qPrintable(label->text()));
    }
  }

  void makerAddressesAreReserved() {
    // Both the website's top-level label and the support address must use the reserved "example"
    // domain. A stray click in a test can then never reach a real site.
    QCOMPARE(QUrl(kWebsite).host().section(QLatin1Char('.'), -1), QStringLiteral("example"));
    QVERIFY(kAddress.endsWith(QStringLiteral(".example")));
  }

  void okHasFocusAndIsTheOnlyWayOut() {
    QWidget owner;
    owner.show();
    About about(&owner);
    QWidget* focused = nullptr;
    bool openAfterEscape = false;
    bool openAfterClose = false;
    const int result = runModal(about, [&] {
      // Focus is read only once the dialog is really active. If it never activates, focused stays
      // null and the comparison below fails.
      if (QTest::qWaitForWindowActive(&about)) focused = QApplication::focusWidget();
      QTest::keyClick(&about, Qt::Key_Escape);
      openAfterEscape = about.isVisible();
      // Neither Escape nor a close request may hide the dialog; only the OK click that runModal
      // makes afterwards does.
      about.close();
      openAfterClose = about.isVisible();
    });
    QCOMPARE(focused, about.okButton());
    QVERIFY(openAfterEscape);
    QVERIFY(openAfterClose);
    QCOMPARE(result, int(QDialog::Accepted));
    QVERIFY(!about.isVisible());
  }

  void versionClickDoesNothing() {
    // The handler reports success. If a version click did try to open anything, it would show up
    // in opened_ rather than as a message.
    setShellOpenHandler([this](const QString& file) {
      opened_ << file;
      return kShellOpenDone;
    });
    QWidget owner;
    About about(&owner);
    about.show();
    click(about.versionLabel());
    QVERIFY(opened_.isEmpty());
    QVERIFY(messages_.isEmpty());
    QVERIFY(about.isVisible());
  }

  void linksOpenTheirTargets() {
    // With no shell-open handler installed, the links go through the desktop. The catcher takes
    // the https and mailto URLs, in click order.
    UrlCatcher catcher({QStringLiteral("https"), QStringLiteral("mailto")});
    QWidget owner;
    About about(&owner);
    about.show();
    click(about.websiteLink());
    click(about.supportLink());
    QCOMPARE(catcher.urls,
             (QList<QUrl>{QUrl(kWebsite), QUrl(QStringLiteral("mailto:") + kAddress)}));
    QVERIFY(messages_.isEmpty());
  }

  void failedLinkShowsMessageAndDialogStays_data() {
    QTest::addColumn<bool>("website");
    QTest::addColumn<int>("shellResult");
    QTest::addColumn<QString>("opened");
    QTest::addColumn<QString>("message");
    const QString web = QStringLiteral("Unable to launch default Web Browser\r\nPlease go to: ");
    const QString mail = QStringLiteral(
        "Sonarello was unable to start the default Email application.\r\n"
        "Please send email to: ");
    // The results 32, 0 and 31 all fail the shell rule, since only results above 32 count as
    // success. The message is the fixed text followed by the target the user should go to or write
    // to, with the mailto prefix dropped.
    QTest::newRow("website, result 32") << true << 32 << kWebsite << web + kWebsite;
    QTest::newRow("website, result 0") << true << 0 << kWebsite << web + kWebsite;
    QTest::newRow("support, result 32")
        << false << 32 << QStringLiteral("mailto:") + kAddress << mail + kAddress;
    QTest::newRow("support, result 31")
        << false << 31 << QStringLiteral("mailto:") + kAddress << mail + kAddress;
  }
  void failedLinkShowsMessageAndDialogStays() {
    QFETCH(bool, website);
    QFETCH(int, shellResult);
    QFETCH(QString, opened);
    QFETCH(QString, message);
    // Captures shellResult by reference. That is sound because the handler is cleared in cleanup()
    // before the fetched value goes out of scope.
    setShellOpenHandler([&](const QString& file) {
      opened_ << file;
      return qint32(shellResult);
    });
    QWidget owner;
    owner.show();
    About about(&owner);
    bool openAfterMessage = false;
    const int result = runModal(about, [&] {
      click(website ? about.websiteLink() : about.supportLink());
      openAfterMessage = about.isVisible();
    });
    QCOMPARE(opened_, QStringList{opened});
    QCOMPARE(messages_.size(), 1);
    QCOMPARE(messages_.first().text, message);
    QCOMPARE(messages_.first().icon, MessageIcon::Exclamation);
    QCOMPARE(messages_.first().caption, QStringLiteral("Sonarello"));
    // The message box is parented to the About dialog, not to its owner.
    QCOMPARE(messages_.first().parent, &about);
    QVERIFY(openAfterMessage);
    // Accepted shows that the dialog survived the failure message and was closed by runModal's OK
    // click.
    QCOMPARE(result, int(QDialog::Accepted));  // OK closed it
  }

  void showModalCreatesAndDestroys() {
    QWidget owner;
    owner.show();
    QPointer<About> seen;
    bool wasModal = false;
    // Runs inside the modal loop that showModal starts. The About is found among the top-level
    // widgets, because a dialog is a window even with an owner.
    QTimer::singleShot(0, this, [&] {
      wasModal = qobject_cast<About*>(QApplication::activeModalWidget()) != nullptr;
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* about = qobject_cast<About*>(w)) {
          seen = about;
          about->okButton()->click();
        }
      }
    });
    About::showModal(&owner);
    QVERIFY(wasModal);
    // QPointer becomes null once its object is deleted. So a null here after showModal returns
    // means the dialog existed, was seen, and was destroyed when OK closed it.
    QVERIFY(seen.isNull());  // it was there, and OK destroyed it
  }
};

QTEST_MAIN(TestAbout)
#include "tst_about.moc"
