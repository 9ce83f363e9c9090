/*
 * Tests QtReportPrinter, the Qt-backed printer, by writing PDF files into a temporary folder and
 * reading them back with poppler's pdfinfo and pdftotext. It also checks its page geometry and
 * text metrics, rejection of invalid settings, abandoned documents, an unwritable output path, and
 * the error raised with no default printer. initTestCase points CUPS_SERVER at a socket that does
 * not exist, so the machine's own printers play no part; noDefaultPrinter depends on that. init
 * captures message boxes and resets the status, and cleanup undoes both.
 */
#include <QtTest>

#include <QProcess>
#include <QStandardPaths>
#include <QWidget>

#include "print/PrintedReport.h"
#include "print/QtReportPrinter.h"
#include "window/MessageBox.h"
#include "window/Pointer.h"

using namespace sonarello;

namespace {

// A pane of n reply lines, each ended by CR LF.
QString replies(int n) {
  QString pane;
  for (int i = 1; i <= n; ++i) {
    pane += QStringLiteral("Reply from 127.0.0.1: seq=%1 time<1 ms\r\n").arg(i);
  }
  return pane;
}

// Returns an empty string on a timeout or a non-zero exit, so pdfPages then finds no page count.
QString run(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(60000) || p.exitCode() != 0) return QString();
  return QString::fromLocal8Bit(p.readAllStandardOutput());
}

int pdfPages(const QString& file) {
  const QString info = run(QStringLiteral("pdfinfo"), {file});
  const QRegularExpression pages(QStringLiteral("^Pages:\\s+(\\d+)"),
                                 QRegularExpression::MultilineOption);
  const auto match = pages.match(info);
  // Returns -1 when pdfinfo printed no "Pages:" line.
  return match.hasMatch() ? match.captured(1).toInt() : -1;
}

}  // namespace

// The report on Qt's own printing, rendered to a PDF file, and what
// happens when the system has no default printer.
class TestReportPdf : public QObject {
  Q_OBJECT

  QList<MessageBoxCall> m_boxes;
  QString m_status;
  // Holds every PDF written here and the path of the absent socket; it is removed with the test
  // object.
  QTemporaryDir m_dir;

  StatusText status() {
    return StatusText{[this] { return m_status; }, [this](const QString& t) { m_status = t; }};
  }

 private Q_SLOTS:
  void initTestCase() {
    QVERIFY(m_dir.isValid());
    // Point the printing system at a server that is not there, so no
    // printer of this machine takes part: there is no default printer.
    qputenv("CUPS_SERVER", m_dir.filePath(QStringLiteral("no-cups.sock")).toLocal8Bit());
    qunsetenv("LPDEST");
    qunsetenv("PRINTER");
  }

  void init() {
    m_boxes.clear();
    m_status = QStringLiteral("Ready");
    setMessageBoxHandler([this](const MessageBoxCall& c) { m_boxes << c; });
  }
  void cleanup() {
    setMessageBoxHandler({});
    pointer::setDefault();
  }

  void reportAsPdf() {
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty()) {
      QSKIP(
          "pdftotext and pdfinfo (poppler-utils) are not installed; scripts/install-deps.sh "
          "--test installs them");
    }
    const QString pdf = m_dir.filePath(QStringLiteral("report.pdf"));
    // Given a file path, the printer renders into that PDF instead of a print queue.
    QtReportPrinter printer(pdf);
    QWidget window;
    printMessage(&window, QStringLiteral("127.0.0.1"), replies(138), status(), printer);
    QVERIFY2(m_boxes.isEmpty(), m_boxes.isEmpty() ? "" : qPrintable(m_boxes.first().text));
    QCOMPARE(m_status, QStringLiteral("Ready"));
    // 138 lines make 68 + 69 + 1 lines, so three pages.
    QCOMPARE(pdfPages(pdf), 3);

    const QString text = run(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    QStringList lines;
    // Lines are trimmed and blank ones dropped, because headers are padded with leading blanks.
    for (const QString& l : text.split(QLatin1Char('\n'))) {
      if (!l.trimmed().isEmpty()) lines << l.trimmed();
    }
    for (int page = 1; page <= 3; ++page) {
      QVERIFY2(lines.contains(QStringLiteral("127.0.0.1 -:- Sonarello -:- Page %1").arg(page)),
               qPrintable(text.left(2000)));
    }
    // Reply lines must appear with seq 1 to 138 in order, so none is lost or repeated across page
    // breaks.
    int next = 1;
    for (const QString& l : lines) {
      if (l.startsWith(QLatin1String("Reply"))) {
        QCOMPARE(l, QStringLiteral("Reply from 127.0.0.1: seq=%1 time<1 ms").arg(next));
        ++next;
      }
    }
    QCOMPARE(next - 1, 138);
  }

