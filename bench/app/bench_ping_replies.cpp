// Pushes 100,000 reply events through the window's real reply handler
// (scripted engine, counted run, so the handler also lets pending window
// events run after each line, as it does for a user) and prints:
//  - the cost per line of the first and of the last 10,000 lines, and
//    their ratio (the pane's append must not slow down as it grows: goal
//    below 1.5);
//  - lines per second of the whole run beside a bare
//    QPlainTextEdit::appendPlainText loop of the same lines, with and
//    without the same per-line event processing.
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.
#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <cstdio>

#include "PingFormHarness.h"
#include "ping/PingController.h"

namespace {

int kLines = 100000;  // the first argument overrides it (a multiple of 10)
int kBlock = 10000;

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
    h.ping1().emitReply(20 + i % 7);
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

}  // namespace

int main(int argc, char* argv[]) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (argc > 1) {
    kLines = qMax(10, QByteArray(argv[1]).toInt() / 10 * 10);
    kBlock = kLines / 10;
  }

  const WindowRun shown = runWindow(true);
  const WindowRun hidden = runWindow(false);
  const double bareWithEvents = bareLoop(true);
  const double bare = bareLoop(false);
  const double ratio = shown.last / shown.first;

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
  std::printf("  window reply handler, window hidden:       %9.0f\n", hidden.linesPerSecond);
  std::printf("  bare appendPlainText, no event processing: %9.0f\n", bare);
  return ratio < 1.5 ? 0 : 1;
}
