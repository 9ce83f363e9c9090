/*
 * Runs the history mode over the history file, opened only to read. Without a recording ID, every
 * recording is paired with a summary of its whole span (period::summarize at nowMs) and printed as
 * an aligned text table, a JSON object or CSV, chosen by --format. With an ID, the recording is
 * looked up and its period is set, by default from its start to just past its end (or now). --from
 * and --to may move either end, an empty period is refused, and the period report goes through the
 * same report writers a watch's report uses.
 */
#include "cli/HistoryMode.h"

#include <QDateTime>
#include <QFileInfo>
#include <QIODevice>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <algorithm>
#include <memory>
#include <tuple>

#include "cli/TimeArgument.h"
#include "history/HistoryDatabase.h"
#include "history/HistoryReader.h"
#include "period/PeriodReport.h"
#include "period/RecordingSummary.h"
#include "report/CsvReportWriter.h"

namespace sonarello::cli {

namespace {

void writeError(QIODevice& err, const QString& message) {
  err.write((QStringLiteral("sonarello: ") + message + QLatin1Char('\n')).toLocal8Bit());
}

// Local time with its offset, which --from and --to take back.
QString localIso(qint64 utcMs) {
  // Re-expressing the local time at its own fixed offset makes the ISO text carry that offset, so
  // a printed time can be typed back to --from or --to.
  const QDateTime local = QDateTime::fromMSecsSinceEpoch(utcMs, Qt::LocalTime);
  return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODate);
}

// One line of the list: what the recording is of, and its whole span's
// loss to the target and verdict.
struct Listed {
  history::Recording recording;
  period::RecordingSummary summary;
};

Listed listed(const history::HistoryReader& reader, const history::Recording& r, qint64 nowMs) {
  return Listed{r, period::summarize(reader, r, nowMs)};
}

QString transportText(const history::RecordingStart& s) {
  // A TCP recording shows its port, so port 443 gives "tcp/443"; any other transport is shown as
  // stored.
  return s.transport == QLatin1String("tcp") ? QStringLiteral("tcp/%1").arg(s.port) : s.transport;
}

void writeTextList(const std::vector<Listed>& list, QIODevice& out) {
  if (list.empty()) {
    out.write("No recorded history yet.\n");
    return;
  }
  // The header is the first row, so the widths computed below also cover the column titles.
  std::vector<QStringList> rows{
      {QStringLiteral("ID"), QStringLiteral("Target"), QStringLiteral("Address"),
       QStringLiteral("Transport"), QStringLiteral("Start"), QStringLiteral("Duration"),
       QStringLiteral("Ended"), QStringLiteral("Loss"), QStringLiteral("Verdict")}};
  for (const Listed& l : list) {
    const history::Recording& r = l.recording;
    // A negative summary duration stands for none and leaves the cell empty; the loss goes to
    // lossText as it is.
    rows.push_back(
        {QString::number(r.id), r.start.target, r.start.address, transportText(r.start),
         localIso(r.start.startMs),
         l.summary.durationMs < 0 ? QString() : period::durationText(l.summary.durationMs),
         l.summary.ended, period::lossText(l.summary.lossPercent), l.summary.verdict});
  }
  // Every column as wide as its widest text; the verdict, last, runs on.
  std::vector<qsizetype> widths(rows.front().size(), 0);
  // Each column's width is the longest cell in it, header included: with IDs 7 and 12 the ID
  // column is 2 wide and "7" prints as " 7".
  for (const QStringList& row : rows)
    for (qsizetype i = 0; i < row.size(); ++i)
      widths[size_t(i)] = std::max(widths[size_t(i)], row.at(i).size());
  QString text;
  for (const QStringList& row : rows) {
    QString line;
    for (qsizetype i = 0; i < row.size(); ++i) {
      // Every cell but the last is padded to its column's width and followed by two spaces; the
      // last is appended bare.
      const bool last = i + 1 == row.size();
      const bool number = i == 0;  // the ID, to the right
      line += last ? row.at(i)
                   : (number ? row.at(i).rightJustified(widths[size_t(i)])
                             : row.at(i).leftJustified(widths[size_t(i)])) +
                         QStringLiteral("  ");
    }
    while (line.endsWith(QLatin1Char(' '))) line.chop(1);
    // The trailing spaces were trimmed just above, so a row whose last cells are empty still ends
    // at its last text.
    text += line + QLatin1Char('\n');
  }
  out.write(text.toLocal8Bit());
}

void writeJsonList(const std::vector<Listed>& list, QIODevice& out) {
  QJsonArray array;
  for (const Listed& l : list) {
    const history::Recording& r = l.recording;
    QJsonObject o;
    o.insert(QStringLiteral("id"), r.id);
    o.insert(QStringLiteral("target"), r.start.target);
    o.insert(QStringLiteral("name"), r.start.name);
    o.insert(QStringLiteral("address"), r.start.address);
    o.insert(QStringLiteral("transport"), r.start.transport);
    // A zero port (not TCP) becomes JSON null rather than 0.
    o.insert(QStringLiteral("port"), r.start.port ? QJsonValue(r.start.port) : QJsonValue());
    o.insert(QStringLiteral("start"), report::isoUtc(r.start.startMs));
    // A recording with no end time gets a null end.
    o.insert(QStringLiteral("end"), r.endMs ? QJsonValue(report::isoUtc(*r.endMs)) : QJsonValue());
    o.insert(QStringLiteral("duration_ms"),
             l.summary.durationMs < 0 ? QJsonValue() : QJsonValue(l.summary.durationMs));
    o.insert(QStringLiteral("how_ended"), r.howEnded.isEmpty() ? QJsonValue() : r.howEnded);
    // A negative loss from the summary means none was measured and becomes null, as duration_ms
    // does above.
    o.insert(QStringLiteral("loss_percent"),
             l.summary.lossPercent < 0 ? QJsonValue() : QJsonValue(l.summary.lossPercent));
    o.insert(QStringLiteral("verdict"), l.summary.verdict);
    array.append(o);
  }
  out.write(QJsonDocument(QJsonObject{{QStringLiteral("recordings"), array}})
                .toJson(QJsonDocument::Indented));
}

// The header's column order must match the cell order built below.
void writeCsvList(const std::vector<Listed>& list, QIODevice& out) {
  QString text = QStringLiteral(
      "id,target,name,address,transport,port,start,end,duration_ms,how_ended,loss_percent,"
      "verdict\n");
  for (const Listed& l : list) {
    const history::Recording& r = l.recording;
    // Free-text fields go through csvOutsideText first, and every cell then goes through csvCell.
    // Loss keeps two decimals, so 12.5 prints as "12.50".
    const QStringList cells = {
        QString::number(r.id),
        report::csvOutsideText(r.start.target),
        report::csvOutsideText(r.start.name),
        r.start.address,
        r.start.transport,
        r.start.port ? QString::number(r.start.port) : QString(),
        report::isoUtc(r.start.startMs),
        r.endMs ? report::isoUtc(*r.endMs) : QString(),
        l.summary.durationMs < 0 ? QString() : QString::number(l.summary.durationMs),
        report::csvOutsideText(r.howEnded),
        l.summary.lossPercent < 0 ? QString() : QString::number(l.summary.lossPercent, 'f', 2),
        report::csvOutsideText(l.summary.verdict)};
    QStringList line;
    for (const QString& c : cells) line << report::csvCell(c);
    text += line.join(QLatin1Char(',')) + QLatin1Char('\n');
  }
  out.write(text.toUtf8());
}

}  // namespace

