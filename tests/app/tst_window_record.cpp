// What the main window does during ping runs and traces, recorded as the
// sequence of every observable change: the buttons' captions and enabled
// flags, the host box, the strip's labels and their visibility, the status
// text, the pointer, the message boxes, the pane's text and every engine
// member written, in the order they happen. Each case's record is compared
// with its file under golden/; set SONARELLO_WRITE_GOLDEN=1 to write them
// anew (and read the diff before committing it).
//
// The window's state is read at every engine member write, every change
// of the pane's text and every change of a control's enabled flag, so a
// change that moves past any of those shows in the record.

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QtTest>
#include <functional>
#include <optional>

#include "PingFormHarness.h"
#include "window/Pointer.h"
#include "window/StatisticsStrip.h"

using namespace sonarello;
using Answer = ScriptedEchoEngine::EchoAnswer;

namespace {

// Escapes CR and LF and adds quotes, so each value stays on one record line and trailing spaces
// can be seen. For example, a\r\n becomes "a\r\n".
QString visible(QString text) {
  text.replace(QLatin1String("\r"), QLatin1String("\\r"));
  text.replace(QLatin1String("\n"), QLatin1String("\\n"));
  return QLatin1Char('"') + text + QLatin1Char('"');
}

// The window's observable state as name/value pairs, in a fixed order.
QList<QPair<QString, QString>> snapshot(PingForm& f, const PingFormHarness& h) {
  // The pairs must keep this order, because diff() matches the two snapshots by index and the
  // golden files follow it.
  QList<QPair<QString, QString>> s;
  const auto flag = [](bool b) { return b ? QStringLiteral("1") : QStringLiteral("0"); };
  // A control is recorded as its caption plus its enabled flag, for example "Pin&g" enabled=1. The
  // host box uses its current text as the caption.
  const auto button = [&](const char* name, QWidget* w, const QString& caption) {
    s.append({QString::fromLatin1(name),
              visible(caption) + QStringLiteral(" enabled=") + flag(w->isEnabled())});
  };
  button("Command1", f.Command1(), f.Command1()->text());
  button("Command4", f.Command4(), f.Command4()->text());
  button("Command2", f.Command2(), f.Command2()->text());
  button("host box", f.PingHostname(), f.PingHostname()->currentText());
  StatisticsStrip* strip = f.strip();
  // A label's value gains " hidden" when it is hidden, so a change in visibility shows even when
  // the text does not change.
  const QList<QPair<const char*, QLabel*>> labels{
      {"Label2", strip->Label2}, {"SendLabel", strip->SendLabel},
      {"Label4", strip->Label4}, {"RecvLabel", strip->RecvLabel},
      {"Label5", strip->Label5}, {"LossLabel", strip->LossLabel},
      {"Label8", strip->Label8}, {"Label9", strip->Label9}};
  for (const auto& [name, label] : labels) {
    s.append(
        {QString::fromLatin1(name),
         visible(label->text()) + (label->isHidden() ? QStringLiteral(" hidden") : QString())});
  }
  s.append({QStringLiteral("status"), visible(f.statusText()->text())});
  // The pointer state comes from the pointer namespace, not from the form.
  s.append({QStringLiteral("pointer"),
            pointer::isBusy() ? QStringLiteral("busy") : QStringLiteral("default")});
  // All of the harness's message box calls, joined into one value, so a new box changes this line.
  QString boxes;
  for (const MessageBoxCall& b : h.boxes) boxes += visible(b.text) + QLatin1Char(' ');
  s.append({QStringLiteral("message boxes"), boxes.trimmed()});
  // The pane's raw text: diff() escapes it and may report only the part added at its end.
  s.append({QStringLiteral("pane"), f.PingOutput()->text()});
  return s;
}

// Writes the differences between two snapshots as record lines; the pane
// as what was added at its end, or its whole new text.
void diff(const QList<QPair<QString, QString>>& before, const QList<QPair<QString, QString>>& after,
          QStringList* out) {
  // Both lists come from snapshot(), so they hold the same names in the same order. Indexing
  // before by after's index relies on that.
  for (int i = 0; i < after.size(); ++i) {
    const QString& was = before.at(i).second;
    const QString& is = after.at(i).second;
    if (was == is) continue;
    const QString& name = after.at(i).first;
    if (name == QLatin1String("pane")) {
      // An append is recorded as pane += with only the new tail, so ab becoming abc gives pane +=
      // "c". Any other change, or a start from empty text, records the whole text, so a cleared
      // pane gives pane = "".
      if (is.startsWith(was) && !was.isEmpty())
        *out << QStringLiteral("pane += ") + visible(is.mid(was.size()));
      else
        *out << QStringLiteral("pane = ") + visible(is);
    } else {
      *out << name + QStringLiteral(": ") + is;
    }
  }
}

// Records a harness's window from construction on.
class Recorder final : public QObject {
 public:
  explicit Recorder(PingFormHarness& h) : h_(h), f_(*h.form) {
    // The baseline is taken before any hook is set, so later checkpoints record only what changes
    // after construction.
    last_ = snapshot(f_, h_);
    const QStringList names{QStringLiteral("Ping1"), QStringLiteral("Ping2"),
                            QStringLiteral("Ping3")};
    // The harness's first three engines are recorded as Ping1, Ping2 and Ping3. Their earlier
    // calls are dropped, so the record begins here.
    for (int i = 0; i < 3; ++i) {
      h_.engines.at(i)->calls.clear();
      // Each engine member write first records pending window changes, so they appear before the
      // call line that follows them.
      h_.engines.at(i)->onCall = [this, name = names.at(i)](const QString& c) {
        checkpoint();
        lines << name + QLatin1Char(' ') + c;
      };
    }
    // Each change to the pane's editor becomes its own checkpoint, so a sequence of writes is not
    // merged into one line.
    connect(f_.PingOutput()->editor(), &QPlainTextEdit::textChanged, this,
            [this] { checkpoint(); });
    for (QWidget* w :
         {static_cast<QWidget*>(f_.Command1()), static_cast<QWidget*>(f_.Command4()),
          static_cast<QWidget*>(f_.Command2()), static_cast<QWidget*>(f_.PingHostname())}) {
      // Enabling or disabling a widget sends it EnabledChange, which reaches this filter even
      // where no signal is emitted.
      w->installEventFilter(this);
    }
  }
  ~Recorder() override {
    // The hooks capture this, so they are cleared; otherwise an engine that outlived the recorder
    // would call into a destroyed object.
    for (ScriptedEchoEngine* e : h_.engines) e->onCall = nullptr;
  }

