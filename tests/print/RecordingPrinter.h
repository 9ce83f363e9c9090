/*
 * A ReportPrinter test double that records instead of printing. Every override except abandon
 * first calls step(). step logs settings and output calls into `calls`, counts each call by name,
 * and throws PrinterError on the configured call. Pen position, font and page change the way a
 * printer's would. printLine stores a Line and moves down one line height, drawLine stores a Rule
 * and moves the pen to the line's end, and newPage resets the pen and advances the page. Tests
 * inspect lines, rules and calls afterwards, or use onLine and onEndDoc to act while a report is
 * printing.
 */
#pragma once

#include <QHash>
#include <QList>
#include <QStringList>
#include <functional>

#include "print/ReportPrinter.h"

// A printer that records what the report asks of it, with simple fixed
// metrics: a character is half its point size wide (10 twips per point)
// and a line 1.15 times its size high (23 twips per point). Any operation
// can be told to fail.
class RecordingPrinter final : public sonarello::ReportPrinter {
 public:
  // A copy of the current font is stored in each Line, so later font changes do not alter lines
  // already recorded.
  struct Font {
    QString name;
    double size = 0;
    bool bold = false;
    bool italic = false;
    bool underline = false;
  };
  // `page` is firstPageNumber plus the newPage calls made so far. x and y are the pen position
  // before the line was printed.
  struct Line {
    int page = 0;
    double x = 0;
    double y = 0;
    QString text;
    Font font;
  };
  // `width` is the value from the last setDrawWidth call, or 1 if none was made.
  struct Rule {
    int page = 0;
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    QRgb colour = 0;
    int width = 0;
  };

  // Letter paper with a quarter inch unprintable on each side.
  int W = 12240;
  int H = 15840;
  double PW = 11520;
  double PH = 15120;
  // page() returns this before any newPage call, so it gives 1, then 2 after one newPage.
  int firstPageNumber = 1;
  Font font{QStringLiteral("Courier New"), 12};

  // Failure: the `failAt`-th call of `failOp` (0: every call) throws.
  QString failOp;
  // Calls are counted from the start of the test, queries included. For example, failOp
  // "printLine" with failAt 3 throws on the third printLine after two lines are recorded, and the
  // failing call records nothing.
  int failAt = 1;
  QString failText = QStringLiteral("The printer failed");

  // Runs after the line is stored and the pen has moved, so a handler can change failOp or the
  // metrics partway through a report.
  std::function<void(const Line&)> onLine;
  std::function<void()> onEndDoc;

  // Holds only setter and output calls. Font setters include their argument, for example
  // "setFontSize(12)".
  QStringList calls;
  QList<Line> lines;
  QList<Rule> rules;
  int quality = 0;
  int orientation = 0;
  bool twips = false;
  // Counts endDoc calls, so a value of 2 shows the document was ended twice.
  int ended = 0;
  bool abandoned = false;

  // "abc" at 12 pt is 3 × 12 × 10 = 360 twips wide, and a 12 pt line is 12 × 23 = 276 twips high.
  static double widthOf(const QString& text, double size) { return text.size() * size * 10; }
  static double heightOf(double size) { return size * 23; }

  void setPrintQuality(int q) override {
    step("setPrintQuality");
    quality = q;
  }
  void setOrientation(int o) override {
    step("setOrientation");
    orientation = o;
  }
  void setUnitTwips() override {
    step("setUnitTwips");
    twips = true;
  }
  int paperWidth() override { return step("paperWidth"), W; }
  int paperHeight() override { return step("paperHeight"), H; }
  double printableWidth() override { return step("printableWidth"), PW; }
  double printableHeight() override { return step("printableHeight"), PH; }
  double currentX() override { return step("currentX"), m_x; }
  double currentY() override { return step("currentY"), m_y; }
  void setCurrentX(double x) override {
    step("setCurrentX");
    m_x = x;
  }
  void setCurrentY(double y) override {
    step("setCurrentY");
    m_y = y;
  }
  QString fontName() override { return step("fontName"), font.name; }
  void setFontName(const QString& name) override {
    step("setFontName", name);
    font.name = name;
  }
  double fontSize() override { return step("fontSize"), font.size; }
  void setFontSize(double points) override {
    step("setFontSize", QString::number(points));
    font.size = points;
  }
  void setFontBold(bool on) override {
    step("setFontBold", QString::number(on));
    font.bold = on;
  }
  void setFontItalic(bool on) override {
    step("setFontItalic", QString::number(on));
    font.italic = on;
  }
  void setFontUnderline(bool on) override {
    step("setFontUnderline", QString::number(on));
    font.underline = on;
  }
  // Only the size changes the width. The font name, bold and italic do not.
  double textWidth(const QString& text) override {
    return step("textWidth"), widthOf(text, font.size);
  }
  double textHeight(const QString&) override { return step("textHeight"), heightOf(font.size); }
  // The Line takes the pen position from before the move. A 12 pt line at y 0 leaves the pen at x
  // 0, y 276.
  void printLine(const QString& text) override {
    step("printLine");
    const Line line{currentPage(), m_x, m_y, text, font};
    lines << line;
    m_x = 0;
    m_y += heightOf(font.size);
    if (onLine) onLine(line);
  }
  void setDrawWidth(int pixels) override {
    step("setDrawWidth");
    m_drawWidth = pixels;
  }
  void drawLine(double x1, double y1, double x2, double y2, QRgb colour) override {
    step("drawLine");
    rules << Rule{currentPage(), x1, y1, x2, y2, colour, m_drawWidth};
    m_x = x2;
    m_y = y2;
  }
  int page() override { return step("page"), currentPage(); }
  void newPage() override {
    step("newPage");
    ++m_newPages;
    m_x = 0;
    m_y = 0;
  }
  void endDoc() override {
    step("endDoc");
    ++ended;
    if (onEndDoc) onEndDoc();
  }
  // Does not go through step, so abandon is never counted and can never throw, as noexcept
  // requires. It is always logged.
  void abandon() noexcept override {
    calls << QStringLiteral("abandon");
    abandoned = true;
  }

  // The lines printed on one page.
  QList<Line> linesOn(int page) const {
    QList<Line> out;
    for (const Line& l : lines) {
      if (l.page == page) out << l;
    }
    return out;
  }

 private:
  int currentPage() const { return firstPageNumber + m_newPages; }

  // The call is logged before the failure check, so a failing setter or output call still shows up
  // in `calls`.
  void step(const char* op, const QString& arg = QString()) {
    const QString name = QLatin1String(op);
    // Queries are not logged; settings and output are.
    if (!name.startsWith(QLatin1String("paper")) && !name.startsWith(QLatin1String("printable")) &&
        !name.startsWith(QLatin1String("current")) && name != QLatin1String("page") &&
        !name.startsWith(QLatin1String("text"))) {
      calls << (arg.isNull() ? name : name + QLatin1Char('(') + arg + QLatin1Char(')'));
    }
    // The first call of a name gets n = 1, which is why failAt's default of 1 fails the first
    // call.
    const int n = ++m_counts[name];
    if (name == failOp && (failAt == 0 || n == failAt)) throw sonarello::PrinterError(failText);
  }

  double m_x = 0;
  double m_y = 0;
  int m_drawWidth = 1;
  int m_newPages = 0;
  QHash<QString, int> m_counts;
};
