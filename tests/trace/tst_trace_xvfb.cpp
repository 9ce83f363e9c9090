// The window's trace with the real echo engine under a real X server, with
// a user at the keyboard and the mouse: Ctrl+A and a click in the pane
// while a hop's latency probes wait. The pane must end with exactly the
// trace's output. The window runs in the client namespace of a chain the
// test builds (r2 answers the hop probe but ignores echo requests, so its
// three probes wait out their timeout), on an Xvfb of the test's own.
// Needs root, Xvfb and xdotool.

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>
#include <memory>

#include "NetnsFixture.h"
#include "XvfbServer.h"

namespace {

using Family = NetnsFixture::Family;

const QString kReplies = QStringLiteral("(?: {0,3}\\d{1,4}ms ){3}");

QString hopLine(int hop, const QString& node, const QString& fields = kReplies) {
  return QRegularExpression::escape(QString::number(hop).leftJustified(4)) + fields +
         QRegularExpression::escape(QStringLiteral("- ") + node + QStringLiteral("\r\n"));
}

QHash<QString, QString> fieldsOf(const QString& output) {
  QHash<QString, QString> f;
  for (const QString& line : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    const QStringList parts = line.split(QLatin1Char('\t'));
    if (parts.value(0) != QLatin1String("trace")) continue;
    for (const QString& p : parts.mid(1))
      f.insert(p.section(QLatin1Char('='), 0, 0), p.section(QLatin1Char('='), 1));
  }
  return f;
}

}  // namespace

class TestTraceXvfb : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<NetnsFixture> chain_;
  std::unique_ptr<XvfbServer> xvfb_;
  QByteArray savedPlatform_;

 private Q_SLOTS:
  void initTestCase() {
    QString why;
    if (!NetnsFixture::available(&why)) QSKIP(qPrintable(why));
    for (const char* tool : {"Xvfb", "xdotool"}) {
      if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
        QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QLatin1String(tool))));
    }
    savedPlatform_ = qgetenv("QT_QPA_PLATFORM");
    xvfb_ = std::make_unique<XvfbServer>(200, QSize(1024, 768));
    QVERIFY2(xvfb_->start(&why), qPrintable(why));
    // The probe started in the namespace inherits these.
    qputenv("QT_QPA_PLATFORM", "xcb");
    chain_ = std::make_unique<NetnsFixture>();
    QString error;
    QVERIFY2(chain_->build(3, &error), qPrintable(error));
    QVERIFY2(chain_->useLabSockets(&error), qPrintable(error));
    QVERIFY(chain_->sysctl(QStringLiteral("r2"), QStringLiteral("net.ipv4.icmp_echo_ignore_all"),
                           QStringLiteral("1")));
  }

  void cleanupTestCase() {
    chain_.reset();
    xvfb_.reset();
    qputenv("QT_QPA_PLATFORM", savedPlatform_);
  }

  void userInThePaneWhileProbesWait_data() {
    QTest::addColumn<QString>("action");
    // Hop 2's column is written: its first probe is about to wait.
    QTest::newRow("Ctrl+A") << "select-all-when=\\r\\n2   ";
    // Hop 2's first probe timed out: the click comes during the second.
    QTest::newRow("click") << "click-when=\\r\\n2   ****** ";
  }
  void userInThePaneWhileProbesWait() {
    QFETCH(QString, action);
    const QString target = chain_->address(QStringLiteral("target"), Family::V4);
    const QString r2 = chain_->address(QStringLiteral("r2"), Family::V4);
    const auto r = chain_->runProbing(
        QStringLiteral("client"), QStringLiteral(TRACE_WINDOW_PROBE_PATH),
        {QStringLiteral("host=") + target, QStringLiteral("timeout=700"), action}, 120000);
    QCOMPARE(r.exitCode, 0);
    const auto f = fieldsOf(r.out);
    QVERIFY2(!f.isEmpty(), qPrintable(r.out + r.err));
    const QString pane = QString::fromUtf8(
        QByteArray::fromPercentEncoding(f.value(QStringLiteral("pane")).toLatin1()));

    const QString head = QStringLiteral("Running Trace on ") + target +
                         QStringLiteral("\r\n\r\nHop        Latency       - Node\r\n");
    const QRegularExpression exact(
        QLatin1Char('^') + QRegularExpression::escape(head) +
        hopLine(1, chain_->address(QStringLiteral("r1"), Family::V4)) +
        hopLine(2, r2, QRegularExpression::escape(QStringLiteral("****** ****** ****** "))) +
        hopLine(3, chain_->address(QStringLiteral("r3"), Family::V4)) + hopLine(4, target) +
        QRegularExpression::escape(QStringLiteral("Trace complete.\r\n")) + QLatin1Char('$'));
    QVERIFY2(exact.match(pane).hasMatch(), qPrintable(pane));

    const qint64 selStart = f.value(QStringLiteral("selstart")).toLongLong();
    const qint64 selLength = f.value(QStringLiteral("sellen")).toLongLong();
    if (action.startsWith(QLatin1String("select-all"))) {
      // What Ctrl+A selected is still selected: everything up to hop 2's
      // column, written before the key came in.
      QCOMPARE(selStart, qint64(0));
      QCOMPARE(selLength, pane.indexOf(QStringLiteral("\r\n2   ")) + 6);
    } else {
      QCOMPARE(selLength, qint64(0));
      QCOMPARE(selStart, qint64(pane.size()));  // the caret followed the output
    }
    // The user worked in the pane: the keyboard stays there.
    QCOMPARE(f.value(QStringLiteral("focus")), QStringLiteral("PingOutput"));
  }
};

QTEST_GUILESS_MAIN(TestTraceXvfb)
#include "tst_trace_xvfb.moc"
