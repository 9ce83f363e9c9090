// The report path on its own: built from the libraries report mode uses
// and nothing of the window, it runs a real ping report and a real trace
// report on loopback, and the process never loads a widget library.

#include <QBuffer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>
#include <memory>

#include "echo/SystemEchoEngine.h"
#include "report/PingReport.h"
#include "report/ReportWriter.h"
#include "report/TraceReport.h"
#include "settings/PingSettings.h"

using namespace sonarello;

namespace {

// The shared libraries this process has mapped.
QStringList mappedQtLibraries() {
  QFile maps(QStringLiteral("/proc/self/maps"));
  if (!maps.open(QIODevice::ReadOnly)) return {};
  QStringList libraries;
  for (const QByteArray& line : maps.readAll().split('\n')) {
    const int at = line.indexOf("libQt6");
    if (at < 0) continue;
    const QString name = QString::fromLatin1(line.mid(at)).section(QLatin1Char('.'), 0, 0);
    if (!libraries.contains(name)) libraries << name;
  }
  return libraries;
}

bool cannotSendIcmp(const report::RunEnd& end) {
  return end.why == report::RunEnd::Why::Error &&
         end.error.contains(QStringLiteral("Cannot send ICMP"));
}

}  // namespace

class TestReportCore : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void noWidgetLibrary() {
    const QStringList libraries = mappedQtLibraries();
    QVERIFY2(libraries.contains(QStringLiteral("libQt6Core")), qPrintable(libraries.join(' ')));
    QVERIFY2(!libraries.contains(QStringLiteral("libQt6Widgets")), qPrintable(libraries.join(' ')));
    QVERIFY2(!libraries.contains(QStringLiteral("libQt6Gui")), qPrintable(libraries.join(' ')));
  }

  void pingReportOnLoopback() {
    PingSettings settings;
    settings.PingCount = 3;
    settings.PingInterval = 50;
    settings.PingTimeout = 2000;
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    const auto writer = report::makeReportWriter(report::ReportFormat::Json, out);
    std::unique_ptr<EchoEngine> engine(createSystemEchoEngine(nullptr));
    const report::RunEnd end =
        report::PingReport(*engine, settings, *writer).run(QStringLiteral("127.0.0.1"));
    if (cannotSendIcmp(end)) QSKIP("this user may not send ICMP echo requests");
    QCOMPARE(end.why, report::RunEnd::Why::Complete);
    QCOMPARE(end.received, 3);
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(out.data(), &error);
    QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
    QCOMPARE(doc[QStringLiteral("requests")].toArray().size(), 3);
    const QJsonObject summary = doc[QStringLiteral("summary")].toObject();
    QCOMPARE(summary[QStringLiteral("received")].toInt(), 3);
    QVERIFY(summary[QStringLiteral("stdev_us")].isDouble());
  }

  void traceReportOnLoopback() {
    PingSettings settings;
    settings.PingTimeout = 2000;
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    const auto writer = report::makeReportWriter(report::ReportFormat::Text, out);
    std::unique_ptr<EchoEngine> hops(createSystemEchoEngine(nullptr));
    std::unique_ptr<EchoEngine> latencies(createSystemEchoEngine(nullptr));
    const report::RunEnd end =
        report::TraceReport(*hops, *latencies, settings, *writer).run(QStringLiteral("127.0.0.1"));
    if (cannotSendIcmp(end)) QSKIP("this user may not send ICMP echo requests");
    QCOMPARE(end.why, report::RunEnd::Why::Complete);
    QVERIFY(end.reached);
    const QString text = QString::fromLocal8Bit(out.data());
    QVERIFY2(text.startsWith(QStringLiteral("Running Trace on 127.0.0.1\n")), qPrintable(text));
    QVERIFY2(text.endsWith(QStringLiteral("Trace complete.\n")), qPrintable(text));
  }
};

QTEST_GUILESS_MAIN(TestReportCore)
#include "tst_report_core.moc"
