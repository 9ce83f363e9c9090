/*
 * Checks the layout that printMessage produces by printing into RecordingPrinter, which records
 * each call, text line and rule together with their position and font. Fields set before printing,
 * such as W, PW, H, PH, failOp, failAt and firstPageNumber, steer the recorder, and the test then
 * reads calls, lines, rules, ended and abandoned. The tests cover printer setup, header padding
 * and host shortening, pagination (68 body lines on page 1, 69 on later pages) and body and rule
 * positions with half-to-even rounding. They also cover fonts, status and pointer while printing,
 * event processing per line, refusing a nested print, and what each failing printer operation
 * does. init captures message boxes and resets the status; cleanup undoes both.
 */
#include <QtTest>

#include <QWidget>

#include "RecordingPrinter.h"
#include "print/PrintedReport.h"
#include "window/MessageBox.h"
#include "window/Pointer.h"

using namespace sonarello;

namespace {

// Returns n spaces, used as the padding expected in front of a header.
QString blanks(int n) { return QString(n, QLatin1Char(' ')); }

// n body lines "L1" … "Ln", each ended by CR LF.
QString numberedLines(int n) {
  QString body;
  for (int i = 1; i <= n; ++i) body += QStringLiteral("L%1\r\n").arg(i);
  return body;
}

// Body lines from numberedLines start with 'L'. The header and rule text used by these tests never
// does, but a remainder such as "L2" does, so pagination excludes it separately.
bool isBody(const RecordingPrinter::Line& l) { return l.text.startsWith(QLatin1Char('L')); }

// The page header's own text line: the 7-point one.
RecordingPrinter::Line headerLine(const RecordingPrinter& p, int page) {
  // Returns the first 7-point line on the page, or an empty Line when there is none.
  for (const auto& l : p.linesOn(page)) {
    if (l.font.size == 7) return l;
  }
  return {};
}

}  // namespace

// Each test prints into its own RecordingPrinter through a fresh window and reads back what was
// recorded.
class TestReport : public QObject {
  Q_OBJECT

  QList<MessageBoxCall> m_boxes;
  QString m_status;

  StatusText status() {
    return StatusText{[this] { return m_status; }, [this](const QString& t) { m_status = t; }};
  }

  void print(RecordingPrinter& printer, const QString& host, const QString& body) {
    QWidget window;
    printMessage(&window, host, body, status(), printer);
  }

 private Q_SLOTS:
  void init() {
    m_boxes.clear();
    m_status = QStringLiteral("Ready");
    setMessageBoxHandler([this](const MessageBoxCall& c) { m_boxes << c; });
  }
  void cleanup() {
    setMessageBoxHandler({});
    pointer::setDefault();
  }

  void printerSetup() {
    RecordingPrinter p;
    print(p, QStringLiteral("host"), QStringLiteral("a\r\n"));
    // The three setup calls must come first and in this order. The recorder's calls list, and so
    // the document, ends with endDoc.
    QCOMPARE(p.calls.mid(0, 3),
             (QStringList{QStringLiteral("setPrintQuality"), QStringLiteral("setOrientation"),
                          QStringLiteral("setUnitTwips")}));
    QCOMPARE(p.quality, -4);
    QCOMPARE(p.orientation, 1);
    QVERIFY(p.twips);
    QCOMPARE(p.ended, 1);
    QVERIFY(!p.abandoned);
    QVERIFY(m_boxes.isEmpty());
    QCOMPARE(p.calls.last(), QStringLiteral("endDoc"));
  }

  void header_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("W");
    QTest::addColumn<double>("PW");
    QTest::addColumn<QString>("text");

