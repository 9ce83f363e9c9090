#include <QComboBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include "../support/LoopbackPort.h"
#include "app/PingForm.h"
#include "echo/SystemEchoEngine.h"
#include "window/OutputPane.h"

using namespace sonarello;

// The product's engine through the window, on loopback only.
class TestRealEngine : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void pingLoopbackThreeTimes() {
    {
      // The probe sits in its own block, so it is destroyed before the form makes its own engine.
      // A null result means there is no engine to test.
      std::unique_ptr<EchoEngine> probe(createSystemEchoEngine(nullptr));
      if (!probe) QSKIP("this build has no system echo engine");
    }
    QTemporaryDir dir;
    PingForm form({createSystemEchoEngine, dir.filePath(QStringLiteral("Sonarello.ini"))});
    form.settings().PingCount = 3;
    form.settings().PingInterval = 200;
    form.settings().PingTimeout = 2000;
    form.PingHostname()->setEditText(QStringLiteral("127.0.0.1"));
    form.Command1()->click();
    // Right after click(), before any reply, the caption already reads "&Stop", which shows the
    // run has started.
    QCOMPARE(form.Command1()->text(), QStringLiteral("&Stop"));
    // Three echoes 200 ms apart take well under 20 s, so the timeout only catches a run that never
    // ends.
    QTRY_COMPARE_WITH_TIMEOUT(form.Command1()->text(), QStringLiteral("Pin&g"), 20000);

    const QString text = form.PingOutput()->text();
    // Reply times vary, so only their digits are matched. Three replies and 0.00% lost mean no
    // packet may be dropped.
    static const QRegularExpression expected(QStringLiteral(
        "^Pinging 127\\.0\\.0\\.1\\r\\n\\r\\n"
        "( Packet received, icmp_seq= \\d+, time= \\d+ ms\\r\\n){3}"
        "\\r\\n\\r\\nPing Results for 127\\.0\\.0\\.1\\r\\n"
        "Packets Sent    : 3\\r\\nPackets Received: 3\\r\\nPercentage Lost : 0\\.00%\\r\\n\\r\\n"
        "Trip Times\\r\\n  Minimum:\\d+ ms \\\\ Average:\\d+ ms \\\\ Maximum:\\d+ ms$"));
    // On a mismatch, the pane's actual text is printed.
    QVERIFY2(expected.match(text).hasMatch(), qPrintable(text));
  }

  // "host:port" in the host box pings the port with TCP, no privilege
  // needed; the pane says what the port said.
  void pingTcpPortOnLoopback() {
    const LoopbackPort listener;
    QVERIFY(listener.port());
    const int port = listener.port();

    QTemporaryDir dir;
    PingForm form({createSystemEchoEngine, dir.filePath(QStringLiteral("Sonarello.ini"))});
    form.settings().PingCount = 3;
    form.settings().PingInterval = 100;
    form.settings().PingTimeout = 2000;
    form.PingHostname()->setEditText(QStringLiteral("http://127.0.0.1:%1/").arg(port));
    form.Command1()->click();
    QTRY_COMPARE_WITH_TIMEOUT(form.Command1()->text(), QStringLiteral("Pin&g"), 20000);

    const QString text = form.PingOutput()->text();
    const QRegularExpression expected(
        QStringLiteral("^Pinging 127\\.0\\.0\\.1 on TCP port %1\\r\\n\\r\\n"
                       "( Port open, tcp_seq= \\d+, time= \\d+ ms\\r\\n){3}"
                       "\\r\\n\\r\\nPing Results for 127\\.0\\.0\\.1 on TCP port %1\\r\\n"
                       "Packets Sent    : 3\\r\\nPackets Received: 3\\r\\n")
            .arg(port));
    QVERIFY2(expected.match(text).hasMatch(), qPrintable(text));
  }
};

QTEST_MAIN(TestRealEngine)
#include "tst_realengine.moc"
