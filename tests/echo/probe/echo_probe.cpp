// Drives the real echo engine from the command line for the namespace tests,
// which start it inside a test namespace, as root or as nobody.
//
//   sonarello_echo_probe [--netns NAME] COMMAND...
//
// Each COMMAND is "key=value" or a verb; results are printed one per line
// as tab-separated fields, events of the engine as "event\t..." lines.
// Without --netns only loopback literals may be named; with it, the program
// checks that it runs inside that namespace and that it has no default
// route, and refuses to send otherwise. Commands act on the current engine;
// "other" switches to a second one (as the window's hop and latency
// probers), "copyhost" writes the other engine's Host into the current
// one, "renew" replaces the current engine with a fresh one.

#include <sys/resource.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QTimer>
#include <cstdio>

#include "echo/CoreEchoEngine.h"
#include "names/NameLookup.h"

namespace {

// Each line is flushed at once, so whoever reads stdout sees a result as soon as it exists, even
// if the process then blocks inside Echo() or is killed.
void out(const QString& line) {
  std::fputs(line.toLocal8Bit().constData(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// Two paths name the same file only when both device and inode match. If either stat fails, the
// answer is false, so a missing /run/netns entry counts as not the same namespace.
bool sameInode(const char* a, const QByteArray& b) {
  struct stat sa {
  }, sb{};
  return stat(a, &sa) == 0 && stat(b.constData(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// First the thread's network namespace must be the one bound at /run/netns/NAME. Then both route
// tables are scanned for a default route. A table that cannot be opened is skipped rather than
// refused, and *why is written only when false is returned.
bool isolated(const QString& netns, QString* why) {
  if (!sameInode("/proc/thread-self/ns/net",
                 QFile::encodeName(QStringLiteral("/run/netns/") + netns))) {
    *why = QStringLiteral("not inside namespace %1").arg(netns);
    return false;
  }
  QFile v4(QStringLiteral("/proc/thread-self/net/route"));
  if (v4.open(QIODevice::ReadOnly)) {
    for (const QByteArray& line : v4.readAll().split('\n').mid(1)) {
      const QList<QByteArray> f = line.simplified().split(' ');
      if (f.size() >= 8 && f[1] == "00000000" && f[7] == "00000000") {
        *why = QStringLiteral("the namespace has an IPv4 default route");
        return false;
      }
    }
  }
  QFile v6(QStringLiteral("/proc/thread-self/net/ipv6_route"));
  if (v6.open(QIODevice::ReadOnly)) {
    for (const QByteArray& line : v6.readAll().split('\n')) {
      const QList<QByteArray> f = line.simplified().split(' ');
      // ipv6_route has no header. Field 0 is the destination as 32 hex digits, field 1 the prefix
      // length, and field 9 the device. A zero destination with prefix 00 is ::/0, but entries on
      // lo are not counted as a default route.
      if (f.size() >= 10 && f[0] == QByteArray(32, '0') && f[1] == "00" && f[9] != "lo") {
        *why = QStringLiteral("the namespace has an IPv6 default route");
        return false;
      }
    }
  }
  return true;
}

// Only numeric text passes, so names such as localhost are refused. Any IPv4 address whose first
// byte is 127 counts, while for IPv6 only an exact match with the address built below counts.
bool isLoopbackLiteral(const QString& text) {
  const auto a = names::NameLookup::parseNumeric(text);
  if (!a) return false;
  if (a->ip.family == net::Family::V4) return a->ip.bytes[0] == 127;
  net::IpAddress one;
  one.family = net::Family::V6;
  one.bytes[15] = 1;
  return a->ip == one;
}

// User and system CPU time of this process, in milliseconds.
qint64 cpuMs() {
  // The microsecond parts are summed before dividing, so 600 µs user plus 600 µs system gives 1 ms
  // rather than 0.
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return (qint64{u.ru_utime.tv_sec} + u.ru_stime.tv_sec) * 1000 +
         (qint64{u.ru_utime.tv_usec} + u.ru_stime.tv_usec) / 1000;
}

// A kind not listed falls through to an empty string.
QString outcomeKind(EchoOutcome::Kind k) {
  switch (k) {
    case EchoOutcome::Kind::Reply: return QStringLiteral("reply");
    case EchoOutcome::Kind::HopReply: return QStringLiteral("hop");
    case EchoOutcome::Kind::Lost: return QStringLiteral("lost");
  }
  return {};
}

// socketKind gives no value when the engine has no socket for that family, which prints as none.
QString kindText(const CoreEchoEngine& e, net::Family f) {
  const auto k = e.socketKind(f);
  if (!k) return QStringLiteral("none");
  return *k == icmp::SocketKind::Raw ? QStringLiteral("raw") : QStringLiteral("dgram");
}

// A single Recorder serves every engine, including the second one and each renewed one. Its counts
// are therefore shared, and commands read them as before/after differences.
struct Recorder {
  int events = 0;  // reply, timeout and error events
  int sent = 0;    // RequestSent
  QString last;    // the last reply/timeout/error, in short
  // The trace command turns this off so only its hop lines are printed. Counting goes on either
  // way.
  bool print = true;

  // Each engine is the connection's context, so its connections go away when it is deleted. The
  // lambdas capture this, so the Recorder must outlive every attached engine.
  void attach(CoreEchoEngine* e) {
    // Outcomes go on lines of their own, so "event" lines stay the
    // contract's events.
    QObject::connect(e, &EchoEngine::Outcome, e, [this](const EchoOutcome& o) {
      // Outcome lines are printed only; they change neither events nor last.
      if (print)
        out(QStringLiteral("outcome\tkind=%1\tseq=%2\thop=%3\taddress=%4\tname=%5\trtt-ns=%6\t"
                           "reason=%7\tstopped=%8")
                .arg(outcomeKind(o.kind))
                .arg(o.sequence)
                .arg(o.hopLimit)
                .arg(o.address, o.name)
                .arg(o.rttNs)
                .arg(o.reason)
                .arg(o.stopped ? 1 : 0));
    });
    QObject::connect(e, &EchoEngine::RequestSent, e, [this] {
      ++sent;
      if (print) out(QStringLiteral("event\tsent"));
    });
    QObject::connect(
        e, &EchoEngine::EchoReply, e, [this](qint64 seq, const QString& from, qint32 ms) {
          ++events;
          last = QStringLiteral("reply");
          if (print)
            out(QStringLiteral("event\treply\tseq=%1\tfrom=%2\tms=%3").arg(seq).arg(from).arg(ms));
        });
    QObject::connect(e, &EchoEngine::EchoTimeout, e, [this] {
      ++events;
      last = QStringLiteral("timeout");
      if (print) out(QStringLiteral("event\ttimeout"));
    });
    // flag arrives by reference but is only printed here, never changed.
    QObject::connect(e, &EchoEngine::EchoError, e,
                     [this](int code, const QString& msg, qint16& flag) {
                       ++events;
                       last = QStringLiteral("error");
                       if (print)
                         out(QStringLiteral("event\terror\tcode=%1\tflag=%2\tmessage=%3")
                                 .arg(code)
                                 .arg(flag)
                                 .arg(msg));
                     });
  }
};

}  // namespace

// --netns is recognised only as the first two arguments. Commands then run left to right. The exit
// code is 0 when all commands ran, 2 on an unknown command and 3 on a refusal.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QStringList args = app.arguments().mid(1);
  QString netns;
  if (args.value(0) == QLatin1String("--netns")) {
    netns = args.value(1);
    args = args.mid(2);
    QString why;
    // The check runs before any engine exists, so a refusal sends nothing.
    if (!isolated(netns, &why)) {
      out(QStringLiteral("refused\t%1").arg(why));
      return 3;
    }
  }

  // QPointer becomes null when the engine is deleted elsewhere, as destroy-during-echo does. Later
  // code can then see that the engine is gone.
  QPointer<CoreEchoEngine> engine = new CoreEchoEngine;
  QPointer<CoreEchoEngine> other;
  Recorder rec;
  rec.attach(engine);
  // Only the current engine is replaced; the second engine, if any, keeps its settings.
  const auto renew = [&] {
    delete engine;
    engine = new CoreEchoEngine;
    rec.attach(engine);
  };

  // Window events while the engine waits: a timer that keeps ticking.
  int ticks = 0;
  // The ticker stays idle until a tick command. Its count shows whether timer events are still
  // delivered while the engine waits.
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });

  for (const QString& command : args) {
    // Only the first '=' splits, so a value may itself contain '='. A bare verb gets an empty
    // value, and number is 0 for any value that is not an integer.
    const int eq = command.indexOf(QLatin1Char('='));
    const QString key = eq < 0 ? command : command.left(eq);
    const QString value = eq < 0 ? QString() : command.mid(eq + 1);
    const int number = value.toInt();

    if ((key == QLatin1String("host") || key == QLatin1String("address") ||
         key == QLatin1String("trace")) &&
        netns.isEmpty() &&
        !isLoopbackLiteral(key == QLatin1String("trace") ? value.section(QLatin1Char(','), 1)
                                                         : value)) {
      out(QStringLiteral("refused\tonly loopback literals outside a test namespace"));
      return 3;
    }

    if (key == QLatin1String("socket")) {
      // Any value other than raw or dgram, including none, selects Auto.
      engine->setSocketPreference(value == QLatin1String("raw") ? icmp::SocketPreference::RawOnly
                                  : value == QLatin1String("dgram")
                                      ? icmp::SocketPreference::DatagramOnly
                                      : icmp::SocketPreference::Auto);
    } else if (key == QLatin1String("host") || key == QLatin1String("address")) {
      // Events counted around the setter show whether choosing a host emits reply, timeout or
      // error events, and ms shows how long the setter blocked.
      const int before = rec.events;
      QElapsedTimer t;
      t.start();
      if (key == QLatin1String("host"))
        engine->setHost(value);
      else
        engine->setAddress(value);
      out(QStringLiteral("%1\thost=%2\taddress=%3\tevents=%4\tms=%5")
              .arg(key, engine->Host(), engine->Address())
              .arg(rec.events - before)
              .arg(t.elapsed()));
    } else if (key == QLatin1String("other")) {
      if (!other) {
        other = new CoreEchoEngine;
        rec.attach(other);
      }
      // Swapping makes the old current engine the other one, so a second "other" returns to it.
      // The second engine is created only once.
      std::swap(engine, other);
    } else if (key == QLatin1String("copyhost") || key == QLatin1String("renew")) {
      if (key == QLatin1String("renew")) renew();
      if (key == QLatin1String("copyhost")) {
        // Without a second engine, an empty host is copied in.
        const QString host = other ? other->Host() : QString();
        engine->setHost(host);
        out(QStringLiteral("copyhost\thost=%1\taddress=%2").arg(engine->Host(), engine->Address()));
      }
    } else if (key == QLatin1String("hop")) {
      engine->setHopLimit(static_cast<qint16>(number));
    } else if (key == QLatin1String("timeout")) {
      engine->setTimeout(number);
    } else if (key == QLatin1String("size")) {
      engine->setPacketSize(number);
    } else if (key == QLatin1String("interval")) {
      engine->setInterval(number);
    } else if (key == QLatin1String("limit")) {
      engine->setRequestLimit(number);
    } else if (key == QLatin1String("names")) {
      engine->setResolveNames(number != 0);
    } else if (key == QLatin1String("df")) {
      engine->setDontFragment(number != 0);
    } else if (key == QLatin1String("role")) {
      // Any value other than walk or node, including none, selects Single.
      engine->setEchoRole(value == QLatin1String("walk")   ? EchoEngine::EchoRole::HopWalk
                          : value == QLatin1String("node") ? EchoEngine::EchoRole::NodeProbes
                                                           : EchoEngine::EchoRole::Single);
    } else if (key == QLatin1String("readahead")) {
      engine->setReadAhead(number != 0);
    } else if (key == QLatin1String("stop-after")) {
      // The driver's stop, MS ms from now (from inside whatever waits then).
      QPointer<CoreEchoEngine> e = engine;
      QTimer::singleShot(number, [e] {
        if (e) e->setStopped(true);
      });
    } else if (key == QLatin1String("unstop")) {
      engine->setStopped(false);
    } else if (key == QLatin1String("startrun")) {
      engine->setStartRun(true);
    } else if (key == QLatin1String("echo")) {
      const int before = rec.events;
      QElapsedTimer t;
      t.start();
      // Echo() returns only when done. last is not cleared first, so with no new event it still
      // shows an earlier one.
      const qint16 status = engine->Echo();
      out(QStringLiteral("echo\tstatus=%1\thost=%2\taddress=%3\tevents=%4\tlast=%5\tms=%6")
              .arg(status)
              .arg(engine->Host(), engine->Address())
              .arg(rec.events - before)
              .arg(rec.last)
              .arg(t.elapsed()));
    } else if (key == QLatin1String("run") || key == QLatin1String("runfor")) {
      // run=N: a counted run, enabled until N answers or losses (or an
      // error), then disabled. runfor=MS: a continuous run for MS ms. Any
      // event after the stop is counted as a fault.
      const int before = rec.events, sentBefore = rec.sent;
      // Clearing last lets the loop's error test react only to an error from this run.
      rec.last.clear();
      engine->setStartRun(true);
      engine->setEnabled(true);
      QElapsedTimer t;
      t.start();
      if (key == QLatin1String("run")) {
        // A counted run ends at N events, an error, or a 60-second cap, whichever comes first.
        // Each processEvents call waits at most 50 ms for something to happen.
        while (rec.events - before < number && rec.last != QLatin1String("error") &&
               t.elapsed() < 60000)
          app.processEvents(QEventLoop::WaitForMoreEvents, 50);
      } else {
        while (t.elapsed() < number) app.processEvents(QEventLoop::WaitForMoreEvents, 20);
      }
      engine->setEnabled(false);
      // Counts are taken at disable. The settle wait lasts the larger of 300 ms and three
      // intervals, so an interval of 200 gives 600 ms. Events and sends seen in that window are
      // reported as after-disable.
      const int atStop = rec.events, sentAtStop = rec.sent;
      QElapsedTimer settle;
      settle.start();
      while (settle.elapsed() < std::max(300, 3 * engine->Interval()))
        app.processEvents(QEventLoop::WaitForMoreEvents, 20);
      // sent= and received= are the engine's own counters. requests-sent= counts RequestSent
      // signals from the start of the run up to the disable.
      out(QStringLiteral("run\tsent=%1\treceived=%2\tafter-disable=%3\tkind4=%4\tkind6=%5\t"
                         "requests-sent=%6\tlast-failure=%7\tlast-failure-from=%8")
              .arg(engine->Sent())
              .arg(engine->Received())
              .arg(rec.events - atStop + rec.sent - sentAtStop)
              .arg(kindText(*engine, net::Family::V4), kindText(*engine, net::Family::V6))
              .arg(sentAtStop - sentBefore)
              .arg(engine->lastFailure().reason, engine->lastFailure().address));
    } else if (key == QLatin1String("enable")) {
      engine->setEnabled(number != 0);
    } else if (key == QLatin1String("wait")) {
      // Waiting only pumps the event loop, so timers from stop-after, nested or tick can fire
      // here.
      QElapsedTimer t;
      t.start();
      while (t.elapsed() < number) app.processEvents(QEventLoop::WaitForMoreEvents, 20);
    } else if (key == QLatin1String("trace")) {
      // trace=MAXHOP,TARGET: what the window's trace loop does with the hop
      // prober, one Echo() per hop limit until the target answers.
      const int maxHop = value.section(QLatin1Char(','), 0, 0).toInt();
      const QString target = value.section(QLatin1Char(','), 1);
      rec.print = false;
      QElapsedTimer t;
      t.start();
      int hops = 0;
      // Hop limits run from 1 up to maxHop, and the loop stops at the first kStatusSuccess. hops
      // counts the Echo() calls made, and a maxHop of 0 or one that does not parse makes none.
      for (int h = 1; h <= maxHop; ++h) {
        engine->setHost(target);
        engine->setHopLimit(static_cast<qint16>(h));
        const int before = rec.events;
        QElapsedTimer one;
        one.start();
        const qint16 status = engine->Echo();
        ++hops;
        out(QStringLiteral("hop\th=%1\tstatus=%2\thost=%3\taddress=%4\tevents=%5\tlast=%6\tms=%7")
                .arg(h)
                .arg(status)
                .arg(engine->Host(), engine->Address())
                .arg(rec.events - before)
                .arg(rec.last)
                .arg(one.elapsed()));
        if (status == EchoEngine::kStatusSuccess) break;
      }
      rec.print = true;
      // onwire and tophop are read once, after the whole loop.
      out(QStringLiteral("trace\thops=%1\tms=%2\tonwire=%3\ttophop=%4")
              .arg(hops)
              .arg(t.elapsed())
              .arg(engine->packetsOnWire())
              .arg(engine->highestHopLimitOnWire()));
    } else if (key == QLatin1String("nested")) {
      // nested=DELAY,TIMEOUT,TARGET: DELAY ms into whatever waits next, a
      // second engine's Echo() (TIMEOUT ms, to TARGET) runs nested inside
      // that wait; prints how long it took and the CPU time it cost.
      const QStringList p = value.split(QLatin1Char(','));
      const QString target = p.value(2);
      // The general check above covers only host, address and trace, so the nested target is
      // checked here.
      if (netns.isEmpty() && !isLoopbackLiteral(target)) {
        out(QStringLiteral("refused\tonly loopback literals outside a test namespace"));
        return 3;
      }
      const int timeout = p.value(1).toInt();
      // target and timeout are copied into the lambda because this iteration's locals are gone
      // when it fires. It fires only while a later command pumps events, such as echo, run or
      // wait.
      QTimer::singleShot(p.value(0).toInt(), [target, timeout] {
        // The inner engine is never attached to the Recorder, so its events are neither counted
        // nor printed. cpu-ms close to ms would mean the nested wait kept the CPU busy.
        CoreEchoEngine inner;
        inner.setHost(target);
        inner.setTimeout(timeout);
        QElapsedTimer t;
        t.start();
        const qint64 cpuBefore = cpuMs();
        const qint16 status = inner.Echo();
        out(QStringLiteral("nested\tstatus=%1\tms=%2\tcpu-ms=%3")
                .arg(status)
                .arg(t.elapsed())
                .arg(cpuMs() - cpuBefore));
      });
    } else if (key == QLatin1String("tick")) {
      // Each tick command restarts the count and the ticker with a period of number ms.
      ticks = 0;
      ticker.start(number);
    } else if (key == QLatin1String("ticks")) {
      out(QStringLiteral("ticks\tcount=%1").arg(ticks));
    } else if (key == QLatin1String("kind")) {
      out(QStringLiteral("kind\tv4=%1\tv6=%2")
              .arg(kindText(*engine, net::Family::V4), kindText(*engine, net::Family::V6)));
    } else if (key == QLatin1String("abandon-during-echo") ||
               key == QLatin1String("destroy-during-echo") ||
               key == QLatin1String("quit-during-echo")) {
      // Echo() must come back promptly, with its one event, when the
      // engine is told to abandon, is destroyed, or the application quits.
      const int before = rec.events;
      const bool quit = key == QLatin1String("quit-during-echo");
      // e keeps the raw pointer because the destroy case deletes the engine, which leaves the
      // QPointer null.
      CoreEchoEngine* e = engine;
      // The timer fires number ms later, from inside the wait of the Echo() call below. key is
      // captured by reference, which is valid because Echo() returns within this iteration.
      QTimer::singleShot(number, [&, e] {
        if (key == QLatin1String("abandon-during-echo"))
          e->setAbandon(true);
        else if (key == QLatin1String("destroy-during-echo"))
          delete e;
        else
          QCoreApplication::exit(0);
      });
      qint16 status = -1;
      qint64 returnedAfter = -1;
      QElapsedTimer t;
      t.start();
      const auto call = [&] {
        status = e->Echo();
        returnedAfter = t.elapsed();
      };
      // In the quit case Echo() is started from inside app.exec(), so exit(0) has a running loop
      // to end. In the other cases it is called directly.
      if (quit) {
        QTimer::singleShot(0, call);
        app.exec();
      } else {
        call();
      }
      out(QStringLiteral(
              "interrupted\tstatus=%1\tevents=%2\tlast=%3\treturned-after-ms=%4\tdeleted=%5")
              .arg(status)
              .arg(rec.events - before)
              .arg(rec.last)
              .arg(returnedAfter)
              .arg(engine.isNull() ? 1 : 0));
      // After a destroy or a quit, a fresh engine takes over, so later commands have a usable
      // current engine.
      if (engine.isNull() || quit) renew();
    } else if (key == QLatin1String("echo-in-about-to-quit")) {
      // Shutdown code that still calls Echo() must not wait.
      const int before = rec.events;
      qint16 status = -1;
      qint64 took = -1;
      CoreEchoEngine* e = engine;
      // status and took are captured by reference. Because e is the connection's context, the
      // renew below deletes e and with it this connection, so a later exec cannot call the lambda
      // after these locals are gone.
      QObject::connect(&app, &QCoreApplication::aboutToQuit, e, [&, e] {
        QElapsedTimer t;
        t.start();
        status = e->Echo();
        took = t.elapsed();
      });
      // exit(0) after 50 ms ends exec, which emits aboutToQuit and runs Echo() inside shutdown.
      QTimer::singleShot(50, [] { QCoreApplication::exit(0); });
      app.exec();
      out(QStringLiteral("about-to-quit\tstatus=%1\tevents=%2\tms=%3")
              .arg(status)
              .arg(rec.events - before)
              .arg(took));
      renew();
    } else {
      // An unknown command stops the whole run with exit code 2, so later commands are not tried.
      out(QStringLiteral("unknown\t%1").arg(command));
      return 2;
    }
  }
  // Deleting a null pointer does nothing, so an absent second engine or an already deleted engine
  // is not a problem here.
  delete engine;
  delete other;
  return 0;
}
