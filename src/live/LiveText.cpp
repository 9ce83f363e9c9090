/*
 * Formats the live model's state as text: round trips, loss percentages and causes, the ping and
 * trace figure lists, the line below the graph, tooltips, and a one-line description. Each Figure
 * carries a label, a full value and a list of shorter forms, longest first. Those shorter forms
 * come from shorterRoundTrips and from the loss and failure variants built here. belowGraphLine
 * and belowGraphForms pick the same line: a failure comes first, then the newer of the last loss
 * and the last reply from another address.
 */
#include "live/LiveText.h"

#include <QDateTime>
#include <QHash>
#include <cmath>

#include "live/LiveModel.h"

namespace sonarello::live {

namespace {

// This en dash stands in for any figure that has no value yet.
const QString kNone = QStringLiteral("\u2013");
const QString kMs = QStringLiteral(" ms");

// "Destination host unreachable" reads as part of a sentence; "TTL
// exceeded" keeps its capitals.
QString lowerFirst(const QString& text) {
  // Strings of fewer than two characters are returned unchanged.
  if (text.size() > 1 && text.at(0).isUpper() && text.at(1).isLower())
    return text.at(0).toLower() + text.mid(1);
  return text;
}

QString clock(qint64 utcMs) {
  // Only the local time of day is shown; the date is dropped.
  return QDateTime::fromMSecsSinceEpoch(utcMs).toLocalTime().toString(QStringLiteral("HH:mm:ss"));
}

QString probes(const LiveHop& hop) {
  QStringList times;
  for (const qint64 ns : hop.rttNs) times << (ns >= 0 ? roundTrip(ns) : QStringLiteral("lost"));
  // A hop with no probes back yet reads "measuring".
  return times.isEmpty() ? QStringLiteral("measuring") : times.join(QStringLiteral(", "));
}

QString node(const LiveHop& hop) {
  // The address is shown in brackets only when a reverse name differs from it.
  return hop.name == hop.address ? hop.address
                                 : hop.name + QStringLiteral(" [") + hop.address + u']';
}

}  // namespace

// For example, 1,234,567 ns gives 123 hundredths, shown as "1.23 ms". 12,345,678 ns gives 1235
// hundredths, which is too many, so it gives 123 tenths, shown as "12.3 ms". 123,456,789 ns gives
// "123 ms". 3,000 ns rounds to 0 hundredths but is above zero, so it shows as "<0.01 ms".
QString roundTrip(qint64 ns) {
  if (ns < 0) return kNone;
  // Round half up at the precision the value's size allows.
  const qint64 hundredths = (ns + 5'000) / 10'000;
  if (hundredths == 0 && ns > 0) return QStringLiteral("<0.01") + kMs;
  if (hundredths < 1000) {
    return QString::number(hundredths / 100) + u'.' +
           QString::number(hundredths % 100).rightJustified(2, u'0') + kMs;
  }
  const qint64 tenths = (ns + 50'000) / 100'000;
  if (tenths < 1000)
    return QString::number(tenths / 10) + u'.' + QString::number(tenths % 10) + kMs;
  return QString::number((ns + 500'000) / 1'000'000) + kMs;
}

// The double is rounded to the nearest whole nanosecond before formatting.
QString roundTrip(double ns) { return roundTrip(static_cast<qint64>(std::llround(ns))); }

// For example, 12,345,678 ns gives "12.3" and "12". 123,456,789 ns gives only "123", because it
// has no decimal point. A negative value gives an empty list.
QStringList shorterRoundTrips(qint64 ns) {
  if (ns < 0) return {};
  QString whole = roundTrip(ns);
  whole.chop(kMs.size());
  // Without the unit (the tooltip has it), then whole milliseconds.
  QStringList forms{whole};
  if (whole.contains(u'.')) forms << QString::number((ns + 500'000) / 1'000'000);
  return forms;
}

QString scale(qint64 ns) {
  // A whole number of milliseconds, including 0, prints with no decimals.
  if (ns % 1'000'000 == 0) return QString::number(ns / 1'000'000) + kMs;
  // Otherwise six decimals are printed and the trailing zeros are trimmed: 50,000 ns becomes
  // "0.050000", then "0.05 ms".
  QString text = QString::number(static_cast<double>(ns) / 1e6, 'f', 6);
  while (text.endsWith(u'0')) text.chop(1);
  return text + kMs;
}

QString lossPercent(double percent) {
  if (percent <= 0) return QStringLiteral("0 %");
  if (percent >= 100) return QStringLiteral("100 %");
  if (percent < 0.05) return QStringLiteral("<0.1 %");
  if (percent > 99.95) return QStringLiteral(">99.9 %");
  return QString::number(percent, 'f', 1) + QStringLiteral(" %");
}

QString lossCause(const EchoOutcome& loss) {
  // A reason and an address give "reason, reported by address". An address alone gives "reported
  // by address". Neither gives an empty string, which lossLine and the tips show as "timed out".
  const QString by =
      loss.address.isEmpty() ? QString() : QStringLiteral("reported by ") + loss.address;
  if (loss.reason.isEmpty()) return by;
  return by.isEmpty() ? lowerFirst(loss.reason)
                      : lowerFirst(loss.reason) + QStringLiteral(", ") + by;
}

QString lossLine(const LiveStats::Point& loss) {
  // For example, "lost: timed out (#17)".
  return QStringLiteral("lost: ") + (loss.why.isEmpty() ? QStringLiteral("timed out") : loss.why) +
         QStringLiteral(" (#") + QString::number(loss.sequence) + u')';
}

QString strangerLine(const LiveStats::Point& reply) {
  return QStringLiteral("reply from another address: ") + reply.from + QStringLiteral(" (#") +
         QString::number(reply.sequence) + u')';
}

QString belowGraphLine(const LiveModel& model) {
  if (!model.runFailure().isEmpty()) return QStringLiteral("failed: ") + model.runFailure();
  // The newer of the last loss and the last reply from another address.
  const auto& loss = model.lastLoss();
  const auto& stranger = model.lastStranger();
  // A stranger line wins only when its sequence is newer than the last loss, or when there has
  // been no loss.
  if (stranger && (!loss || stranger->sequence > loss->sequence)) return strangerLine(*stranger);
  return loss ? lossLine(*loss) : QString();
}

QStringList belowGraphForms(const LiveModel& model) {
  // The forms run from longest to shortest. The first is always the full line.
  const QString line = belowGraphLine(model);
  if (line.isEmpty()) return {};
  QStringList forms{line};
  if (!model.runFailure().isEmpty()) {
    // The message's first clause ("...; try again." goes), then without
    // the word "failed", which the red colour says too.
    QString message = model.runFailure();
    // A ';' at index 0 leaves the message whole, since clause must be above 0. For example,
    // "Unknown host; try again." yields "failed: Unknown host" and "Unknown host".
    const qsizetype clause = message.indexOf(QLatin1Char(';'));
    if (clause > 0) message.truncate(clause);
    while (message.endsWith(QLatin1Char('.'))) message.chop(1);
    forms << QStringLiteral("failed: ") + message << message;
  } else if (model.lastStranger() && line == strangerLine(*model.lastStranger())) {
    forms << QStringLiteral("other address: ") + model.lastStranger()->from
          << model.lastStranger()->from;
  } else if (model.lastLoss()) {
    // The request's number goes last: the cause is what the line is for.
    const LiveStats::Point& loss = *model.lastLoss();
    forms << QStringLiteral("lost: ") +
                 (loss.why.isEmpty() ? QStringLiteral("timed out") : loss.why);
  }
  // Drops a shorter form that came out equal to a longer one, for example when a failure has no
  // clause to cut.
  forms.removeDuplicates();
  return forms;
}

// The figures come in a fixed order: last, min, avg, max, jitter, stdev, loss, sent. Loss reads as
// a dash until some request's fate is known, or until the run has ended after sending.
QList<Figure> pingFigures(const LiveStats& stats) {
  QString last = kNone;
  if (stats.hasLast())
    last = stats.last().lost() ? QStringLiteral("lost") : roundTrip(stats.last().rttNs);
  const bool known = stats.replies() + stats.losses() > 0 || (stats.ended() && stats.sent() > 0);
  const QString percent = known ? lossPercent(stats.lossPercent()) : kNone;
  Figure loss{QStringLiteral("loss"), percent, {}};
  // Requests still out are not lost yet; the strip below counts them as
  // lost, so say how many there are rather than disagree silently.
  if (stats.waiting() > 0 && known) {
    const QString waiting = QString::number(stats.waiting());
    loss.value += QStringLiteral(" \u00b7 ") + waiting + QStringLiteral(" waiting");
    // For example, 12.5 with 3 waiting gives "12.5 % · 3 waiting", then "12.5 % · 3 out", "12.5 %
    // +3" and "12.5 %".
    loss.shorter = {percent + QStringLiteral(" \u00b7 ") + waiting + QStringLiteral(" out"),
                    percent + QStringLiteral(" +") + waiting, percent};
  }
  const auto time = [](const QString& label, qint64 ns) {
    return Figure{label, roundTrip(ns), shorterRoundTrips(ns)};
  };
  Figure lastFigure{QStringLiteral("last"), last, {}};
  // A lost last request has no shorter forms.
  if (stats.hasLast() && !stats.last().lost())
    lastFigure.shorter = shorterRoundTrips(stats.last().rttNs);
  return {
      lastFigure,
      time(QStringLiteral("min"), stats.minimumNs()),
      time(QStringLiteral("avg"), stats.averageNs()),
      time(QStringLiteral("max"), stats.maximumNs()),
      time(QStringLiteral("jitter"), stats.jitterNs()),
      time(QStringLiteral("stdev"), stats.stdDevNs()),
      loss,
      {QStringLiteral("sent"), QString::number(stats.sent()), {}},
  };
}

QList<Figure> traceFigures(const LiveModel& model) {
  const auto& hops = model.hops();
  const QString answered = QString::number(hops.size());
  const QString probed = QString::number(model.probedHops());
  // For example, 3 answering hops of 7 probed gives "3 of 7 answered", "3 of 7" and "3/7".
  QList<Figure> figures{{QStringLiteral("hops"),
                         QStringLiteral("%1 of %2 answered").arg(answered, probed),
                         {QStringLiteral("%1 of %2").arg(answered, probed),
                          QStringLiteral("%1/%2").arg(answered, probed)}}};
  if (const auto rise = model.largestRise()) {
    const LiveHop& to = hops[static_cast<size_t>(rise->to)];
    const QString by = roundTrip(rise->ns);
    // For example, a rise of 1,234,567 ns into hop 5 gives "+1.23 ms into hop 5", then "+1.23 ms
    // @5", then "+1 @5" from the last shorter form.
    figures.append(
        {QStringLiteral("rise"),
         QStringLiteral("+%1 into hop %2").arg(by).arg(to.hop),
         {QStringLiteral("+%1 @%2").arg(by).arg(to.hop),
          QStringLiteral("+%1 @%2").arg(shorterRoundTrips(rise->ns).constLast()).arg(to.hop)}});
    // The node figure appears only when there is a rise, and names the hop where the rise ends.
    figures.append({QStringLiteral("node"), to.name, {}});
  } else {
    figures.append({QStringLiteral("rise"), kNone, {}});
  }
  // Walks back from the last hop. The first hop with replies gives the closing figure, labelled
  // "target" or "last hop". With no replying hop, that figure is left out.
  for (auto h = hops.rbegin(); h != hops.rend(); ++h) {
    if (h->replies() == 0) continue;
    const qint64 average = h->averageNs();
    figures.append({h->target ? QStringLiteral("target") : QStringLiteral("last hop"),
                    roundTrip(average), shorterRoundTrips(average)});
    break;
  }
  return figures;
}

QString figureTip(const QString& label) {
  static const QHash<QString, QString> tips{
      {QStringLiteral("last"), QStringLiteral("The last request's round trip")},
      {QStringLiteral("min"), QStringLiteral("The fastest reply of the whole run")},
      {QStringLiteral("avg"), QStringLiteral("The average round trip of the whole run")},
      {QStringLiteral("max"), QStringLiteral("The slowest reply of the whole run")},
      {QStringLiteral("jitter"),
       QStringLiteral("How much a round trip differs from the one before it, on average over "
                      "the run (losses in between are skipped)")},
      {QStringLiteral("stdev"),
       QStringLiteral("The standard deviation of the round trips: how far they spread around "
                      "the average")},
      {QStringLiteral("loss"),
       QStringLiteral("Requests without an answer, of those whose fate is known; requests still "
                      "out are named beside it, and count as lost once the run ends, as in the "
                      "summary")},
      {QStringLiteral("sent"), QStringLiteral("Requests sent so far")},
      {QStringLiteral("hops"), QStringLiteral("Hops that answered, of the hop limits probed")},
      {QStringLiteral("rise"),
       QStringLiteral("The largest rise in average round trip from one answering hop to the "
                      "next, where it stands above the noise (0.1 ms and the hops' own jitter)")},
      {QStringLiteral("node"), QStringLiteral("The node at the end of that rise")},
      {QStringLiteral("target"), QStringLiteral("The target's average round trip")},
      {QStringLiteral("last hop"), QStringLiteral("The last answering hop's average round trip")},
  };
  // A label that is not in the table yields an empty string.
  return tips.value(label);
}

QString figureTip(const Figure& figure) {
  const QString what = figureTip(figure.label);
  const QString whole = figure.label + QStringLiteral(": ") + figure.value;
  // For example, "avg: 1.23 ms", then on a new line the description from the table.
  return what.isEmpty() ? whole : whole + u'\n' + what;
}

QString requestTip(const LiveStats::Point& point) {
  QString what;
  if (!point.lost()) {
    what = roundTrip(point.rttNs);
    if (!point.from.isEmpty()) what += QStringLiteral(", from another address: ") + point.from;
  } else {
    what = QStringLiteral("lost (") +
           (point.why.isEmpty() ? QStringLiteral("timed out") : point.why) + u')';
  }
  // For example, "Request 17, sent 12:00:01: 1.23 ms".
  return QStringLiteral("Request %1, sent %2: %3")
      .arg(point.sequence)
      .arg(clock(point.sentUtcMs), what);
}

QString hopTip(const LiveHop& hop) {
  QString tip = QStringLiteral("Hop %1: %2").arg(hop.hop).arg(node(hop));
  if (hop.target) tip += QStringLiteral(" (target)");
  // The probe list always goes on its own line; the reported error, if any, goes on a third.
  tip += u'\n' + probes(hop);
  if (!hop.reason.isEmpty()) tip += QStringLiteral("\nreported: ") + lowerFirst(hop.reason);
  return tip;
}

QString description(const LiveModel& model) {
  QStringList parts;
  switch (model.mode()) {
    // Idle gives an empty string, without the closing period.
    case LiveModel::Mode::Idle: return {};
    case LiveModel::Mode::Ping: {
      const LiveStats& s = model.stats();
      parts << QStringLiteral("Ping run: %1 sent, %2 replies, %3 lost")
                   .arg(s.sent())
                   .arg(s.replies())
                   .arg(s.losses());
      for (const Figure& f : pingFigures(s)) {
        // "sent" is left out because the opening sentence already gives that count.
        if (f.label != QLatin1String("sent")) parts << f.label + u' ' + f.value;
      }
      if (const QString below = belowGraphLine(model); !below.isEmpty()) parts << below;
      break;
    }
    case LiveModel::Mode::Trace: {
      parts << QStringLiteral("Trace");
      for (const Figure& f : traceFigures(model)) parts << f.label + u' ' + f.value;
      for (const LiveHop& hop : model.hops())
        parts << hopTip(hop).replace(u'\n', QStringLiteral(": "));
      break;
    }
  }
  return parts.join(QStringLiteral("; ")) + u'.';
}

}  // namespace sonarello::live
