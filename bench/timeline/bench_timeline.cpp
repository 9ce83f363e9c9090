// The timeline's paint time beside the route watch window's one-hop graph,
// in the same run, offscreen:
//   1. a week of a 30-hop watch recorded through the real writer in
//      compressed time (one cycle every --interval-ms of recorded time,
//      10 s by default so that writing takes about a minute; --interval-ms
//      1000 writes the full week), into --store PATH when given and
//      missing; an existing file is read as it is (--recording ID);
//   2. a full paint of 30 lanes (the source re-read, every column read
//      from the store, then drawn) for each preset span, and a paint from
//      the columns already read; median of --runs;
//   3. a paint of the graph with its 128 slots, median of as many runs.
// Goal: a full paint of 30 lanes over 7 days in at most 50 ms.

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>

#include "BenchWatch.h"
#include "WatchGraph.h"
#include "history/HistoryDatabase.h"
#include "history/HistoryReader.h"
#include "history/HistoryWriter.h"
#include "timeline/StoreTimelineSource.h"
#include "timeline/TimelineView.h"
#include "watch/WatchTable.h"

using namespace sonarello;

namespace {

constexpr int kHops = 30;
constexpr qint64 kStartMs = 1796083200000;  // on the hour, UTC
constexpr qint64 kWeekMs = 7LL * 24 * 3600 * 1000;

double medianMs(int runs, const std::function<void()>& work) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    QElapsedTimer t;
    t.start();
    work();
    times.push_back(double(t.nsecsElapsed()) / 1e6);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  qint64 intervalMs = 10'000;
  int runs = 15;
  QString store;
  qint64 recording = 0;
  const QStringList args = app.arguments();
  for (int i = 1; i + 1 < args.size(); i += 2) {
    if (args[i] == QLatin1String("--interval-ms")) intervalMs = args[i + 1].toLongLong();
    if (args[i] == QLatin1String("--runs")) runs = std::max(1, args[i + 1].toInt());
    if (args[i] == QLatin1String("--store")) store = args[i + 1];
    if (args[i] == QLatin1String("--recording")) recording = args[i + 1].toLongLong();
  }

  QTemporaryDir temp;
  if (store.isEmpty()) store = temp.filePath(QStringLiteral("week.sqlite"));
  if (!QFileInfo::exists(store)) {
    QElapsedTimer wall;
    wall.start();
    history::HistoryWriter writer(store);
    history::bench::Watch watch(writer, kStartMs, kHops, intervalMs);
    recording = watch.id();
    const qint64 cycles = kWeekMs / intervalMs;
    const qint64 perMinute = std::max<qint64>(1, 60'000 / intervalMs);
    for (qint64 c = 0; c < cycles; ++c) {
      watch.cycle(c);
      if (c % perMinute == 0) writer.flush();
    }
    writer.end(recording, kStartMs + kWeekMs, QStringLiteral("stopped"));
    writer.flush();
    std::printf(
        "Timeline bench: %d hops, 7 days, a cycle every %lld ms of recorded time,\n"
        "  written through the history writer in %.1f s (%lld probes)\n\n",
        kHops, static_cast<long long>(intervalMs), double(wall.elapsed()) / 1000,
        static_cast<long long>(cycles * kHops));
  } else {
    std::printf("Timeline bench: recording %lld of %s\n\n", static_cast<long long>(recording),
                qPrintable(store));
  }

  history::HistoryDatabase db;
  db.open(store);
  history::HistoryReader reader(db.handle());
  timeline::StoreTimelineSource source(reader, recording);
  timeline::TimelineView view;
  view.resize(1400, 800);
  QMap<int, QString> labels;
  for (int hop = 0; hop < kHops; ++hop) labels[hop] = QStringLiteral("10.%1.0.1").arg(hop);
  view.setLaneLabels(labels);
  view.setSource(&source);
  const QSize size = view.size();

  std::printf("%-44s %10s %10s  %s\n", "30 lanes, 1400 x 800 px", "full", "drawing", "");
  const char* names[] = {"10 min (probes)", "1 h (probes)", "6 h (minute roll-ups)",
                         "24 h (minute roll-ups)", "7 d (hour roll-ups)"};
  for (int i = 0; i < timeline::TimelineView::kPresets; ++i) {
    view.setSpanMs(timeline::TimelineView::kPresetMs[i]);
    view.setFollowing(true);
    const double full = medianMs(runs, [&] {
      view.refresh();
      const QImage image = view.renderImage(size);
      Q_UNUSED(image);
    });
    const double drawing = medianMs(runs, [&] {
      const QImage image = view.renderImage(size);
      Q_UNUSED(image);
    });
    std::printf("  %-42s %7.2f ms %7.2f ms  %s\n", names[i], full, drawing,
                i == 4 ? "goal (full): <= 50 ms" : "");
  }

  watchwindow::WatchGraph graph;
  std::vector<qint64> slots;
  for (int i = 0; i < watch::WatchTable::kHistory; ++i)
    slots.push_back(i % 50 == 7 ? watch::WatchTable::kSlotLost : 1'000'000 + (i % 13) * 50'000);
  slots.back() = watch::WatchTable::kSlotPending;
  graph.setHistory(slots, QStringLiteral("Hop 30: 10.29.0.1"));
  graph.resize(graph.sizeHint());
  const double graphMs = medianMs(runs, [&] {
    QImage image(graph.size(), QImage::Format_RGB32);
    graph.render(&image);
  });
  std::printf("\n  %-42s %7.2f ms  (reference: the graph today, one hop, %d x %d px)\n",
              "the one-hop graph, 128 slots", graphMs, graph.width(), graph.height());
  return 0;
}
