/*
 * A banner widget driven through numbered members: setMember and callMember log each request as
 * text, then act on the ids they know. While showing, it paints an SVG picture, a title and one
 * house line, which a repeating timer advances. Once the live model leaves Idle, the LiveStrip
 * child, stretched over the whole widget, is shown in its place and the banner stops painting.
 * showLiveIfDue makes that choice after each mode change, start and stop.
 */
#include "app/AdControl.h"

#include <QPainter>
#include <QSvgRenderer>

#include "app/LiveStrip.h"
#include "app/Resources.h"
#include "live/LiveModel.h"

namespace sonarello {

namespace {
// Eight uppercase hex digits, zero-padded, so 0x6803000F logs as "6803000F".
QString hexId(quint32 id) { return QString::number(id, 16).toUpper().rightJustified(8, u'0'); }

QString argText(const QVariant& v) {
  // Booleans are spelled out as true or false; any other value uses QVariant's text, so 4096 logs
  // as "4096".
  if (v.typeId() == QMetaType::Bool)
    return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
  return v.toString();
}
}  // namespace

AdControl::AdControl(QWidget* parent)
    : QWidget(parent), art_(nullptr), model_(nullptr), strip_(nullptr), lines_(houseLines()) {
  ensureResources();
  art_ = new QSvgRenderer(QStringLiteral(":/banner/house.svg"), this);
  model_ = new LiveModel(this);
  strip_ = new LiveStrip(*model_, this);
  // The strip covers the whole banner and stays hidden until showLiveIfDue finds a run live.
  strip_->setGeometry(rect());
  strip_->hide();
  connect(model_, &LiveModel::modeChanged, this, &AdControl::showLiveIfDue);
  rotate_.setSingleShot(false);
  connect(&rotate_, &QTimer::timeout, this, &AdControl::nextLine);
  // The widget is not opaque, so when paintEvent draws nothing (before start, or after a clearing
  // stop), the parent shows through.
  setAttribute(Qt::WA_OpaquePaintEvent, false);
}

AdControl::~AdControl() = default;

QStringList AdControl::houseLines() {
  return {
      QStringLiteral("Type a host or a web address and press Enter to ping it."),
      QStringLiteral("Trace shows every hop on the way to a host."),
      QStringLiteral("Save or print the results from the File menu."),
  };
}

void AdControl::setFeed(const LiveFeed* feed) { model_->setFeed(feed); }

bool AdControl::isLive() const { return showing_ && model_->mode() != LiveModel::Mode::Idle; }

void AdControl::showLiveIfDue() {
  strip_->setVisible(isLive());
  update();
}

void AdControl::resizeEvent(QResizeEvent*) { strip_->setGeometry(rect()); }

QString AdControl::currentLine() const { return showing_ ? lines_.value(line_) : QString(); }

void AdControl::setMember(quint32 id, qint32 value) {
  log_ << QStringLiteral("set %1 %2").arg(hexId(id)).arg(value);
  switch (id) {
    case kBorderStyle:
      borderStyle_ = value;
      update();
      break;
    case kRotateSeconds:
      // Negative seconds count as 0, which stops rotation. A value of 10 gives a 10000 ms
      // interval; it starts now only if the banner is showing, otherwise start() starts it.
      rotateSeconds_ = qMax(0, value);
      if (rotateSeconds_ > 0) {
        rotate_.setInterval(rotateSeconds_ * 1000);
        if (showing_) rotate_.start();
      } else {
        rotate_.stop();
      }
      break;
    default: break;
  }
}

void AdControl::callMember(quint32 id, const QVariantList& args) {
  QString entry = QStringLiteral("call ") + hexId(id);
  for (const QVariant& a : args) entry += QLatin1Char(' ') + argText(a);
  log_ << entry;
  switch (id) {
    case kStart: start(); break;
    case kContentOptions: break;  // house content is all there is
    // With no argument, stop clears the picture.
    case kStop: stop(!args.isEmpty() && args.first().toBool()); break;
    default: break;
  }
}

void AdControl::start() {
  showing_ = true;
  // Each start begins again at the first house line.
  line_ = 0;
  if (rotateSeconds_ > 0) rotate_.start(rotateSeconds_ * 1000);
  showLiveIfDue();
}

void AdControl::stop(bool keepPicture) {
  rotate_.stop();
  // Keeping the picture leaves showing_ set, so the frozen line is still painted and a later run
  // can still switch to the live view.
  if (!keepPicture) showing_ = false;
  showLiveIfDue();
}

void AdControl::nextLine() {
  if (lines_.isEmpty()) return;
  // The index wraps round: with three lines, index 2 goes back to 0.
  line_ = (line_ + 1) % lines_.size();
  if (!isLive()) update();
}

void AdControl::paintEvent(QPaintEvent*) {
  // Nothing is drawn while stopped, or while the strip covers the banner.
  if (!showing_ || isLive()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  art_->render(&p, QRectF(rect()));

  // Text starts past a square as wide as the banner is tall, plus 8 px. At 60 px high, it starts
  // at x 68 with a 17 px title over a 12 px line.
  const int textLeft = height() + 8;
  QFont name(QStringLiteral("Arial"));
  name.setPixelSize(qMax(10, height() * 2 / 7));
  name.setBold(true);
  p.setFont(name);
  p.setPen(QColor(0, 255, 0));
  const QRect top(textLeft, 0, width() - textLeft - 6, height() / 2);
  p.drawText(top, Qt::AlignLeft | Qt::AlignBottom, QStringLiteral("Sonarello"));

  QFont small(QStringLiteral("Arial"));
  small.setPixelSize(qMax(8, height() / 5));
  small.setBold(false);
  p.setFont(small);
  p.setPen(QColor(0xb6, 0xff, 0xb6));
  const QRect bottom(textLeft, height() / 2 + 2, width() - textLeft - 6, height() / 2 - 2);
  p.drawText(bottom, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
             p.fontMetrics().elidedText(currentLine(), Qt::ElideRight, bottom.width()));

  if (borderStyle_ != 0) {
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QColor(0x1f, 0x3a, 0x26));
    // The rectangle is shrunk by a pixel on the right and bottom so the one-pixel outline stays
    // inside the widget.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
  }
}

}  // namespace sonarello