  // Records the changes since the last checkpoint, then keeps the new snapshot as the next
  // baseline.
  void checkpoint() {
    const auto now = snapshot(f_, h_);
    diff(last_, now, &lines);
    last_ = now;
  }
  // A step of the test's script, recorded where it happens.
  void note(const QString& text) {
    // Changes caused by the previous step are written before this step's marker line.
    checkpoint();
    lines << QStringLiteral("> ") + text;
  }

  // Public so tests can clear it once setup is done, and so they can append their own lines.
  QStringList lines;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The filter only observes: the event is still delivered as usual.
    if (event->type() == QEvent::EnabledChange) checkpoint();
    return QObject::eventFilter(watched, event);
  }

 private:
  PingFormHarness& h_;
  PingForm& f_;
  QList<QPair<QString, QString>> last_;
};

// A step of a ping run's script.
struct Step {
  // Sent, Reply, Timeout and Error are raised on the Ping1 engine; ClickPing and ClickTrace press
  // buttons.
  enum Kind { Sent, Reply, Timeout, Error, ClickPing, ClickTrace } kind = Sent;
  qint32 ms = 0;
  QString message;
  // Passed to emitError. The cases use 0 for an error about one request and -1 for one raised
  // outside any request.
  qint16 flag = 0;
};
Step sent() { return {Step::Sent, 0, {}, 0}; }
Step reply(qint32 ms) { return {Step::Reply, ms, {}, 0}; }
Step timeout(const QString& reason = {}) { return {Step::Timeout, 0, reason, 0}; }
Step error(const QString& message, qint16 flag) { return {Step::Error, 0, message, flag}; }
Step clickPing() { return {Step::ClickPing, 0, {}, 0}; }
Step clickTrace() { return {Step::ClickTrace, 0, {}, 0}; }

struct PingCase {
  QString hostText = {};
  qint32 count = 3;
  bool continuous = false;
  QList<Step> steps = {};
  // When set, each reply is delivered while the engine fails its count reads.
  bool failCountReads = false;
  // Non-empty also replaces Ping1's hook in ping(), so the error is raised from inside the Host=
  // write.
  QString errorAtHost = {};     // raised while the host is being set (flag -1)
  bool escapeInLookup = false;  // Escape while the host's name is looked up
};

