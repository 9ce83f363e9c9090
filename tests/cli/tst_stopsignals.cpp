// SIGINT and SIGTERM reach the event loop as stopRequested(), and the
// handlers that were there before come back afterwards.

#include <signal.h>

#include <QSignalSpy>
#include <QtTest>

#include "cli/StopSignals.h"

using sonarello::cli::StopSignals;

namespace {
void previousHandler(int) {}

bool handlerIs(int signalNumber, void (*handler)(int)) {
  struct sigaction current {};
  sigaction(signalNumber, nullptr, &current);
  return current.sa_handler == handler;
}
}  // namespace

class TestStopSignals : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void signalsBecomeStopRequests_data() {
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGTERM") << SIGTERM;
  }
  void signalsBecomeStopRequests() {
    QFETCH(int, signalNumber);
    struct sigaction previous {};
    previous.sa_handler = previousHandler;
    sigemptyset(&previous.sa_mask);
    sigaction(SIGINT, &previous, nullptr);
    sigaction(SIGTERM, &previous, nullptr);
    {
      StopSignals stop;
      QVERIFY(stop.ok());
      QSignalSpy spy(&stop, &StopSignals::stopRequested);
      ::raise(signalNumber);
      QTRY_COMPARE(spy.count(), 1);
      QCOMPARE(spy.at(0).at(0).toInt(), signalNumber);
      // A second one would end the program: the handler is the default now.
      QVERIFY(handlerIs(signalNumber, SIG_DFL));
    }
    QVERIFY(handlerIs(SIGINT, previousHandler));
    QVERIFY(handlerIs(SIGTERM, previousHandler));
  }
};

QTEST_GUILESS_MAIN(TestStopSignals)
#include "tst_stopsignals.moc"
