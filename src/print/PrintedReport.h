#pragma once

#include <QString>
#include <functional>

#include "print/ReportPrinter.h"

class QWidget;

// File > Print: the results pane printed on the default printer as a
// paged report. Each page opens with a right-aligned header naming the
// host, the program and the page number, and a rule under it; the body
// follows in Arial 10, 68 lines on the first page and 69 on each later.
namespace sonarello {

inline const QString kPrintingStatus = QStringLiteral("Printing Message...");
inline const QString kPrintErrorCaption = QStringLiteral("Print Error");

// Read and write access to the status bar's one text.
struct StatusText {
  std::function<QString()> get;
  std::function<void(const QString&)> set;
};

// The page header, the rule, single lines and the font, over a printer.
// `LeftMargin` is the x at which every printed line starts.
class ReportWriter {
 public:
  explicit ReportWriter(ReportPrinter& printer) : m_printer(printer) {}

  qint32 LeftMargin = 0;

  // Prints the page header; a subject of more than 90 characters is
  // shortened in place, so later pages receive the shortened text.
  void PrintHeader(QString& subject);
  // The rule under the header, across the whole printable width.
  // Failing steps are skipped silently.
  void DrawVertLine();
  // One line at LeftMargin. Failing steps are skipped silently.
  void pOut(const QString& p);
  // Face, size in points, bold, italic, underline (non-zero = on).
  void setprinterfont(const QString& fN, qint16 fS, qint16 fB, qint16 fI, qint16 fU);

 private:
  ReportPrinter& m_printer;
};

// Prints the report on `printer`: the subject is the host box's text,
// the body the pane's text (lines ended by CR LF), both taken now. Shows
// "Printing Message..." and the screen-wide hourglass meanwhile, and
// handles pending window events after every body line. A failure
// abandons the document, restores pointer and status text and shows the
// "Print Error" box. A call while a report is printing is refused.
void printMessage(QWidget* window, const QString& hostText, const QString& paneText,
                  const StatusText& status, ReportPrinter& printer);

// True while a report is printing.
bool isPrinting();

// The menu command: printMessage on the system's default printer.
void runPrint(QWidget* window, const QString& hostText, const QString& paneText,
              const StatusText& status);

}  // namespace sonarello
