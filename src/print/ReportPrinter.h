#pragma once

#include <QRgb>
#include <QString>
#include <stdexcept>

// What the printed report needs of a printer. Coordinates and sizes are
// in twips (1/1440 inch) from the top-left corner of the printable area.
// Every operation may fail by throwing PrinterError; the report decides
// which failures it skips and which end it.
namespace sonarello {

class PrinterError : public std::runtime_error {
 public:
  explicit PrinterError(const QString& description)
      : std::runtime_error(description.toStdString()), m_description(description) {}
  const QString& description() const { return m_description; }

 private:
  QString m_description;
};

class ReportPrinter {
 public:
  // Print quality as a device-mode value: -4 high, -3 medium, -2 low,
  // -1 draft, or a positive resolution in dots per inch.
  static constexpr int kQualityHigh = -4;
  static constexpr int kPortrait = 1;
  static constexpr int kLandscape = 2;

  virtual ~ReportPrinter() = default;

  virtual void setPrintQuality(int quality) = 0;
  virtual void setOrientation(int orientation) = 0;
  virtual void setUnitTwips() = 0;

  // Paper size in whole twips.
  virtual int paperWidth() = 0;
  virtual int paperHeight() = 0;
  // Size of the printable area.
  virtual double printableWidth() = 0;
  virtual double printableHeight() = 0;

  virtual double currentX() = 0;
  virtual double currentY() = 0;
  virtual void setCurrentX(double x) = 0;
  virtual void setCurrentY(double y) = 0;

  // The font; each setting lasts until it is changed, across lines and
  // pages.
  virtual QString fontName() = 0;
  virtual void setFontName(const QString& name) = 0;
  virtual double fontSize() = 0;  // points
  virtual void setFontSize(double points) = 0;
  virtual void setFontBold(bool on) = 0;
  virtual void setFontItalic(bool on) = 0;
  virtual void setFontUnderline(bool on) = 0;

  // Extent of a text in the current font.
  virtual double textWidth(const QString& text) = 0;
  virtual double textHeight(const QString& text) = 0;

  // Draws the text with its top-left corner at the current position,
  // then moves to x = 0 and down by one line of the current font. An
  // empty text only moves. The first output begins a document.
  virtual void printLine(const QString& text) = 0;

  // Width of drawn lines in device pixels.
  virtual void setDrawWidth(int pixels) = 0;
  // A straight line; afterwards the current position is (x2, y2).
  virtual void drawLine(double x1, double y1, double x2, double y2, QRgb colour) = 0;

  // 1 on the first page of a document.
  virtual int page() = 0;
  // Ends the page; the page number grows by 1, the position returns to
  // the top-left.
  virtual void newPage() = 0;
  // Ends the document and hands it to the print queue.
  virtual void endDoc() = 0;
  // Drops the document begun so far without printing any of it. Never
  // fails.
  virtual void abandon() noexcept = 0;
};

}  // namespace sonarello
