#pragma once

#include <QFont>
#include <QPointF>
#include <QString>
#include <memory>
#include <vector>

#include "print/ReportPrinter.h"

class QPrinter;

namespace sonarello {

// The report's printer on Qt's printing: the system's default printer
// (served by CUPS), used without a print dialog, or a PDF file.
//
// Pages are kept in memory as they are drawn and painted onto the device
// only when the document ends, so an abandoned document never reaches
// the print queue. Text and lines are placed in twips; the painter's
// transform maps them to device pixels.
class QtReportPrinter final : public ReportPrinter {
 public:
  // The system's default printer. Without one, every operation fails
  // with a description that says so.
  QtReportPrinter();
  // A PDF file instead of a printer.
  explicit QtReportPrinter(const QString& pdfFileName);
  ~QtReportPrinter() override;
  QtReportPrinter(const QtReportPrinter&) = delete;
  QtReportPrinter& operator=(const QtReportPrinter&) = delete;

  // The printer's name, empty for a PDF file or without a printer.
  QString printerName() const;

  void setPrintQuality(int quality) override;
  void setOrientation(int orientation) override;
  void setUnitTwips() override;
  int paperWidth() override;
  int paperHeight() override;
  double printableWidth() override;
  double printableHeight() override;
  double currentX() override;
  double currentY() override;
  void setCurrentX(double x) override;
  void setCurrentY(double y) override;
  QString fontName() override;
  void setFontName(const QString& name) override;
  double fontSize() override;
  void setFontSize(double points) override;
  void setFontBold(bool on) override;
  void setFontItalic(bool on) override;
  void setFontUnderline(bool on) override;
  double textWidth(const QString& text) override;
  double textHeight(const QString& text) override;
  void printLine(const QString& text) override;
  void setDrawWidth(int pixels) override;
  void drawLine(double x1, double y1, double x2, double y2, QRgb colour) override;
  int page() override;
  void newPage() override;
  void endDoc() override;
  void abandon() noexcept override;

 private:
  struct Item {
    enum class Kind { Text, Line } kind;
    QPointF a;  // text: baseline origin; line: start
    QPointF b;  // line: end
    QString text;
    QFont font;
    QRgb colour = 0;
    int widthPx = 1;
  };
  using Page = std::vector<Item>;

  void ready() const;  // throws when there is no printer
  void beginIfNeeded();
  void applyFontSize();

  std::unique_ptr<QPrinter> m_printer;
  QString m_unavailable;  // why there is no printer, empty when there is one
  QFont m_font;
  double m_points = 10;
  double m_x = 0;
  double m_y = 0;
  int m_drawWidth = 1;
  std::vector<Page> m_pages;  // the open document; empty when none
};

}  // namespace sonarello
