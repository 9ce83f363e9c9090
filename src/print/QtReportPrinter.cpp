/*
 * Implements ReportPrinter on a QPrinter, which is either the system's default printer or a PDF
 * file. Text and line calls only record Items into in-memory pages, with positions in twips.
 * endDoc then opens a QPainter, scales twips to device pixels and paints every page in one pass.
 * Every public operation except abandon first calls ready(), which throws the stored reason when
 * no printer could be set up. setPrintQuality and setOrientation are refused while m_pages holds a
 * page, that is, from the first output until endDoc or abandon.
 */
#include "print/QtReportPrinter.h"

#include <QFontMetricsF>
#include <QPageLayout>
#include <QPainter>
#include <QPen>
#include <QPrinter>
#include <QPrinterInfo>
#include <algorithm>
#include <cmath>

#include "window/MessageBox.h"

namespace sonarello {

namespace {

// A point is 20 twips and an inch is 1440 twips; both conversions below rely on these factors.
constexpr double kTwipsPerPoint = 20.0;
constexpr double kTwipsPerInch = 1440.0;

PrinterError invalidValue() { return PrinterError(QStringLiteral("Invalid property value")); }

PrinterError busy() {
  return PrinterError(
      QStringLiteral("The printer's settings cannot change while a document is printing."));
}

}  // namespace

QtReportPrinter::QtReportPrinter() {
  const QPrinterInfo info = QPrinterInfo::defaultPrinter();
  if (info.isNull()) {
    m_unavailable = QStringLiteral(
        "No default printer is set up. Choose a default printer in the system's printer "
        "settings, then print again.");
    return;
  }
  m_printer = std::make_unique<QPrinter>(info, QPrinter::HighResolution);
  if (!m_printer->isValid()) {
    m_unavailable =
        QStringLiteral("The default printer \"%1\" cannot be used.").arg(info.printerName());
    // Dropping the QPrinter makes every later ready() throw m_unavailable.
    m_printer.reset();
    return;
  }
  // The printable area is the page layout's paint area: Qt's default
  // margins, never less than what the device can reach. Drivers that
  // claim the whole sheet (a PDF queue) still keep text off the edge.
  m_printer->setFullPage(false);
  m_printer->setDocName(kAppTitle);
  // ready() succeeds here because m_printer is set. The font starts as Arial at m_points (10),
  // which gives a pixel size of 200.
  setFontName(QStringLiteral("Arial"));
  applyFontSize();
}

QtReportPrinter::QtReportPrinter(const QString& pdfFileName)
    : m_printer(std::make_unique<QPrinter>(QPrinter::HighResolution)) {
  m_printer->setOutputFormat(QPrinter::PdfFormat);
  m_printer->setOutputFileName(pdfFileName);
  m_printer->setFullPage(false);
  m_printer->setDocName(kAppTitle);
  setFontName(QStringLiteral("Arial"));
  applyFontSize();
}

QtReportPrinter::~QtReportPrinter() = default;

QString QtReportPrinter::printerName() const {
  // Only native output has a printer name; PDF output and a missing printer give an empty string.
  if (!m_printer || m_printer->outputFormat() != QPrinter::NativeFormat) return QString();
  return m_printer->printerName();
}

void QtReportPrinter::ready() const {
  if (!m_printer) throw PrinterError(m_unavailable);
}

void QtReportPrinter::beginIfNeeded() {
  // The first output opens page 1 lazily, so settings can still change until something is drawn.
  if (m_pages.empty()) m_pages.emplace_back();
}

void QtReportPrinter::applyFontSize() {
  // The font's pixel size is given in twips, because the painter's scale later maps twips to
  // device pixels. For example, 10 points becomes 200. The size is kept at least 1, so very small
  // point sizes still give a valid font.
  m_font.setPixelSize(std::max(1, static_cast<int>(std::lround(m_points * kTwipsPerPoint))));
}

void QtReportPrinter::setPrintQuality(int quality) {
  ready();
  if (!m_pages.empty()) throw busy();
  // A positive value is taken as dots per inch and used directly.
  if (quality > 0) {
    m_printer->setResolution(quality);
    return;
  }
  // Only -4 to -1 are accepted below 1; anything under -4, and 0, are refused.
  if (quality < kQualityHigh) throw invalidValue();
  if (quality == 0) throw invalidValue();
  // -1 draft … -4 high: spread over the resolutions the device offers.
  QList<int> resolutions = QPrinterInfo(*m_printer).supportedResolutions();
  std::sort(resolutions.begin(), resolutions.end());
  // When the device reports no resolutions, the resolution is left as it was.
  if (resolutions.isEmpty()) return;
  const int level = -quality;  // 1 … 4
  // For example, with 5 sorted resolutions: high (level 4) gives lround(4·3/3) = 4, the highest;
  // draft (level 1) gives 0; level 2 gives lround(1.33) = 1.
  const auto index =
      static_cast<qsizetype>(std::lround((resolutions.size() - 1) * (level - 1) / 3.0));
  m_printer->setResolution(resolutions.at(index));
}

void QtReportPrinter::setOrientation(int orientation) {
  ready();
  if (!m_pages.empty()) throw busy();
  if (orientation == kPortrait) {
    m_printer->setPageOrientation(QPageLayout::Portrait);
  } else if (orientation == kLandscape) {
    m_printer->setPageOrientation(QPageLayout::Landscape);
  } else {
    throw invalidValue();
  }
}

// Units here are always twips, so this only checks that a printer exists.
void QtReportPrinter::setUnitTwips() { ready(); }

int QtReportPrinter::paperWidth() {
  ready();
  // The paper size in points times 20, rounded; for example, A4's 595.28-point width gives 11906
  // twips.
  return static_cast<int>(
      std::lround(m_printer->paperRect(QPrinter::Point).width() * kTwipsPerPoint));
}

int QtReportPrinter::paperHeight() {
  ready();
  return static_cast<int>(
      std::lround(m_printer->paperRect(QPrinter::Point).height() * kTwipsPerPoint));
}

double QtReportPrinter::printableWidth() {
  ready();
  // pageRect is the area inside the margins (full page is off), and it is not rounded.
  return m_printer->pageRect(QPrinter::Point).width() * kTwipsPerPoint;
}

double QtReportPrinter::printableHeight() {
  ready();
  return m_printer->pageRect(QPrinter::Point).height() * kTwipsPerPoint;
}

double QtReportPrinter::currentX() {
  ready();
  return m_x;
}

double QtReportPrinter::currentY() {
  ready();
  return m_y;
}

void QtReportPrinter::setCurrentX(double x) {
  ready();
  m_x = x;
}

void QtReportPrinter::setCurrentY(double y) {
  ready();
  m_y = y;
}

QString QtReportPrinter::fontName() {
  ready();
  return m_font.family();
}

void QtReportPrinter::setFontName(const QString& name) {
  ready();
  // Blank names are refused; any other name is passed to the font as given.
  if (name.trimmed().isEmpty()) throw invalidValue();
  m_font.setFamily(name);
}

double QtReportPrinter::fontSize() {
  ready();
  return m_points;
}

void QtReportPrinter::setFontSize(double points) {
  ready();
  // The negated test accepts only sizes in (0, 2048], so it also refuses NaN.
  if (!(points > 0 && points <= 2048)) throw invalidValue();
  m_points = points;
  applyFontSize();
}

void QtReportPrinter::setFontBold(bool on) {
  ready();
  m_font.setBold(on);
}

void QtReportPrinter::setFontItalic(bool on) {
  ready();
  m_font.setItalic(on);
}

void QtReportPrinter::setFontUnderline(bool on) {
  ready();
  m_font.setUnderline(on);
}

double QtReportPrinter::textWidth(const QString& text) {
  ready();
  return QFontMetricsF(m_font, m_printer.get()).horizontalAdvance(text);
}

double QtReportPrinter::textHeight(const QString& text) {
  ready();
  Q_UNUSED(text);
  // The text is ignored: the height is the current font's line spacing whatever the text.
  return QFontMetricsF(m_font, m_printer.get()).lineSpacing();
}

void QtReportPrinter::printLine(const QString& text) {
  ready();
  beginIfNeeded();
  const QFontMetricsF metrics(m_font, m_printer.get());
  if (!text.isEmpty()) {
    // The interface places the top-left corner at the current position, while drawText draws from
    // the baseline, so ascent is added. The font is copied into the item, so later font changes do
    // not alter it.
    Item item{Item::Kind::Text, QPointF(m_x, m_y + metrics.ascent()), QPointF(), text, m_font};
    m_pages.back().push_back(std::move(item));
  }
  // The position moves even for an empty text, so a blank line still takes a line's height.
  m_x = 0;
  m_y += metrics.lineSpacing();
}

void QtReportPrinter::setDrawWidth(int pixels) {
  ready();
  if (pixels < 1) throw invalidValue();
  m_drawWidth = pixels;
}

void QtReportPrinter::drawLine(double x1, double y1, double x2, double y2, QRgb colour) {
  ready();
  beginIfNeeded();
  // The width is captured now, so a later setDrawWidth does not change this line.
  Item item{Item::Kind::Line, QPointF(x1, y1), QPointF(x2, y2), QString(),
            QFont(),          colour,          m_drawWidth};
  m_pages.back().push_back(std::move(item));
  m_x = x2;
  m_y = y2;
}

int QtReportPrinter::page() {
  ready();
  // Before any output this reports 1; after that it reports the number of pages opened.
  return m_pages.empty() ? 1 : static_cast<int>(m_pages.size());
}

void QtReportPrinter::newPage() {
  ready();
  // Called before any output, this opens page 1 and then page 2, so page 1 stays empty.
  beginIfNeeded();
  m_pages.emplace_back();
  m_x = 0;
  m_y = 0;
}

void QtReportPrinter::endDoc() {
  ready();
  std::vector<Page> pages;
  // The swap closes the document before painting, so settings can change again even if painting
  // throws.
  pages.swap(m_pages);
  m_x = 0;
  m_y = 0;
  if (pages.empty()) return;  // nothing was printed: no job

  QPainter painter;
  // A failed begin is reported as an unwritable file for PDF output, and as the printer refusing
  // the document otherwise.
  if (!painter.begin(m_printer.get())) {
    if (m_printer->outputFormat() == QPrinter::PdfFormat) {
      throw PrinterError(
          QStringLiteral("The file \"%1\" cannot be written.").arg(m_printer->outputFileName()));
    }
    throw PrinterError(QStringLiteral("The printer \"%1\" cannot start the document.")
                           .arg(m_printer->printerName()));
  }
  // The scale is device pixels per twip; for example, at 600 dpi it is 600/1440 ≈ 0.417.
  painter.scale(m_printer->logicalDpiX() / kTwipsPerInch, m_printer->logicalDpiY() / kTwipsPerInch);
  for (std::size_t i = 0; i < pages.size(); ++i) {
    // begin() already opened the first sheet, so newPage is called only between pages.
    if (i > 0) m_printer->newPage();
    for (const Item& item : pages[i]) {
      if (item.kind == Item::Kind::Text) {
        painter.setPen(QColor(Qt::black));
        painter.setFont(item.font);
        painter.drawText(item.a, item.text);
      } else {
        QPen pen{QColor::fromRgb(item.colour)};
        pen.setWidth(item.widthPx);
        // A cosmetic pen is not scaled by the twips transform, so a width of 5 stays 5 device
        // pixels.
        pen.setCosmetic(true);  // width in device pixels
        painter.setPen(pen);
        painter.drawLine(item.a, item.b);
      }
    }
  }
  // A failed end, or the printer left in its error state, is reported as the document not reaching
  // the printer.
  if (!painter.end() || m_printer->printerState() == QPrinter::Error) {
    throw PrinterError(QStringLiteral("The document could not be handed to the printer."));
  }
}

void QtReportPrinter::abandon() noexcept {
  // Nothing reaches the device before endDoc, so clearing the recorded pages is enough and cannot
  // throw.
  m_pages.clear();
  m_x = 0;
  m_y = 0;
}

}  // namespace sonarello
