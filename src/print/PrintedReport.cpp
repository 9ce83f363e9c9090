#include "print/PrintedReport.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>
#include <cmath>
#include <limits>

#include "common/Numbers.h"
#include "print/QtReportPrinter.h"
#include "window/MessageBox.h"
#include "window/Pointer.h"

namespace sonarello {

namespace {

// The line counter is raised before the test and restarts at 0 on the
// line that opens a new page: 68 body lines on the first page, 69 on
// every later one, whatever the paper or the font.
constexpr int kFirstPageLines = 68;
constexpr QChar kCr = QChar(13);

bool g_printing = false;

// Nearest whole number, halves to the even neighbour, checked against
// the target type's range.
template <typename Int>
Int roundToEven(double value) {
  const double r = std::nearbyint(value);  // default mode: to nearest, ties to even
  if (!(r >= static_cast<double>(std::numeric_limits<Int>::min()) &&
        r <= static_cast<double>(std::numeric_limits<Int>::max()))) {
    throw PrinterError(QStringLiteral("Overflow"));
  }
  return static_cast<Int>(r);
}

// Runs one step whose failure is to be skipped.
template <typename Step>
void skipOnError(Step&& step) {
  try {
    step();
  } catch (const PrinterError&) {
  }
}

}  // namespace

void ReportWriter::PrintHeader(QString& subject) {
  ReportPrinter& p = m_printer;
  p.setCurrentY((p.paperHeight() - p.printableHeight()) / 2.0);

  const QString page = plainDecimal(roundToEven<qint16>(p.page()));
  QString header;
  if (subject.isEmpty()) {
    header = QStringLiteral("Sonarello -:- Page ") + page;
  } else {
    if (subject.size() > 90) subject = subject.left(85) + QStringLiteral("....");
    header = subject + QStringLiteral(" -:- Sonarello -:- Page ") + page;
  }

  pOut(QString());

  p.setFontSize(7);
  p.setFontItalic(true);
  p.setFontBold(true);

  // Blanks in front until the text reaches the right-hand limit. A font
  // whose blank has no width would never get there: stop when a blank
  // no longer widens the text.
  const double W = p.paperWidth();
  const double m = (W - p.printableWidth()) / 2.0;
  double width = p.textWidth(header);
  while (width + m < W - 4.0 * m) {
    const QString wider = QLatin1Char(' ') + header;
    const double widerWidth = p.textWidth(wider);
    if (!(widerWidth > width)) break;
    header = wider;
    width = widerWidth;
  }
  pOut(header);

  p.setFontSize(2);
  pOut(QString());
  DrawVertLine();
  pOut(QString());
}

void ReportWriter::DrawVertLine() {
  ReportPrinter& p = m_printer;
  qint16 y = 0;
  qint16 x2 = 0;
  skipOnError([&] { p.setDrawWidth(5); });
  skipOnError(
      [&] { y = roundToEven<qint16>(p.currentY() - p.textHeight(QStringLiteral("A")) / 4.0); });
  skipOnError([&] { x2 = roundToEven<qint16>(p.printableWidth()); });
  skipOnError([&] { p.drawLine(0, y, x2, y, qRgb(0, 0, 0)); });
}

void ReportWriter::pOut(const QString& p) {
  skipOnError([&] { m_printer.setCurrentX(LeftMargin); });
  skipOnError([&] { m_printer.printLine(p); });
}

void ReportWriter::setprinterfont(const QString& fN, qint16 fS, qint16 fB, qint16 fI, qint16 fU) {
  m_printer.setFontName(fN);
  m_printer.setFontSize(fS);
  m_printer.setFontBold(fB != 0);
  m_printer.setFontItalic(fI != 0);
  m_printer.setFontUnderline(fU != 0);
}

bool isPrinting() { return g_printing; }

void printMessage(QWidget* window, const QString& hostText, const QString& paneText,
                  const StatusText& status, ReportPrinter& printer) {
  // Pending events are handled while a report prints, so the command can
  // arrive again; one report at a time.
  if (g_printing) {
    QApplication::beep();
    return;
  }
  g_printing = true;
  struct Reset {
    ~Reset() { g_printing = false; }
  } reset;

  const QPointer<QWidget> parent(window);
  QString saved;
  try {
    pointer::setBusy();
    saved = status.get ? status.get() : QString();
    if (status.set) status.set(kPrintingStatus);

    QString subject = hostText;
    const QString body = paneText;

    printer.setPrintQuality(ReportPrinter::kQualityHigh);
    printer.setOrientation(ReportPrinter::kPortrait);
    printer.setUnitTwips();

    ReportWriter writer(printer);
    writer.LeftMargin =
        roundToEven<qint32>((printer.paperWidth() - printer.printableWidth()) / 2.0);

    writer.PrintHeader(subject);
    writer.setprinterfont(QStringLiteral("Arial"), 10, 0, 0, 0);

    // Lines end at each CR; the character after the CR (the LF) is
    // dropped with it. What follows the last CR is printed as one more
    // line, so a body without any CR prints as a single line.
    qint32 n = 0;
    qsizetype start = 0;
    qsizetype cr = body.indexOf(kCr, start);
    while (cr >= 0) {
      ++n;
      const QString line = body.mid(start, cr - start);
      if (n > kFirstPageLines) {
        printer.newPage();
        writer.PrintHeader(subject);
        writer.setprinterfont(QStringLiteral("Arial"), 10, 0, 0, 0);
        n = 0;
      }
      writer.pOut(line);
      start = qMin(cr + 2, body.size());
      cr = body.indexOf(kCr, start);
      QCoreApplication::processEvents();
    }
    writer.pOut(body.mid(start));

    pointer::setDefault();
    printer.endDoc();
    if (status.set) status.set(saved);
  } catch (const std::exception& e) {
    // What was begun is dropped rather than left for the next report.
    printer.abandon();
    pointer::setDefault();
    if (status.set) status.set(saved);
    const auto* printerError = dynamic_cast<const PrinterError*>(&e);
    const QString description =
        printerError ? printerError->description() : QString::fromLocal8Bit(e.what());
    showMessage(parent.data(), description, MessageIcon::Critical, kPrintErrorCaption);
  }
}

void runPrint(QWidget* window, const QString& hostText, const QString& paneText,
              const StatusText& status) {
  if (isPrinting()) {
    QApplication::beep();
    return;
  }
  QtReportPrinter printer;
  printMessage(window, hostText, paneText, status, printer);
}

}  // namespace sonarello
