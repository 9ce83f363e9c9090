// Pushes 100,000 reply events through the window's real reply handler
// (scripted engine, counted run, so the handler also lets pending window
// events run after each line, as it does for a user) and prints:
//  - the cost per line of the first and of the last 10,000 lines, and
//    their ratio (the pane's append must not slow down as it grows: goal
//    below 1.5);
//  - lines per second of the whole run beside a bare
//    QPlainTextEdit::appendPlainText loop of the same lines, with and
//    without the same per-line event processing, and the pane alone with
//    it;
//  - the cost per line with the banner's live view on and off, side by
//    side, with the window shown and hidden: processor time (getrusage, so
//    that other work on the machine counts less), in blocks taken in turns
//    within one run (shown: 40,000 lines in blocks of 500; hidden: 100,000
//    in blocks of 100), the middle half of the groups of blocks. Goal: the
//    view adds less than 5 % per line;
//  - the view's own cost measured alone, which the machine's other work
//    blurs far less: engine events through the feed into the model and its
//    repaint scheduling (no window), and one repaint of a full strip; from
//    them, what the view adds to a shown window's line at its line rate
//    (repaints are coalesced to at most 1000 / LiveStrip::kRefreshMs a
//    second);
//  - the cost per line of a shown window beside a bare QPlainTextEdit
//    (appendPlainText + processEvents, both shown) in blocks taken in
//    turns within one run, wall and processor time (goal: the window's
//    line at most half of what it cost before, against the same editor).
//    "--shown <lines>" prints this figure alone, for profiling and
//    repeated runs;
//  - the resident memory each line of the pane costs, window shown and
//    hidden, each measured in a fresh process of this program, beside a
//    bare QPlainTextEdit fed the same lines (goal: at most 200 bytes);
//  - Select All + Copy, as the Edit menu does them, on a pane of 1,000,000
//    lines, beside QPlainTextEdit's selectAll() + copy() (goal: under 1 s).
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.
#include <sys/resource.h>
#include <unistd.h>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPlainTextEdit>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "PingFormHarness.h"
#include "app/AdControl.h"
#include "app/LiveStrip.h"
#include "app/PingController.h"
#include "live/LiveFeed.h"
#include "live/LiveModel.h"

namespace {

int kLines = 100000;  // the first argument overrides it (a multiple of 10)
int kBlock = 10000;

// Processor time of this process so far (user and system).
qint64 cpuNs() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  const auto ns = [](const timeval& t) { return t.tv_sec * 1'000'000'000LL + t.tv_usec * 1'000LL; };
  return ns(u.ru_utime) + ns(u.ru_stime);
}

double perLineUs(qint64 ns, int lines) { return static_cast<double>(ns) / 1000.0 / lines; }

double bareLoop(bool processEvents) {
  QPlainTextEdit edit;
  edit.resize(472, 206);
  edit.show();
  QElapsedTimer t;
  t.start();
  for (int i = 1; i <= kLines; ++i) {
    QString line = sonarello::PingController::replyLine(i, 20 + i % 7);
    line.chop(2);  // appendPlainText adds the line break itself
    edit.appendPlainText(line);
    if (processEvents) QCoreApplication::processEvents();
  }
  return kLines / (static_cast<double>(t.nsecsElapsed()) / 1e9);
}

// The pane alone, shown, fed the same lines through appendAtEnd() as the
// window's writers do, beside bareLoop(true).
double paneLoop() {
  sonarello::OutputPane pane;
  pane.resize(472, 206);
  pane.show();
  QElapsedTimer t;
  t.start();
  for (int i = 1; i <= kLines; ++i) {
    pane.appendAtEnd(sonarello::PingController::replyLine(i, 20 + i % 7));
    QCoreApplication::processEvents();
  }
  return kLines / (static_cast<double>(t.nsecsElapsed()) / 1e9);
}

struct WindowRun {
  double first = 0, last = 0, linesPerSecond = 0;
  qint64 paneChars = 0;
};

