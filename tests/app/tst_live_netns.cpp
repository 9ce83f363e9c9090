// The live view of a trace under a real X server, with the real engine,
// across routers in network namespaces that the test builds and removes:
// the window (in a probe started inside the client namespace) traces
// through a router that stays silent and one that ignores echo requests,
// the banner's pixels change, its hop columns are the answering hops, and
// pictures before, during and after the trace are kept as test artifacts.
// Needs root and Xvfb.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QtTest>

#include "NetnsFixture.h"

namespace {

// Routers drop the "time exceeded" they would send: their hop stays silent.
const char* const kSilentRouter =
    "table inet snr_live_silent {\n"
    "  chain out {\n"
    "    type filter hook output priority 0; policy accept;\n"
    "    icmp type time-exceeded drop\n"
    "  }\n"
    "}\n";

// An X server of the test's own on a free display.
class Xvfb {
 public:
  bool start(QString* why) {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) {
      *why = QStringLiteral("Xvfb is not installed");
      return false;
    }
    for (int n = 260; n < 300; ++n) {
      const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(n);
      if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)) || QFile::exists(socket)) continue;
      process_.start(
          xvfb, {QStringLiteral(":%1").arg(n), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                 QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1024x768x24")});
      for (int i = 0; i < 50 && process_.state() != QProcess::NotRunning; ++i) {
        if (QFile::exists(socket)) {
          display_ = QStringLiteral(":%1").arg(n);
          return true;
        }
        QTest::qWait(100);
      }
      stop();
    }
    *why = QStringLiteral("no free X display");
    return false;
  }
  void stop() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    if (!process_.waitForFinished(5000)) process_.kill();
    process_.waitForFinished(5000);
  }
  ~Xvfb() { stop(); }
  QString display() const { return display_; }

 private:
  QProcess process_;
  QString display_;
};

}  // namespace

class TestLiveNetns : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void traceUnderARealXServer() {
    QString why;
    if (!NetnsFixture::available(&why)) QSKIP(qPrintable(why));
    Xvfb x;
    if (!x.start(&why)) QSKIP(qPrintable(why));

    NetnsFixture chain;
    QString error;
    QVERIFY2(chain.build(3, &error), qPrintable(error));
    QVERIFY2(chain.useLabSockets(&error), qPrintable(error));
    const auto f = NetnsFixture::Family::V4;
    QVERIFY(chain.setClientHosts(
        {chain.address(QStringLiteral("r1"), f) + QStringLiteral(" r1.lab"),
         chain.address(QStringLiteral("r3"), f) + QStringLiteral(" r3.lab"),
         chain.address(QStringLiteral("target"), f) + QStringLiteral(" target.lab")}));
    // Hop 2 stays silent; hop 3 answers the hop probe but not the latency
    // probes, which are lost.
    QVERIFY(chain.nft(QStringLiteral("r2"), QString::fromLatin1(kSilentRouter)));
    QVERIFY(chain.sysctl(QStringLiteral("r3"), QStringLiteral("net.ipv4.icmp_echo_ignore_all"),
                         QStringLiteral("1")));

    const QString artifacts = QStringLiteral(SONARELLO_BINARY_DIR "/artifacts");
    QDir().mkpath(artifacts);
    QVERIFY(NetnsFixture::openToNobody(artifacts));
    qputenv("DISPLAY", x.display().toLatin1());
    qputenv("QT_QPA_PLATFORM", "xcb");
    auto restore = qScopeGuard([] { qputenv("QT_QPA_PLATFORM", "offscreen"); });
    const auto r =
        chain.runProbing(QStringLiteral("client"), QStringLiteral(LIVE_TRACE_PROBE_PATH),
                         {QStringLiteral("host=target.lab"), QStringLiteral("timeout=500"),
                          QStringLiteral("shots=") + artifacts + QStringLiteral("/live-trace")},
                         120000);
    QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
    QHash<QString, QString> fields;
    for (const QString& line : r.out.split(QLatin1Char('\n'))) {
      if (!line.startsWith(QLatin1String("trace\t"))) continue;
      for (const QString& p : line.split(QLatin1Char('\t')).mid(1))
        fields.insert(p.section(QLatin1Char('='), 0, 0), p.section(QLatin1Char('='), 1));
    }
    const QString pane = QString::fromUtf8(
        QByteArray::fromPercentEncoding(fields.value(QStringLiteral("pane")).toLatin1()));
    QVERIFY2(pane.endsWith(QStringLiteral("Trace complete.\r\n")), qPrintable(r.out + r.err));
    QVERIFY2(pane.contains(QStringLiteral("****** ****** ****** - r3.lab")), qPrintable(pane));
    QCOMPARE(fields.value(QStringLiteral("hops")), QStringLiteral("1,3,4"));
    // The lab's hops answer within microseconds of each other: no step
    // stands above the noise, so no rise is marked (0: none).
    QCOMPARE(fields.value(QStringLiteral("rise-to")), QStringLiteral("0"));
    QCOMPARE(fields.value(QStringLiteral("changed")), QStringLiteral("1"));
    for (const char* shot : {"before", "during", "after"}) {
      const QString path =
          artifacts + QStringLiteral("/live-trace-%1.png").arg(QLatin1String(shot));
      QVERIFY2(QImage(path).width() > 400, qPrintable(path));
    }
  }
};

QTEST_GUILESS_MAIN(TestLiveNetns)
#include "tst_live_netns.moc"