    // Letter: m = 360, so blanks go in front while the 7-point text
    // (70 twips a character) is narrower than W - 5m = 10440: 150
    // characters in all.
    QTest::newRow("empty host") << QString() << 12240 << 11520.0
                                << blanks(130) + QStringLiteral("Sonarello -:- Page 1");
    const QString host90 = QString(90, QLatin1Char('h'));
    // host90 plus " -:- Sonarello -:- Page 1" is 115 characters, so 35 blanks again make 150.
    QTest::newRow("90 characters")
        << host90 << 12240 << 11520.0
        << blanks(35) + host90 + QStringLiteral(" -:- Sonarello -:- Page 1");
    const QString host91 = QStringLiteral("a").repeated(85) + QStringLiteral("bcdef9");
    // A host over 90 characters keeps its first 85 characters plus four dots, which drops
    // "bcdef9". The resulting 114 characters take 36 blanks to reach 150.
    QTest::newRow("91 characters") << host91 << 12240 << 11520.0
                                   << blanks(36) + QStringLiteral("a").repeated(85) +
                                          QStringLiteral(".... -:- Sonarello -:- Page 1");
    // m = 100: the limit W - 5m is exactly the 20 characters' 1400 twips.
    QTest::newRow("at the limit: no blank")
        << QString() << 1900 << 1700.0 << QStringLiteral("Sonarello -:- Page 1");
    // m is 100 and the limit is 1470. 1400 is below it, and one blank brings the text to 1470,
    // which ends the padding.
    QTest::newRow("just below the limit: one blank")
        << QString() << 1970 << 1770.0 << QStringLiteral(" Sonarello -:- Page 1");
    // Here m = 360, so the limit is 2200, and the 49 characters already take 3430 twips, so no
    // blank is added.
    QTest::newRow("wider than the limit")
        << QStringLiteral("a-long-host-name.example") << 4000 << 3280.0
        << QStringLiteral("a-long-host-name.example -:- Sonarello -:- Page 1");
  }

  void header() {
    QFETCH(QString, host);
    QFETCH(int, W);
    QFETCH(double, PW);
    QFETCH(QString, text);
    RecordingPrinter p;
    p.W = W;
    p.PW = PW;
    print(p, host, QStringLiteral("x\r\n"));
    const auto line = headerLine(p, 1);
    QCOMPARE(line.text, text);
    // The header text starts at the rounded (W - PW) / 2; for W 1970 and PW 1770 that is 100.
    QCOMPARE(line.x, double(std::nearbyint((W - PW) / 2)));
  }

  void shortenedSubjectLastsForLaterPages() {
    RecordingPrinter p;
    const QString host = QStringLiteral("x").repeated(100);
    // 69 body lines force a second page, so its header shows whether the shortened host was kept.
    print(p, host, numberedLines(69));
    QCOMPARE(headerLine(p, 2).text.trimmed(),
             QStringLiteral("x").repeated(85) + QStringLiteral(".... -:- Sonarello -:- Page 2"));
  }

  void pagination_data() {
    QTest::addColumn<QString>("body");
    QTest::addColumn<QList<int>>("firstLines");  // the body line opening each page
    QTest::addColumn<int>("lastLine");
    QTest::addColumn<QString>("remainder");

    QTest::newRow("68 lines: one full page") << numberedLines(68) << QList<int>{1} << 68 << "";
    QTest::newRow("69 lines") << numberedLines(69) << QList<int>{1, 69} << 69 << "";
    QTest::newRow("137 lines: second page full")
        << numberedLines(137) << QList<int>{1, 69} << 137 << "";
    QTest::newRow("138 lines") << numberedLines(138) << QList<int>{1, 69, 138} << 138 << "";
    QTest::newRow("207 lines") << numberedLines(207) << QList<int>{1, 69, 138, 207} << 207 << "";
    // Text after the last CR LF is not a body line. It is printed as the remainder at the very
    // end.
    QTest::newRow("no final CR LF")
        << numberedLines(1) + QStringLiteral("L2") << QList<int>{1} << 1 << "L2";
    // An empty body still makes one page with a header, and the remainder, "", is still printed as
    // the last line.
    QTest::newRow("empty body") << QString() << QList<int>{} << 0 << "";
    // "L1 only" starts with 'L', so it would count as a body line if it were not the remainder.
    QTest::newRow("no CR at all: one line")
        << QStringLiteral("L1 only") << QList<int>{} << 0 << "L1 only";
  }

  void pagination() {
    QFETCH(QString, body);
    QFETCH(QList<int>, firstLines);
    QFETCH(int, lastLine);
    QFETCH(QString, remainder);
    RecordingPrinter p;
    print(p, QStringLiteral("h"), body);
    QVERIFY(m_boxes.isEmpty());
    QCOMPARE(p.ended, 1);
    // There is always at least one page. Each page after the first costs one newPage call.
    const int pages = qMax(1, int(firstLines.size()));
    QCOMPARE(p.calls.count(QStringLiteral("newPage")), pages - 1);

    // The body lines, in order, each on its page.
    int expected = 1;
    for (int page = 1; page <= pages; ++page) {
      // first = 0 marks a page with no body lines. A page's last line is one before the next
      // page's first line, or lastLine on the final page.
      const int first = firstLines.isEmpty() ? 0 : firstLines.at(page - 1);
      const int last = page < pages ? firstLines.at(page) - 1 : lastLine;
      QList<QString> texts;
      for (const auto& l : p.linesOn(page)) {
        // An empty remainder never equals a body line, so the filter only removes a remainder that
        // looks like one.
        if (isBody(l) && l.text != remainder) texts << l.text;
      }
      QCOMPARE(texts.size(), first == 0 ? 0 : last - first + 1);
      for (const QString& t : texts) QCOMPARE(t, QStringLiteral("L%1").arg(expected++));
      QVERIFY(headerLine(p, page).text.endsWith(QStringLiteral("Page %1").arg(page)));
    }
    QCOMPARE(expected - 1, lastLine);

    // The remainder is the very last line, on the last page, in the body
    // font, right under the last body line.
    const auto& end = p.lines.last();
    QCOMPARE(end.text, remainder);
    QCOMPARE(end.page, pages);
    QCOMPARE(end.font.name, QStringLiteral("Arial"));
    QCOMPARE(end.font.size, 10.0);
    if (lastLine > 0) {
      const auto& before = p.lines.at(p.lines.size() - 2);
      QCOMPARE(before.text, QStringLiteral("L%1").arg(lastLine));
      QCOMPARE(end.y - before.y, RecordingPrinter::heightOf(10));
    }
  }

  void bodyLinePositions() {
    RecordingPrinter p;
    print(p, QStringLiteral("h"), numberedLines(3));
    QList<RecordingPrinter::Line> body;
    for (const auto& l : p.lines) {
      if (isBody(l)) body << l;
    }
    QCOMPARE(body.size(), 3);
    for (int i = 0; i < 3; ++i) {
      // The first body line sits 46 (a 2-point blank) below the rule at 832, hence 878. Each
      // further 10-point line adds 230.
      QCOMPARE(body[i].x, 360.0);
      QCOMPARE(body[i].y, 878.0 + i * 230.0);
      QCOMPARE(body[i].font.name, QStringLiteral("Arial"));
      QCOMPARE(body[i].font.size, 10.0);
      QVERIFY(!body[i].font.bold && !body[i].font.italic && !body[i].font.underline);
    }
  }

  // Letter with m = 360: the header starts at y = 360; the blank line
  // above it in the starting 12-point font (276) puts the text at 636;
  // the 7-point text (161) and the 2-point blank (46) end at 843; the
  // rule lies a quarter of the 2-point height above: 831.5, rounded to
  // the even 832.
  void rule_data() {
    // Each row varies H, PH or PW so that one rounding lands on exactly .5.
    QTest::addColumn<int>("H");
    QTest::addColumn<double>("PH");
    QTest::addColumn<double>("PW");
    QTest::addColumn<double>("y");
    QTest::addColumn<double>("x2");
    QTest::addColumn<double>("leftMargin");
    QTest::newRow("letter") << 15840 << 15120.0 << 11520.0 << 832.0 << 11520.0 << 360.0;
    // (15840 - 15122) / 2 = 359 starts the header one twip higher, so the rule falls at 830.5 and
    // rounds to the even 830. x2 is PW rounded the same way: 11520.5 becomes 11520.
    QTest::newRow("half rounds down to even")
        << 15840 << 15122.0 << 11520.5 << 830.0 << 11520.0 << 360.0;
    // The rule's right end follows PW: 11521.5 rounds up to the even 11522.
    QTest::newRow("half rounds up to even")
        << 15840 << 15120.0 << 11521.5 << 832.0 << 11522.0 << 359.0;
    // PW 11519 leaves a left margin ending in .5, which rounds to the even 360.
    QTest::newRow("margin half to even")
        << 15840 << 15120.0 << 11519.0 << 832.0 << 11519.0 << 360.0;
    // PW 11517 leaves a margin ending in .5 again; this time it rounds up to the even 362.
    QTest::newRow("margin half up to even")
        << 15840 << 15120.0 << 11517.0 << 832.0 << 11517.0 << 362.0;
  }

  void rule() {
    QFETCH(int, H);
    QFETCH(double, PH);
    QFETCH(double, PW);
    QFETCH(double, y);
    QFETCH(double, x2);
    QFETCH(double, leftMargin);
    RecordingPrinter p;
    p.H = H;
    p.PH = PH;
    p.PW = PW;
    print(p, QStringLiteral("h"), numberedLines(1));
    QCOMPARE(p.rules.size(), 1);
    const auto& r = p.rules.first();
    QCOMPARE(r.x1, 0.0);
    QCOMPARE(r.y1, y);
    QCOMPARE(r.x2, x2);
    QCOMPARE(r.y2, y);
    QCOMPARE(r.colour, qRgb(0, 0, 0));
    // The rule is a black line of width 5 that runs from x = 0 across to x2.
    QCOMPARE(r.width, 5);
    // The header text lies a 12-point blank line, 276 twips, below the top margin.
    QCOMPARE(headerLine(p, 1).y, (H - PH) / 2 + 276);
    // The blank after the rule advances from the rule's own y.
    const auto body = p.lines.at(p.lines.size() - 2);
    QCOMPARE(body.text, QStringLiteral("L1"));
    QCOMPARE(body.y, y + 46);
    QCOMPARE(body.x, leftMargin);
  }

  void fontsAndFaces() {
    RecordingPrinter p;
    print(p, QStringLiteral("h"), numberedLines(69));
    // Page 1's header keeps the printer's starting face; later pages
    // show the body face, and their blank line above is a body line.
    const auto first = headerLine(p, 1);
    QCOMPARE(first.font.name, QStringLiteral("Courier New"));
    QVERIFY(first.font.bold && first.font.italic);
    // On page 1 the blank above the header uses the printer's starting 12-point font: 360 + 276.
    QCOMPARE(first.y, 360.0 + 276);
    const auto second = headerLine(p, 2);
    QCOMPARE(second.font.name, QStringLiteral("Arial"));
    QVERIFY(second.font.bold && second.font.italic && !second.font.underline);
    // On page 2 the blank above the header is a 10-point body line: 360 + 230.
    QCOMPARE(second.y, 360.0 + 230);
    // The body font is set face first, then size, bold, italic, underline.
    const QStringList expected{QStringLiteral("setFontName(Arial)"),
                               QStringLiteral("setFontSize(10)"), QStringLiteral("setFontBold(0)"),
                               QStringLiteral("setFontItalic(0)"),
                               QStringLiteral("setFontUnderline(0)")};
    const qsizetype at = p.calls.indexOf(expected.first());
    // The body font is set after earlier calls, so its first setFontName cannot be at index 0.
    QVERIFY(at > 0);
    QCOMPARE(p.calls.mid(at, 5), expected);
    // The header sets size 7, italic, bold, then size 2.
    const qsizetype h = p.calls.indexOf(QStringLiteral("setFontSize(7)"));
    QCOMPARE(p.calls.mid(h, 3),
             (QStringList{QStringLiteral("setFontSize(7)"), QStringLiteral("setFontItalic(1)"),
                          QStringLiteral("setFontBold(1)")}));
  }

  void statusAndPointerWhilePrinting() {
    RecordingPrinter p;
    QStringList statuses;
    QList<bool> busy;
    // The hooks sample the status and the pointer at each recorded line and at endDoc.
    p.onLine = [&](const RecordingPrinter::Line&) {
      statuses << m_status;
      busy << pointer::isBusy();
    };
    bool busyAtEnd = true;
    QString statusAtEnd;
    p.onEndDoc = [&] {
      busyAtEnd = pointer::isBusy();
      statusAtEnd = m_status;
    };
    print(p, QStringLiteral("h"), numberedLines(5));
    QVERIFY(!statuses.isEmpty());
    QCOMPARE(statuses.count(QStringLiteral("Printing Message...")), statuses.size());
    QCOMPARE(busy.count(true), busy.size());
    // The pointer returns before the document ends, the status after.
    QVERIFY(!busyAtEnd);
    QCOMPARE(statusAtEnd, QStringLiteral("Printing Message..."));
    QCOMPARE(m_status, QStringLiteral("Ready"));
    QVERIFY(!pointer::isBusy());
  }

  void eventsAfterEveryLine() {
    RecordingPrinter p;
    bool pending = false;
    int bodyLines = 0;
    // Each body line queues a callback that clears pending. If events were not processed before
    // the next body line, pending would still be set there. 140 lines also cross two page breaks.
    p.onLine = [&](const RecordingPrinter::Line& l) {
      if (!isBody(l)) return;
      ++bodyLines;
      QVERIFY2(!pending, qPrintable(l.text));
      pending = true;
      QMetaObject::invokeMethod(
          qApp, [&pending] { pending = false; }, Qt::QueuedConnection);
    };
    print(p, QStringLiteral("h"), numberedLines(140));
    QCOMPARE(bodyLines, 140);
    // Runs the last queued callback while pending, which it refers to, still exists.
    QCoreApplication::processEvents();
  }

  void secondPrintIsRefused() {
    RecordingPrinter first;
    RecordingPrinter second;
    bool printingInside = false;
    // When L3 is printed, a second printMessage is started from inside the first print.
    first.onLine = [&](const RecordingPrinter::Line& l) {
      if (l.text != QLatin1String("L3")) return;
      printingInside = isPrinting();
      QWidget other;
      printMessage(&other, QStringLiteral("h"), QStringLiteral("x\r\n"), status(), second);
    };
    print(first, QStringLiteral("h"), numberedLines(5));
    QVERIFY(printingInside);
    // The nested call must leave the second printer untouched and show no box, while the first
    // document still ends once.
    QVERIFY(second.calls.isEmpty());
    QCOMPARE(first.ended, 1);
    QVERIFY(!isPrinting());
    QCOMPARE(m_status, QStringLiteral("Ready"));
    QVERIFY(m_boxes.isEmpty());
  }

  void failures_data() {
    QTest::addColumn<QString>("op");
    QTest::addColumn<int>("at");
    QTest::addColumn<int>("firstPage");
    // When box is set, the failure stops the print with that message. Rows with an empty box
    // expect the failure to be passed over and the document to end normally.
    QTest::addColumn<QString>("box");  // expected text, empty for none
    QTest::addColumn<bool>("ended");

    // Failing the very first operation shows the same error as any other printer failure.
    QTest::newRow("no printer: the first operation")
        << "setPrintQuality" << 1 << 1 << "The printer failed" << false;
    QTest::newRow("page 2 header") << "setFontSize" << 4 << 1 << "The printer failed" << false;
    QTest::newRow("new page") << "newPage" << 1 << 1 << "The printer failed" << false;
    QTest::newRow("end of document") << "endDoc" << 1 << 1 << "The printer failed" << false;
    // No operation fails here: page numbers starting at 40000 do not fit a signed 16-bit integer,
    // whose largest value is 32767, and that alone must stop the print.
    QTest::newRow("page number past 16 bits") << "" << 0 << 40000 << "Overflow" << false;
    // The header takes the first four printed lines, so the ninth is body line L5.
    QTest::newRow("a line is skipped") << "printLine" << 9 << 1 << "" << true;
    QTest::newRow("the rule is skipped") << "drawLine" << 0 << 1 << "" << true;
    QTest::newRow("rule width skipped") << "setDrawWidth" << 0 << 1 << "" << true;
    QTest::newRow("rule height skipped") << "textHeight" << 0 << 1 << "" << true;
  }

  void failures() {
    QFETCH(QString, op);
    QFETCH(int, at);
    QFETCH(int, firstPage);
    QFETCH(QString, box);
    QFETCH(bool, ended);
    RecordingPrinter p;
    p.failOp = op;
    p.failAt = at;
    p.firstPageNumber = firstPage;
    QWidget window;
    printMessage(&window, QStringLiteral("h"), numberedLines(80), status(), p);

    QCOMPARE(m_status, QStringLiteral("Ready"));
    QVERIFY(!pointer::isBusy());
    QVERIFY(!isPrinting());
    // A document either ends exactly once or is abandoned, never both.
    QCOMPARE(p.ended, ended ? 1 : 0);
    QCOMPARE(p.abandoned, !ended);
    if (box.isEmpty()) {
      QVERIFY(m_boxes.isEmpty());
    } else {
      QCOMPARE(m_boxes.size(), 1);
      QCOMPARE(m_boxes.first().text, box);
      QCOMPARE(m_boxes.first().caption, QStringLiteral("Print Error"));
      QCOMPARE(m_boxes.first().icon, MessageIcon::Critical);
      QCOMPARE(m_boxes.first().parent, &window);
      // Nothing is printed after the failure.
      QVERIFY(!p.calls.contains(QStringLiteral("endDoc")) || op == QLatin1String("endDoc"));
    }
    // Print quality is set first, so when it fails nothing has been printed.
    if (op == QLatin1String("setPrintQuality")) QVERIFY(p.lines.isEmpty());
    if (op == QLatin1String("printLine")) {
      // The ninth line printed (body line L5, after the header's four)
      // is missing; the rest are there.
      QStringList body;
      for (const auto& l : p.lines) {
        if (isBody(l)) body << l.text;
      }
      // 80 body lines less the one that failed.
      QCOMPARE(body.size(), 79);
      QVERIFY(!body.contains(QStringLiteral("L5")));
      QVERIFY(body.contains(QStringLiteral("L6")));
    }
    if (op == QLatin1String("drawLine")) QVERIFY(p.rules.isEmpty());
    // Without the width call the rule keeps width 1 instead of 5.
    if (op == QLatin1String("setDrawWidth")) QCOMPARE(p.rules.first().width, 1);
    // Without the text height the rule's y comes out as 0.
    if (op == QLatin1String("textHeight")) QCOMPARE(p.rules.first().y1, 0.0);
  }
};

QTEST_MAIN(TestReport)
#include "tst_report.moc"