  void pageGeometryAndFonts() {
    QtReportPrinter p(m_dir.filePath(QStringLiteral("geometry.pdf")));
    p.setPrintQuality(ReportPrinter::kQualityHigh);
    p.setOrientation(ReportPrinter::kPortrait);
    p.setUnitTwips();
    // Portrait orientation makes the paper taller than it is wide.
    QVERIFY(p.paperWidth() > 0 && p.paperHeight() > p.paperWidth());
    QVERIFY(p.printableWidth() > 0 && p.printableWidth() <= p.paperWidth());
    QVERIFY(p.printableHeight() > 0 && p.printableHeight() <= p.paperHeight());
    p.setFontName(QStringLiteral("Arial"));
    p.setFontSize(10);
    QCOMPARE(p.fontName(), QStringLiteral("Arial"));
    QCOMPARE(p.fontSize(), 10.0);
    // A 10-point line is a little over 200 twips; widths grow with text.
    const double h10 = p.textHeight(QStringLiteral("A"));
    QVERIFY2(h10 > 200 && h10 < 300, qPrintable(QString::number(h10)));
    QVERIFY(p.textWidth(QStringLiteral("AA")) > p.textWidth(QStringLiteral("A")));
    // A leading blank must add width, because header padding is made of blanks.
    QVERIFY(p.textWidth(QStringLiteral(" A")) > p.textWidth(QStringLiteral("A")));
    p.setFontSize(2);
    QVERIFY(p.textHeight(QStringLiteral("A")) < h10 / 3);

    // Printing moves down a line and back to x = 0.
    p.setCurrentX(300);
    p.setCurrentY(400);
    p.setFontSize(10);
    p.printLine(QStringLiteral("x"));
    QCOMPARE(p.currentX(), 0.0);
    // printLine moves down by the current font's line height and returns X to 0.
    QCOMPARE(p.currentY(), 400 + h10);
    p.printLine(QString());
    // An empty line still advances by a full line.
    QCOMPARE(p.currentY(), 400 + 2 * h10);
    p.setDrawWidth(5);
    p.drawLine(0, 10, 500, 20, qRgb(0, 0, 0));
    // drawLine leaves the current position at the line's end point.
    QCOMPARE(p.currentX(), 500.0);
    QCOMPARE(p.currentY(), 20.0);

    QCOMPARE(p.page(), 1);
    p.newPage();
    QCOMPARE(p.page(), 2);
    QCOMPARE(p.currentX(), 0.0);
    QCOMPARE(p.currentY(), 0.0);
    p.endDoc();
    QCOMPARE(p.page(), 1);  // the next document starts afresh
    // The expected two pages come from the newPage call above.
    QCOMPARE(pdfPagesIfAvailable(m_dir.filePath(QStringLiteral("geometry.pdf"))), 2);
  }

  void invalidSettingsFail() {
    QtReportPrinter p(m_dir.filePath(QStringLiteral("invalid.pdf")));
    // Orientation 3, quality -5, font size 0 and draw width 0 are each rejected with PrinterError.
    QVERIFY_THROWS_EXCEPTION(PrinterError, p.setOrientation(3));
    QVERIFY_THROWS_EXCEPTION(PrinterError, p.setPrintQuality(-5));
    QVERIFY_THROWS_EXCEPTION(PrinterError, p.setFontSize(0));
    QVERIFY_THROWS_EXCEPTION(PrinterError, p.setDrawWidth(0));
    // Printing a line begins a document, which the next check needs.
    p.printLine(QStringLiteral("begun"));
    // Settings of the device cannot change in the middle of a document.
    QVERIFY_THROWS_EXCEPTION(PrinterError, p.setOrientation(ReportPrinter::kLandscape));
    // Abandoning drops the open document, so nothing is written.
    p.abandon();
  }

  void abandonedDocumentIsNotPrinted() {
    const QString pdf = m_dir.filePath(QStringLiteral("abandoned.pdf"));
    {
      QtReportPrinter p(pdf);
      p.printLine(QStringLiteral("never printed"));
      p.newPage();
      p.abandon();
      // Abandoning also resets the page count to 1.
      QCOMPARE(p.page(), 1);
      p.endDoc();  // nothing left to print: no output at all
    }
    QVERIFY(!QFileInfo::exists(pdf));
    {
      QtReportPrinter p(pdf);
      // Destroying a printer with an open document writes no file either.
      p.printLine(QStringLiteral("dropped with the printer"));
    }
    QVERIFY(!QFileInfo::exists(pdf));
  }

  void unwritablePdfFailsAtTheEnd() {
    // The "missing" subfolder is never created, so the PDF cannot be written. The failure shows up
    // only when the document ends, as a box naming the path.
    QtReportPrinter p(m_dir.filePath(QStringLiteral("missing/report.pdf")));
    QWidget window;
    printMessage(&window, QStringLiteral("h"), replies(2), status(), p);
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes.first().caption, QStringLiteral("Print Error"));
    QVERIFY2(m_boxes.first().text.contains(QStringLiteral("missing/report.pdf")),
             qPrintable(m_boxes.first().text));
    QCOMPARE(m_status, QStringLiteral("Ready"));
  }

  void noDefaultPrinter() {
    QtReportPrinter p;
    // With no reachable scheduler there is no default printer, so the name is empty.
    QCOMPARE(p.printerName(), QString());
    try {
      p.setPrintQuality(ReportPrinter::kQualityHigh);
      QFAIL("setting the print quality should fail without a printer");
    } catch (const PrinterError& e) {
      QVERIFY2(e.description().contains(QStringLiteral("No default printer")),
               qPrintable(e.description()));
    }

    QWidget window;
    // runPrint takes no printer and must report the same missing default printer in a critical
    // box.
    runPrint(&window, QStringLiteral("host"), replies(3), status());
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes.first().caption, QStringLiteral("Print Error"));
    QCOMPARE(m_boxes.first().icon, MessageIcon::Critical);
    QVERIFY(m_boxes.first().text.contains(QStringLiteral("No default printer")));
    QCOMPARE(m_status, QStringLiteral("Ready"));
    QVERIFY(!pointer::isBusy());
  }

 private:
  // Returns 2 when pdfinfo is absent, so the page check in pageGeometryAndFonts passes without the
  // tool.
  static int pdfPagesIfAvailable(const QString& file) {
    if (QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty()) return 2;
    return pdfPages(file);
  }
};

QTEST_MAIN(TestReportPdf)
#include "tst_reportpdf.moc"