struct TraceCase {
  QString hostText = {};
  QList<Answer> hops = {};    // the hop prober's; silent after them (or defaultHop)
  QList<Answer> probes = {};  // the latency prober's; 1 ms replies after them
  std::optional<Answer> defaultHop = {};
  std::optional<Answer> defaultProbe = {};
  // A click on Stop inside this hop prober answer (1-based), or inside
  // this latency probe (1-based), or queued from inside that probe.
  int stopInHop = 0;
  int stopInProbe = 0;
  // The click is queued on a zero-delay timer from inside that probe, so it runs only after the
  // probe's answer has returned.
  int stopAfterProbe = 0;
  bool escapeInLookup = false;  // Escape while the target's name is looked up
};

// A successful latency reply taking ms milliseconds.
Answer probeAnswer(qint32 ms) {
  Answer a;
  a.status = EchoEngine::kStatusSuccess;
  a.event = Answer::Reply;
  a.ms = ms;
  return a;
}
// A failed latency probe carrying the given message.
Answer probeError(const QString& message) {
  Answer a;
  a.status = EchoEngine::kStatusFailed;
  a.event = Answer::Error;
  a.message = message;
  return a;
}
// A fatal error carries an unknown-host message, like a lookup that fails outright. Otherwise the
// message reports an unreachable net and names the address.
Answer hopError(qint16 status, const QString& node, const QString& address, bool fatal = false) {
  Answer a;
  a.status = status;
  a.event = Answer::Error;
  a.message = fatal ? QStringLiteral("Unknown host nosuch.invalid.")
                    : QStringLiteral("Destination net unreachable, reported by ") + address +
                          QLatin1Char('.');
  a.host = node;
  a.address = address;
  a.fatal = fatal;
  return a;
}
// A hop whose name and address are the same string.
Answer hop(const char* address) {
  return ScriptedEchoEngine::hop(QString::fromLatin1(address), QString::fromLatin1(address));
}
Answer named(const char* name, const char* address) {
  return ScriptedEchoEngine::hop(QString::fromLatin1(name), QString::fromLatin1(address));
}
// The answer from the target itself, which ends the hop prober's walk.
Answer target(const char* address) {
  return ScriptedEchoEngine::target(QString::fromLatin1(address), QString::fromLatin1(address));
}

QString goldenPath(const QString& name) {
  QString file = name;
  // Each run of non-alphanumeric characters becomes one dash. "trace cannot probe, stop during the
  // failing hop" becomes trace-cannot-probe-stop-during-the-failing-hop.txt, so data tags must
  // stay distinct after this mapping.
  file.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("-"));
  return QStringLiteral(SONARELLO_SOURCE_DIR "/tests/app/golden/") + file + QStringLiteral(".txt");
}

void compareWithGolden(const QString& name, const QStringList& lines) {
  const QString path = goldenPath(name);
  // The record ends in a newline, so splitting gives a trailing empty element, just as the golden
  // file's own final newline does.
  const QByteArray record = (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
  // In write mode the function returns before any comparison, so the case passes with whatever it
  // recorded.
  if (qEnvironmentVariableIsSet("SONARELLO_WRITE_GOLDEN")) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(record);
    return;
  }
  QFile in(path);
  QVERIFY2(in.open(QIODevice::ReadOnly), qPrintable(QStringLiteral("no golden file ") + path));
  const QList<QByteArray> expected = in.readAll().split('\n');
  const QList<QByteArray> actual = record.split('\n');
  // Lines are compared one by one first, so the message names the first line that differs. The
  // size check after the loop catches lines missing or added at the end.
  for (int i = 0; i < qMin(expected.size(), actual.size()); ++i) {
    QVERIFY2(
        expected.at(i) == actual.at(i),
        qPrintable(QStringLiteral("%1, line %2:\n  expected %3\n  actual   %4")
                       .arg(path)
                       .arg(i + 1)
                       .arg(QString::fromUtf8(expected.at(i)), QString::fromUtf8(actual.at(i)))));
  }
  QCOMPARE(actual.size(), expected.size());
}

}  // namespace

// These declarations let QTest::addColumn and QFETCH carry the case structs.
Q_DECLARE_METATYPE(PingCase)
Q_DECLARE_METATYPE(TraceCase)