int runHistory(const CommandLine& cl, const QString& historyPath, qint64 nowMs, QIODevice& out,
               QIODevice& err) {
  // Checked before opening, so a missing file gets its own message and status 2.
  if (!QFileInfo(historyPath).isFile()) {
    writeError(err, QStringLiteral("No recorded history yet (there is no history file at %1).")
                        .arg(historyPath));
    return 2;
  }
  history::HistoryDatabase db;
  if (!db.openToRead(historyPath)) {
    writeError(err, db.message());
    return 2;
  }
  // The reader works on the database's handle, so db must stay alive as long as reader does; both
  // live in this scope.
  const history::HistoryReader reader(db.handle());

  // The list mode returns 0 even when the history holds no recording.
  if (!cl.recording) {
    std::vector<Listed> list;
    for (const history::Recording& r : reader.recordings())
      list.push_back(listed(reader, r, nowMs));
    switch (cl.format) {
      case report::ReportFormat::Text: writeTextList(list, out); break;
      case report::ReportFormat::Json: writeJsonList(list, out); break;
      case report::ReportFormat::Csv: writeCsvList(list, out); break;
    }
    return 0;
  }

  const auto recording = reader.recording(*cl.recording);
  if (!recording) {
    writeError(err, QStringLiteral("There is no recording %1 in the history ('sonarello --history' "
                                   "lists them).")
                        .arg(*cl.recording));
    return 2;
  }
  // The end is one past the recording's last millisecond (an end of 5000 gives 5001), or one past
  // now while the recording has no end, so a period of defaults is never empty.
  qint64 fromMs = recording->start.startMs;
  qint64 toMs = recording->endMs ? *recording->endMs + 1 : nowMs + 1;
  // --from is handled before --to. Each given text overwrites its default through the pointer, and
  // the first one that does not parse ends the run with 2.
  for (const auto& [given, option, value] :
       {std::tuple{cl.from, "--from", &fromMs}, std::tuple{cl.to, "--to", &toMs}}) {
    if (!given) continue;
    const auto ms = parseTimeArgument(*given, nowMs);
    if (!ms) {
      writeError(
          err,
          QStringLiteral("%1 takes %2, not '%3'.").arg(QLatin1String(option), timeForms(), *given));
      return 2;
    }
    *value = *ms;
  }
  // The wording depends on why the period is empty. Without --to on an ended recording, a --from
  // later than the end is the cause and both times are named. Otherwise the two ends are shown in
  // the wrong order.
  if (fromMs >= toMs) {
    writeError(err,
               !cl.to && recording->endMs
                   ? QStringLiteral("The period is empty: it starts (%1) after recording %2 ended "
                                    "(%3).")
                         .arg(localIso(fromMs))
                         .arg(recording->id)
                         .arg(localIso(*recording->endMs))
                   : QStringLiteral("The period is empty: it must start (%1) before it ends (%2).")
                         .arg(localIso(fromMs), localIso(toMs)));
    return 2;
  }
  const period::PeriodReport p = period::periodReport(reader, *cl.recording, fromMs, toMs);
  const std::unique_ptr<report::ReportWriter> writer = report::makeReportWriter(cl.format, out);
  period::writePeriod(p, *writer);
  // The status is 1 when the target did not answer within the period.
  return p.reached ? 0 : 1;
}

}  // namespace sonarello::cli
