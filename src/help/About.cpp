/*
 * Builds the About dialog by hand, placing each widget at a position given in twips and converted
 * to pixels with the screen's logical vertical DPI. ClickLabel turns a left press and release
 * inside the label into clicked(index). The version label and the support link both feed
 * Label5_Click, which acts only on index 0. The website and support links pass a URL to ShellOpen
 * and show the address in a message if it cannot be opened, and OK is the dialog's one way out.
 */
#include "help/About.h"

#include <QFrame>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSvgRenderer>

#include "common/Numbers.h"
#include "common/Twips.h"
#include "common/Version.h"
#include "help/Help.h"
#include "help/HelpConfig.h"
#include "window/HelpContext.h"
#include "window/MessageBox.h"

// Resources of a static library must be registered by name, outside any
// namespace.
static void initHelpResources() { Q_INIT_RESOURCE(help); }

namespace sonarello {

namespace {

// Given to the dialog and to OK, so F1 on either opens this help topic.
constexpr int kAboutContext = 50;
const QColor kLinkBlue(0, 0, 255);

// Sizes such as 8.25 points are fractional, hence setPointSizeF.
QFont arial(double points, bool bold = false) {
  QFont font(QStringLiteral("Arial"));
  font.setPointSizeF(points);
  font.setBold(bold);
  return font;
}

// The pixmap is sized in device pixels and then tagged with the ratio, so it lays out at `side`
// logical pixels: side 32 at ratio 2 renders 64 by 64. The resource must be registered before the
// ":/help" path resolves.
QPixmap programIcon(int side, qreal ratio) {
  initHelpResources();
  QPixmap pixmap(QSize(side, side) * ratio);
  pixmap.fill(Qt::transparent);
  QSvgRenderer renderer(QStringLiteral(":/help/sonarello.svg"));
  QPainter painter(&pixmap);
  renderer.render(&painter);
  painter.end();
  pixmap.setDevicePixelRatio(ratio);
  return pixmap;
}

}  // namespace

ClickLabel::ClickLabel(const QString& text, QWidget* parent, int index)
    : QLabel(text, parent), index_(index) {}

void ClickLabel::mousePressEvent(QMouseEvent* event) {
  pressed_ = event->button() == Qt::LeftButton;
  QLabel::mousePressEvent(event);
}

void ClickLabel::mouseReleaseEvent(QMouseEvent* event) {
  // The press must have started on this label; dragging off before release cancels the click.
  const bool click =
      pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  pressed_ = false;
  QLabel::mouseReleaseEvent(event);
  if (click) Q_EMIT clicked(index_);
}

About::About(QWidget* owner)
    : QDialog(owner, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName(QStringLiteral("About"));
  setWindowTitle(QStringLiteral("About Sonarello - Ad Supported Edition"));
  setHelpContext(this, kAboutContext);
  setModal(true);

  // A twip is 1/1440 inch, so at 96 dpi the 5205 by 2805 twip window comes to 347 by 187 pixels.
  const double dpi = logicalDpiY();
  auto at = [dpi](QWidget* w, int x, int y) { w->move(twipsToPx(x, dpi), twipsToPx(y, dpi)); };
  setFixedSize(twipsToPx(5205, dpi), twipsToPx(2805, dpi));

  // Created in tab order: the button first, so it has the focus.
  cmdOK = new QPushButton(QStringLiteral("&OK"), this);
  cmdOK->setObjectName(QStringLiteral("cmdOK"));
  cmdOK->setFont(arial(8.25));
  cmdOK->setGeometry(twipsRect(4320, 2040, 855, 330, dpi));
  setHelpContext(cmdOK, kAboutContext);
  connect(cmdOK, &QPushButton::clicked, this, &About::cmdOK_Click);

  const int side = twipsToPx(480, dpi);
  Picture1 = new QLabel(this);
  Picture1->setObjectName(QStringLiteral("Picture1"));
  Picture1->setPixmap(programIcon(side, devicePixelRatioF()));
  Picture1->setGeometry(twipsToPx(120, dpi), twipsToPx(120, dpi), side, side);

  Label1 = new QLabel(QStringLiteral("Sonarello"), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setFont(arial(36, true));
  at(Label1, 840, 0);
  Label1->adjustSize();

  // Index 1 makes Label5_Click ignore clicks on the version text, though it is connected.
  Label5_1 = new ClickLabel(QStringLiteral("Version:"), this, 1);
  Label5_1->setObjectName(QStringLiteral("Label5"));
  Label5_1->setFont(arial(9.75));
  at(Label5_1, 2760, 720);
  Label5_1->adjustSize();
  connect(Label5_1, &ClickLabel::clicked, this, &About::Label5_Click);

  Frame2 = new QFrame(this);
  Frame2->setObjectName(QStringLiteral("Frame2"));
  Frame2->setFrameShape(QFrame::HLine);
  Frame2->setFrameShadow(QFrame::Sunken);
  // Starting at -120 and 5775 wide, the line runs past both edges of the 5205-twip dialog.
  Frame2->setGeometry(twipsRect(-120, 1560, 5775, 30, dpi));

  // Both links use index 0; the tooltip shows where the link leads.
  auto link = [&](const QString& text, int index, const QString& tip) {
    auto* label = new ClickLabel(text, this, index);
    label->setFont(arial(8.25));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, kLinkBlue);
    label->setPalette(palette);
    label->setCursor(Qt::PointingHandCursor);
    label->setToolTip(tip);
    return label;
  };
  Label4 = link(QStringLiteral("Quorvane Website"), 0, QString::fromUtf8(kMakerWebsite));
  Label4->setObjectName(QStringLiteral("Label4"));
  at(Label4, 360, 1680);
  Label4->adjustSize();
  connect(Label4, &ClickLabel::clicked, this, &About::Label4_Click);

  Label5_0 = link(QStringLiteral("Quorvane Technical Support"), 0,
                  QStringLiteral("Email ") + QString::fromUtf8(kSupportAddress));
  Label5_0->setObjectName(QStringLiteral("Label5"));
  at(Label5_0, 2400, 1680);
  Label5_0->adjustSize();
  connect(Label5_0, &ClickLabel::clicked, this, &About::Label5_Click);

  Frame1 = new QFrame(this);
  Frame1->setObjectName(QStringLiteral("Frame1"));
  Frame1->setFrameShape(QFrame::HLine);
  Frame1->setFrameShadow(QFrame::Sunken);
  Frame1->setGeometry(twipsRect(0, 1965, 5655, 30, dpi));

  // Runs last because it writes into Label5_1.
  Form_Load();
}

void About::showModal(QWidget* owner) {
  // Lives on the stack, so it is destroyed as soon as exec returns.
  About dialog(owner);
  dialog.exec();
}

QString About::versionText(int major, int minor) {
  return QStringLiteral("Version: ") + plainDecimal(major) + QLatin1Char('.') + plainDecimal(minor);
}

void About::Form_Load() {
  Label5_1->setText(versionText(kVersionMajor, kVersionMinor));
  // The full version text is longer than the placeholder, so the size is computed again.
  Label5_1->adjustSize();
}

void About::Label4_Click() {
  const QString url = QString::fromUtf8(kMakerWebsite);
  // On failure the address is shown so the user can reach it by hand.
  if (!shellOpenSucceeded(ShellOpen(url))) {
    showMessage(this,
                QStringLiteral("Unable to launch default Web Browser\r\nPlease go to: ") + url,
                MessageIcon::Exclamation, kAppTitle);
  }
}

// Shared by both labels named Label5; their index tells them apart.
void About::Label5_Click(int index) {
  if (index != 0) return;  // the version text
  const QString address = QString::fromUtf8(kSupportAddress);
  // With no handler set, "mailto" passes ShellOpen's scheme check and goes to the desktop's URL
  // opener.
  if (!shellOpenSucceeded(ShellOpen(QStringLiteral("mailto:") + address))) {
    showMessage(this,
                QStringLiteral("Sonarello was unable to start the default Email application.\r\n"
                               "Please send email to: ") +
                    address,
                MessageIcon::Exclamation, kAppTitle);
  }
}

// reject does nothing, so this accept is what closes the dialog.
void About::cmdOK_Click() { accept(); }

}  // namespace sonarello