class TestWindowRecord : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // The pointer state is kept outside the form, so it is reset before each case. A busy pointer
  // left over from one case would otherwise show in the next case's first snapshot.
  void init() { pointer::setDefault(); }

  void ping_data() {
    QTest::addColumn<PingCase>("c");
    const QString host = QStringLiteral("www.example.com");
    QTest::newRow("ping counted all answered")
        << PingCase{host, 3, false, {sent(), reply(5), sent(), reply(7), sent(), reply(6)}};
    QTest::newRow("ping counted with losses")
        << PingCase{host,
                    3,
                    false,
                    {sent(), timeout(), sent(), reply(12), sent(),
                     timeout(QStringLiteral("Destination host unreachable"))}};
    QTest::newRow("ping continuous stopped")
        << PingCase{host, 3, true, {sent(), reply(3), sent(), reply(4), sent(), clickPing()}};
    // The run is stopped before any request is sent.
    QTest::newRow("ping stopped before any request") << PingCase{host, 3, true, {clickPing()}};
    // Five requests are asked for, and the stop comes while the second is still unanswered.
    QTest::newRow("ping stopped with an answer outstanding")
        << PingCase{host, 5, false, {sent(), reply(2), sent(), clickPing()}};
    QTest::newRow("ping error about one request ends the run") << PingCase{
        host,
        5,
        false,
        {sent(), reply(8), sent(), error(QStringLiteral("Destination host unreachable."), 0)}};
    // An error with flag -1 as the first event: the engine cannot send at all.
    QTest::newRow("ping engine cannot run") << PingCase{
        host, 4, false, {error(QStringLiteral("Cannot send ICMP echo requests: refused."), -1)}};
    // There are no steps: the error comes from the Host= hook that ping() installs for
    // errorAtHost.
    QTest::newRow("ping unknown host") << PingCase{QStringLiteral("nosuch.invalid"),
                                                   4,
                                                   false,
                                                   {},
                                                   false,
                                                   QStringLiteral("Unknown host nosuch.invalid.")};
    QTest::newRow("ping numeric host")
        << PingCase{QStringLiteral("192.0.2.7"), 2, false, {sent(), reply(1), sent(), reply(2)}};
    QTest::newRow("ping web address cleaned") << PingCase{
        QStringLiteral("https://www.example.com/index.html"), 1, false, {sent(), reply(4)}};
    // The trailing click stops the run after two of its three requests, because count reads fail
    // during the reply.
    QTest::newRow("ping figures cannot be read")
        << PingCase{host, 3, false, {sent(), reply(5), sent(), timeout(), clickPing()}, true};
    // Ping is clicked with an empty host box and nothing scripted.
    QTest::newRow("ping empty host") << PingCase{QString(), 3, false, {}};
    // Trace is pressed while a ping runs, and the run's reply and second request follow.
    QTest::newRow("ping click on Trace during a run")
        << PingCase{host, 2, false, {sent(), clickTrace(), reply(5), sent(), reply(6)}};
    // The fields are positional: no steps, count reads work, no host error, Escape during the
    // lookup.
    QTest::newRow("ping stopped during the lookup")
        << PingCase{QStringLiteral("slow.example"), 3, false, {}, false, {}, true};
  }

  void ping() {
    QFETCH(PingCase, c);
    PingFormHarness h([](ScriptedEchoEngine& e) {
      e.setResolution(QStringLiteral("www.example.com"), QStringLiteral("192.0.2.7"));
      e.setResolution(QStringLiteral("192.0.2.7"), QStringLiteral("192.0.2.7"));
      // A failed lookup's Address reads the name itself.
      e.setResolution(QStringLiteral("nosuch.invalid"), QStringLiteral("nosuch.invalid"));
    });
    PingForm& f = *h.form;
    f.settings().PingCount = c.count;
    f.settings().PingContinuous = c.continuous;
    Recorder r(h);
    // Replaces the Ping1 hook that Recorder set. The replacement keeps its checkpoint and line,
    // then raises the error once the host is written.
    if (!c.errorAtHost.isEmpty()) {
      r.lines.clear();
      h.ping1().onCall = [&r, &h, &c](const QString& call) {
        r.checkpoint();
        r.lines << QStringLiteral("Ping1 ") + call;
        if (call.startsWith(QLatin1String("Host="))) {
          r.note(QStringLiteral("Ping1 error (flag -1) while the host is set"));
          h.ping1().emitError(c.errorAtHost, 0, -1);
        }
      };
    }
    if (c.escapeInLookup) {
      // Escape is pressed from inside the slow lookup, while the form is still waiting for the
      // name.
      h.ping1().setSlowLookup(c.hostText, [&r, &f] {
        r.note(QStringLiteral("Escape"));
        QTest::keyClick(f.PingOutput()->editor(), Qt::Key_Escape);
      });
    }
    // The host edit goes into the baseline and is then discarded, so each record starts at the
    // first click.
    h.setHost(c.hostText);
    r.checkpoint();
    r.lines.clear();
    r.note(QStringLiteral("click Ping"));
    h.clickPing();
    for (const Step& s : c.steps) {
      switch (s.kind) {
        case Step::Sent:
          r.note(QStringLiteral("Ping1 request sent"));
          h.ping1().emitSent();
          break;
        case Step::Reply:
          r.note(QStringLiteral("Ping1 reply %1 ms").arg(s.ms));
          // An engine that cannot report its counts while a reply is handled.
          h.ping1().setFailCountReads(c.failCountReads);
          h.ping1().emitReply(s.ms);
          h.ping1().setFailCountReads(false);
          break;
        case Step::Timeout:
          r.note(QStringLiteral("Ping1 timeout ") + visible(s.message));
          h.ping1().emitTimeout(s.message);
          break;
        case Step::Error:
          r.note(QStringLiteral("Ping1 error (flag %1) ").arg(s.flag) + visible(s.message));
          h.ping1().emitError(s.message, 0, s.flag);
          break;
        case Step::ClickPing:
          r.note(QStringLiteral("click Ping"));
          h.clickPing();
          break;
        case Step::ClickTrace:
          r.note(QStringLiteral("click Trace"));
          f.Command4()->click();
          break;
      }
    }
    // Delivers events left queued by the last step, so their effects appear before the end marker.
    QCoreApplication::processEvents();
    r.note(QStringLiteral("end"));
    // The data tag names the golden file, through goldenPath().
    compareWithGolden(QString::fromLatin1(QTest::currentDataTag()), r.lines);
  }

  void trace_data() {
    QTest::addColumn<TraceCase>("c");
    const QString t4 = QStringLiteral("10.0.0.4");
    TraceCase base;
    base.hostText = t4;
    QTest::newRow("trace target at hop 1") << TraceCase{t4, {target("10.0.0.4")}, {}};
    // A default Answer{} stands for a hop or probe that gets no answer.
    QTest::newRow("trace hops, a silent one, named nodes") << TraceCase{
        t4,
        {hop("10.0.0.1"), Answer{}, named("r3.example", "10.0.0.3"), target("10.0.0.4")},
        {probeAnswer(1), probeAnswer(2), probeAnswer(3), Answer{},
         probeError(QStringLiteral("General failure.")), probeAnswer(9)}};
    QTest::newRow("trace hop prober error line") << TraceCase{
        QStringLiteral("192.0.2.4"),
        {hop("10.0.0.1"),
         hopError(EchoEngine::kStatusUnreachable, QStringLiteral("r2.example"),
                  QStringLiteral("10.0.0.2")),
         target("192.0.2.4")},
        {probeAnswer(1), probeAnswer(1), probeAnswer(1), probeAnswer(4), Answer{}, probeAnswer(6)}};
    QTest::newRow("trace hop prober error with a usable status")
        << TraceCase{QStringLiteral("192.0.2.4"),
                     {hop("10.0.0.1"),
                      hopError(EchoEngine::kStatusHopLimitExpired, QStringLiteral("10.0.0.2"),
                               QStringLiteral("10.0.0.2")),
                      target("192.0.2.4")},
                     {}};
    {
      TraceCase c;
      c.hostText = QStringLiteral("nosuch.invalid");
      // This answer serves every hop, since none is queued; the test relies on the fatal flag to
      // end the trace.
      c.defaultHop = hopError(EchoEngine::kStatusFailed, QString(), QString(), true);
      c.defaultProbe = probeError(QStringLiteral("General failure."));
      QTest::newRow("trace cannot probe") << c;
      // The same case is reused with only the stop added, under a second tag.
      c.stopInHop = 1;
      QTest::newRow("trace cannot probe, stop during the failing hop") << c;
    }
    // Two hops answer, the third is silent, and the target answers at hop 4.
    const QList<Answer> path{hop("10.0.0.1"), hop("10.0.0.2"), Answer{}, target("10.0.0.4")};
    {
      TraceCase c{t4, path, {}};
      c.stopInHop = 2;
      QTest::newRow("trace stopped inside the hop prober's wait") << c;
    }
    {
      TraceCase c{t4, path, {}};
      c.stopInHop = 3;
      QTest::newRow("trace stopped inside a silent hop") << c;
    }
    {
      TraceCase c{t4, path, {}};
      c.stopInProbe = 5;
      QTest::newRow("trace stopped inside a latency probe") << c;
    }
    {
      TraceCase c{t4, path, {}};
      c.stopAfterProbe = 4;
      QTest::newRow("trace stopped between probes") << c;
    }
    {
      TraceCase c{t4, {hop("10.0.0.1"), target("10.0.0.2")}, {}};
      c.stopInProbe = 5;
      QTest::newRow("trace stopped in the hop where the target answers") << c;
    }
    QTest::newRow("trace silent all the way") << TraceCase{t4, {}, {}};
    QTest::newRow("trace empty host") << TraceCase{QString(), {}, {}};
    QTest::newRow("trace host that cleans to nothing")
        << TraceCase{QStringLiteral("/index.html"), {target("10.0.0.4")}, {}};
    {
      TraceCase c{QStringLiteral("slow.example"), {target("10.0.0.4")}, {}};
      c.escapeInLookup = true;
      QTest::newRow("trace stopped during the lookup") << c;
    }
  }

  void trace() {
    QFETCH(TraceCase, c);
    PingFormHarness h([](ScriptedEchoEngine& e) {
      // Names that have no resolution set resolve to themselves, so numeric targets need no setup.
      e.setResolveUnknownToSelf(true);
      // A failed lookup's Address reads the name itself.
      e.setResolution(QStringLiteral("nosuch.invalid"), QStringLiteral("nosuch.invalid"));
    });
    PingForm& f = *h.form;
    Recorder r(h);
    // Clicking the trace button while a trace runs acts as Stop, and the recorder marks the click
    // first.
    const auto stop = [&r, &f] {
      r.note(QStringLiteral("click Stop"));
      f.Command4()->click();
    };
    for (int i = 0; i < c.hops.size(); ++i) {
      Answer a = c.hops.at(i);
      // stopInHop is 1-based, so the hop at index i carries the click when i + 1 matches.
      if (i + 1 == c.stopInHop) a.during = stop;
      h.ping2().queueEcho(a);
    }
    if (c.defaultHop) {
      Answer a = *c.defaultHop;
      if (c.stopInHop == 1) {
        bool once = false;
        // std::exchange sets once and returns its old value, so stop runs only on the first call
        // of this function object even though the default answer serves many hops.
        a.during = [stop, once]() mutable {
          if (!std::exchange(once, true)) stop();
        };
      }
      h.ping2().setDefaultEchoAnswer(a);
    }
    // Enough probes are queued to reach the stop trigger even when none are scripted. With
    // stopInProbe = 5 and no probes, five 1 ms replies are queued and the fifth carries the click.
    const int probes = std::max<int>({int(c.probes.size()), c.stopInProbe, c.stopAfterProbe});
    for (int i = 0; i < probes; ++i) {
      Answer a = i < c.probes.size() ? c.probes.at(i) : probeAnswer(1);
      if (i + 1 == c.stopInProbe) a.during = stop;
      if (i + 1 == c.stopAfterProbe) a.during = [&f, stop] { QTimer::singleShot(0, &f, stop); };
      h.ping3().queueEcho(a);
    }
    // Once the queue is used up, every probe gets this answer: the case's default, or a 1 ms
    // reply.
    h.ping3().setDefaultEchoAnswer(c.defaultProbe ? *c.defaultProbe : probeAnswer(1));
    if (c.escapeInLookup) {
      h.ping2().setSlowLookup(c.hostText, [&r, &f] {
        r.note(QStringLiteral("Escape"));
        QTest::keyClick(f.PingOutput()->editor(), Qt::Key_Escape);
      });
    }
    h.setHost(c.hostText);
    // The host edit becomes the baseline and is dropped; only the click and what follows it are
    // recorded.
    r.checkpoint();
    r.lines.clear();
    r.note(QStringLiteral("click Trace"));
    f.Command4()->click();
    // Runs events still queued, such as a deferred stop, before the end marker.
    QCoreApplication::processEvents();
    r.note(QStringLiteral("end"));
    compareWithGolden(QString::fromLatin1(QTest::currentDataTag()), r.lines);
  }
};

// QTEST_MAIN sets up the application object that the widgets need.
QTEST_MAIN(TestWindowRecord)
#include "tst_window_record.moc"