// shown: the window is on screen and every line is painted when the
// handler lets pending events run; hidden: the handlers and the pane's
// text alone.
WindowRun runWindow(bool shown) {
  PingFormHarness h([](ScriptedEchoEngine& e) { e.setResolveUnknownToSelf(true); });
  h.form->settings().PingCount = kLines + 1;  // counted, and never ends inside the run
  if (shown) h.form->show();
  h.setHost(QStringLiteral("192.0.2.1"));
  h.clickPing();

  std::vector<qint64> blockNs;
  QElapsedTimer whole;
  whole.start();
  QElapsedTimer block;
  block.start();
  for (int i = 1; i <= kLines; ++i) {
    h.ping1().emitSent();
    // Sub-millisecond replies, as on a LAN; the pane shows them rounded.
    const qint64 ns = 20'000'000 + (i % 7) * 1'000'000 + (i % 13) * 37'000;
    h.ping1().emitReply(static_cast<qint32>((ns + 500'000) / 1'000'000), 0, ns);
    if (i % kBlock == 0) {
      blockNs.push_back(block.nsecsElapsed());
      block.restart();
    }
  }
  WindowRun run;
  run.linesPerSecond = kLines / (static_cast<double>(whole.nsecsElapsed()) / 1e9);
  run.paneChars = h.form->PingOutput()->textLength();
  run.first = perLineUs(blockNs.front(), kBlock);
  run.last = perLineUs(blockNs.back(), kBlock);
  h.clickPing();
  return run;
}

// A shown window against a bare QPlainTextEdit with the same per-line
// event processing, both on screen side by side, in blocks of `blockLines`
// taken in turns (window, editor, editor, window, ...), so that the
// machine's other work falls on both alike. Each block ends by letting
// pending events run, so a gathered repaint lands in its own block.
struct BesideBare {
  double windowWall = 0, windowCpu = 0, bareWall = 0, bareCpu = 0;  // us per line
};

BesideBare shownBesideBare(int lines, int blockLines) {
  PingFormHarness h([](ScriptedEchoEngine& e) { e.setResolveUnknownToSelf(true); });
  h.form->settings().PingCount = lines + 1;
  h.form->move(0, 0);
  h.form->show();
  h.setHost(QStringLiteral("192.0.2.1"));
  h.clickPing();
  QPlainTextEdit edit;
  edit.resize(472, 206);
  edit.move(h.form->frameGeometry().right() + 10, 0);
  edit.show();
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();

  BesideBare sum;
  int windowLine = 0, bareLine = 0;
  for (int block = 0; (block + 1) * blockLines <= 2 * lines; ++block) {
    const bool window = (block % 2 == 0) == (block / 2 % 2 == 0);
    QElapsedTimer wall;
    wall.start();
    const qint64 cpu = cpuNs();
    for (int i = 0; i < blockLines; ++i) {
      if (window) {
        ++windowLine;
        h.ping1().emitSent();
        const qint64 ns = 20'000'000 + (windowLine % 7) * 1'000'000 + (windowLine % 13) * 37'000;
        h.ping1().emitReply(static_cast<qint32>((ns + 500'000) / 1'000'000), 0, ns);
      } else {
        ++bareLine;
        QString line = sonarello::PingController::replyLine(bareLine, 20 + bareLine % 7);
        line.chop(2);
        edit.appendPlainText(line);
        QCoreApplication::processEvents();
      }
    }
    QCoreApplication::processEvents();
    (window ? sum.windowWall : sum.bareWall) += static_cast<double>(wall.nsecsElapsed()) / 1000.0;
    (window ? sum.windowCpu : sum.bareCpu) += static_cast<double>(cpuNs() - cpu) / 1000.0;
  }
  h.clickPing();
  return {sum.windowWall / windowLine, sum.windowCpu / windowLine, sum.bareWall / bareLine,
          sum.bareCpu / bareLine};
}

// Prints the figures; returns whether the goal is met.
bool printBesideBare(const BesideBare& b, int lines) {
  std::printf("shown window beside a shown bare QPlainTextEdit, %d lines each, blocks in turns:\n",
              lines);
  std::printf("  cost per line           wall time    processor time\n");
  std::printf("  window reply handler: %9.2f us    %9.2f us\n", b.windowWall, b.windowCpu);
  std::printf("  bare appendPlainText: %9.2f us    %9.2f us\n", b.bareWall, b.bareCpu);
  // Before the line store and the window's paced drawing the window's
  // line cost 0.84 to 1.44 times the bare editor's in this machine's runs:
  // the goal, half of that, is at most 0.42.
  const double ratio = b.windowWall / b.bareWall;
  std::printf("  window / bare:        %9.2f       %9.2f      (goal at most 0.42: %s)\n", ratio,
              b.windowCpu / b.bareCpu, ratio <= 0.42 ? "met" : "NOT met");
  return ratio <= 0.42;
}

struct ViewCost {
  double on = 0, off = 0;  // processor time per line, us
  double added() const { return (on / off - 1.0) * 100.0; }
};

// The live view's cost, measured in turns inside one run: groups of four
// blocks (on, off, off, on) with the banner listening to the engines' feed
// or not, so that both sides see the same pane and the same heap. The
// figures are sums over the middle half of the groups (ranked by how much
// the view added in each), so that a burst of the machine's other work in
// a few blocks does not decide them.
ViewCost viewCost(bool shown, int lines, int blockLines) {
  PingFormHarness h([](ScriptedEchoEngine& e) { e.setResolveUnknownToSelf(true); });
  auto* feed = h.form->findChild<sonarello::LiveFeed*>();
  h.form->settings().PingCount = lines + 1;
  if (shown) h.form->show();
  h.setHost(QStringLiteral("192.0.2.1"));
  h.clickPing();
  std::vector<ViewCost> groups;
  ViewCost group;
  for (int block = 0; (block + 1) * blockLines <= lines; ++block) {
    const bool view = (block % 2 == 0) == (block / 2 % 2 == 0);
    h.form->AdControl1()->setFeed(view ? feed : nullptr);
    const qint64 start = cpuNs();
    for (int i = 0; i < blockLines; ++i) {
      h.ping1().emitSent();
      const qint64 rtt = 20'000'000 + (i % 7) * 1'000'000 + (i % 13) * 37'000;
      h.ping1().emitReply(static_cast<qint32>((rtt + 500'000) / 1'000'000), 0, rtt);
    }
    // Let a pending repaint of this block land inside it.
    QCoreApplication::processEvents();
    (view ? group.on : group.off) += perLineUs(cpuNs() - start, 2 * blockLines);
    if (block % 4 == 3) {
      groups.push_back(group);
      group = {};
    }
  }
  h.clickPing();
  std::sort(groups.begin(), groups.end(),
            [](const ViewCost& a, const ViewCost& b) { return a.added() < b.added(); });
  const size_t quarter = groups.size() / 4;
  ViewCost middle;
  for (size_t i = quarter; i < groups.size() - quarter; ++i) {
    middle.on += groups[i].on;
    middle.off += groups[i].off;
  }
  const double n = static_cast<double>(groups.size() - 2 * quarter);
  return {middle.on / n, middle.off / n};
}

// One repaint of a strip whose graph is full: best of 200, in us.
double stripRepaintUs() {
  ScriptedEchoEngine ping1, ping2, ping3;
  sonarello::LiveFeed feed(ping1, ping2, ping3);
  sonarello::LiveModel model;
  model.setFeed(&feed);
  sonarello::LiveStrip strip(model);
  strip.resize(468, 60);  // the banner at 96 dpi
  ping1.setStartRun(true);
  for (int i = 1; i <= 1000; ++i) {
    ping1.emitSent();
    if (i % 17 == 0) {
      ping1.emitTimeout(QStringLiteral("Destination host unreachable"));
    } else {
      ping1.emitReply(20, 0, 20'000'000 + (i % 13) * 370'000);
    }
  }
  QImage image(strip.size(), QImage::Format_ARGB32_Premultiplied);
  double best = 1e30;
  for (int i = 0; i < 200; ++i) {
    QElapsedTimer t;
    t.start();
    strip.render(&image);
    best = std::min(best, static_cast<double>(t.nsecsElapsed()) / 1000.0);
  }
  return best;
}

// A run's events on a bare scripted engine, with the live view listening
// (feed, model and a hidden strip) or without it; window events run every
// 50 lines in both. Wall time of 1,000,000 lines, best of three.
double engineAlone(bool view) {
  double best = 1e30;
  for (int round = 0; round < 3; ++round) {
    ScriptedEchoEngine ping1, ping2, ping3;
    sonarello::LiveFeed feed(ping1, ping2, ping3);
    sonarello::LiveModel model;
    sonarello::LiveStrip strip(model);
    if (view) model.setFeed(&feed);
    ping1.setStartRun(true);
    constexpr int kEvents = 1'000'000;
    QElapsedTimer t;
    t.start();
    for (int i = 1; i <= kEvents; ++i) {
      ping1.emitSent();
      ping1.emitReply(20, 0, 20'000'000 + (i % 13) * 37'000);
      if (i % 50 == 0) QCoreApplication::processEvents();
    }
    best = std::min(best, perLineUs(t.nsecsElapsed(), kEvents));
  }
  return best;
}

// Resident memory of this process, bytes.
qint64 residentBytes() {
  QFile statm(QStringLiteral("/proc/self/statm"));
  if (!statm.open(QIODevice::ReadOnly)) return 0;
  const QList<QByteArray> fields = statm.readAll().split(' ');
  return fields.size() > 1 ? fields.at(1).toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}

QString replyText(int i) { return sonarello::PingController::replyLine(i, 20 + i % 7); }

// In a fresh process: what `lines` more lines add to the resident memory,
// per line, once the pane holds 1,000 lines already. kind: "shown" or
// "hidden" (the window's reply handler), "bare shown" or "bare hidden" (a
// QPlainTextEdit fed the same lines with appendPlainText).
double residentPerLineChild(const QString& kind, int lines) {
  const bool shown = kind.endsWith(QLatin1String("shown"));
  const auto settle = [] {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  };
  if (kind.startsWith(QLatin1String("bare"))) {
    QPlainTextEdit edit;
    edit.resize(472, 206);
    if (shown) edit.show();
    const auto feed = [&](int from, int to) {
      for (int i = from; i <= to; ++i) {
        QString line = replyText(i);
        line.chop(2);
        edit.appendPlainText(line);
        if (shown) QCoreApplication::processEvents();
      }
    };
    feed(1, 1000);
    settle();
    const qint64 before = residentBytes();
    feed(1001, 1000 + lines);
    settle();
    return static_cast<double>(residentBytes() - before) / lines;
  }
  PingFormHarness h([](ScriptedEchoEngine& e) { e.setResolveUnknownToSelf(true); });
  h.form->settings().PingCount = lines + 2000;
  if (shown) h.form->show();
  h.setHost(QStringLiteral("192.0.2.1"));
  h.clickPing();
  const auto feed = [&](int count) {
    for (int i = 1; i <= count; ++i) {
      h.ping1().emitSent();
      const qint64 ns = 20'000'000 + (i % 7) * 1'000'000 + (i % 13) * 37'000;
      h.ping1().emitReply(static_cast<qint32>((ns + 500'000) / 1'000'000), 0, ns);
    }
  };
  feed(1000);
  settle();
  const qint64 before = residentBytes();
  feed(lines);
  settle();
  return static_cast<double>(residentBytes() - before) / lines;
}

// In a fresh process: seconds for Select All + Copy of a shown pane of
// `lines` reply lines, the way the Edit menu does them (the selection,
// then the selected text with CR LF breaks on the clipboard), including
// the repaint that shows the selection; "bare": QPlainTextEdit's own.
double selectAllCopyChild(const QString& kind, int lines) {
  QString text;
  text.reserve(lines * 48);
  for (int i = 1; i <= lines; ++i) text += replyText(i);
  const auto settle = [] {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  };
  QElapsedTimer t;
  qint64 copied = 0;
  if (kind == QLatin1String("bare")) {
    QPlainTextEdit edit;
    edit.resize(472, 206);
    edit.setPlainText(text);
    text.clear();
    edit.show();
    settle();
    t.start();
    edit.selectAll();
    edit.copy();
    settle();
    const double s = static_cast<double>(t.nsecsElapsed()) / 1e9;
    copied = QGuiApplication::clipboard()->text().size();
    std::fprintf(stderr, "bare: %lld characters copied\n", static_cast<long long>(copied));
    return s;
  }
  sonarello::OutputPane pane;
  pane.resize(472, 206);
  pane.setText(text);
  text.clear();
  pane.show();
  settle();
  t.start();
  pane.editor()->setFocus();
  pane.setSelStart(0);
  pane.setSelLength(pane.textLength());
  QGuiApplication::clipboard()->setText(pane.selText());
  settle();
  const double s = static_cast<double>(t.nsecsElapsed()) / 1e9;
  copied = QGuiApplication::clipboard()->text().size();
  std::fprintf(stderr, "pane: %lld characters copied of %lld\n", static_cast<long long>(copied),
               static_cast<long long>(pane.textLength()));
  return s;
}

// Runs this program again for one figure: "--child <what> <kind> <lines>".
double childFigure(const QString& what, const QString& kind, int lines) {
  QProcess child;
  child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  child.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--child"), what, kind, QString::number(lines)});
  if (!child.waitForFinished(-1) || child.exitCode() != 0) return -1;
  return child.readAllStandardOutput().trimmed().toDouble();
}

}  // namespace

int main(int argc, char* argv[]) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (argc == 5 && QByteArray(argv[1]) == "--child") {
    const QString what = QString::fromLocal8Bit(argv[2]);
    const QString kind = QString::fromLocal8Bit(argv[3]);
    const int lines = QByteArray(argv[4]).toInt();
    const double figure = what == QLatin1String("rss") ? residentPerLineChild(kind, lines)
                                                       : selectAllCopyChild(kind, lines);
    std::printf("%.6f\n", figure);
    return 0;
  }
  if (argc == 3 && QByteArray(argv[1]) == "--shown") {
    const int lines = qMax(100, QByteArray(argv[2]).toInt() / 100 * 100);
    return printBesideBare(shownBesideBare(lines, 100), lines) ? 0 : 1;
  }
  if (argc > 1) {
    kLines = qMax(10, QByteArray(argv[1]).toInt() / 10 * 10);
    kBlock = kLines / 10;
  }

  const WindowRun shown = runWindow(true);
  const WindowRun hidden = runWindow(false);
  const int shownLines = std::min(kLines, 40'000);
  const ViewCost shownCost = viewCost(true, shownLines, std::min(500, shownLines / 10));
  const ViewCost hiddenCost = viewCost(false, kLines, std::min(100, kLines / 10));
  const double aloneOff = engineAlone(false);
  const double aloneOn = engineAlone(true);
  const double repaintUs = stripRepaintUs();
  const double on[2] = {shownCost.on, hiddenCost.on};
  const double off[2] = {shownCost.off, hiddenCost.off};
  const double added[2] = {shownCost.added(), hiddenCost.added()};
  const double own = std::max(0.0, aloneOn - aloneOff);
  const double shownLinesPerSecond = 1e6 / off[0];
  const double repaintsPerSecond = 1000.0 / sonarello::LiveStrip::kRefreshMs;
  const double repaintPerLine = repaintsPerSecond * repaintUs / shownLinesPerSecond;
  const double estimate = (own + repaintPerLine) / off[0] * 100.0;
  const bool sideBySideGoal = added[0] < 5.0 && added[1] < 5.0;
  const bool viewGoal = estimate < 5.0 && sideBySideGoal;
  const double bareWithEvents = bareLoop(true);
  const double bare = bareLoop(false);
  const double paneAlone = paneLoop();
  const double ratio = shown.last / shown.first;
  const int besideLines = std::min(kLines, 20'000);
  const BesideBare beside = shownBesideBare(besideLines, std::min(100, besideLines / 10));

  std::printf("reply events through the window: %d lines, pane %lld characters\n", kLines,
              static_cast<long long>(shown.paneChars));
  std::printf("  cost per line           window shown   window hidden\n");
  std::printf("  first %6d lines: %10.2f us %12.2f us\n", kBlock, shown.first, hidden.first);
  std::printf("  last  %6d lines: %10.2f us %12.2f us\n", kBlock, shown.last, hidden.last);
  std::printf("  ratio last/first:   %10.2f %15.2f   (goal below 1.5: %s)\n", ratio,
              hidden.last / hidden.first, ratio < 1.5 ? "met" : "NOT met");
  std::printf("whole run, lines per second:\n");
  std::printf("  window reply handler, window shown:        %9.0f\n", shown.linesPerSecond);
  std::printf("  bare appendPlainText + processEvents:      %9.0f\n", bareWithEvents);
  std::printf("  the pane alone, appendAtEnd + processEvents: %7.0f\n", paneAlone);
  std::printf("  window reply handler, window hidden:       %9.0f\n", hidden.linesPerSecond);
  std::printf("  bare appendPlainText, no event processing: %9.0f\n", bare);
  const bool besideGoal = printBesideBare(beside, besideLines);
  std::printf(
      "processor time per line, live view on and off in blocks taken in turns (middle half):\n");
  std::printf("                        live view on   live view off   added\n");
  std::printf("  window shown  %6d: %9.2f us    %9.2f us   %+6.2f %%\n", shownLines, on[0], off[0],
              added[0]);
  std::printf("  window hidden %6d: %9.2f us    %9.2f us   %+6.2f %%\n", kLines, on[1], off[1],
              added[1]);
  std::printf("  (goal below 5 %%, side by side: %s)\n", sideBySideGoal ? "met" : "NOT met");
  std::printf("the live view's own cost, measured alone:\n");
  std::printf(
      "  events through feed and model: %.3f us per line (%.3f us with the view, %.3f "
      "without)\n",
      own, aloneOn, aloneOff);
  std::printf("  one repaint of a full strip:   %.1f us, at most %.0f a second\n", repaintUs,
              repaintsPerSecond);
  std::printf(
      "  added to a shown window's line at %.0f lines a second: %.2f us, %+.2f %% "
      "(goal below 5 %%: %s)\n",
      shownLinesPerSecond, own + repaintPerLine, estimate, viewGoal ? "met" : "NOT met");

  const double rss[4] = {childFigure(QStringLiteral("rss"), QStringLiteral("shown"), kLines),
                         childFigure(QStringLiteral("rss"), QStringLiteral("hidden"), kLines),
                         childFigure(QStringLiteral("rss"), QStringLiteral("bare shown"), kLines),
                         childFigure(QStringLiteral("rss"), QStringLiteral("bare hidden"), kLines)};
  const bool rssGoal = rss[0] >= 0 && rss[0] <= 200 && rss[1] >= 0 && rss[1] <= 200;
  std::printf("resident memory per line, %d lines, each in a fresh process:\n", kLines);
  std::printf("                          window shown   window hidden\n");
  std::printf("  the pane:                %9.0f B    %9.0f B   (goal at most 200: %s)\n", rss[0],
              rss[1], rssGoal ? "met" : "NOT met");
  std::printf("  bare QPlainTextEdit:     %9.0f B    %9.0f B\n", rss[2], rss[3]);

  const int copyLines = 1'000'000;
  const double copyPane = childFigure(QStringLiteral("copy"), QStringLiteral("pane"), copyLines);
  const double copyBare = childFigure(QStringLiteral("copy"), QStringLiteral("bare"), copyLines);
  const bool copyGoal = copyPane >= 0 && copyPane < 1.0;
  std::printf("Select All + Copy of %d lines, window shown:\n", copyLines);
  std::printf("  the pane (Edit menu's way, CR LF):          %6.3f s   (goal under 1 s: %s)\n",
              copyPane, copyGoal ? "met" : "NOT met");
  std::printf("  bare QPlainTextEdit selectAll() + copy():   %6.3f s\n", copyBare);
  return ratio < 1.5 && besideGoal && viewGoal && rssGoal && copyGoal ? 0 : 1;
}
