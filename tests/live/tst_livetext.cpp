// The live strip's texts: round trips below a millisecond, the scale, the
// loss figure, why a request was lost, the figures and the tooltips.

#include <QDateTime>
#include <QtTest>

#include "live/LiveText.h"

using namespace sonarello;

// QTest runs each slot once for every row its _data slot adds, and each slot checks one function
// of live against fixed strings.
class TestLiveText : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Round trips take two decimals below 10 ms, one up to 100 ms and whole milliseconds above that,
  // rounding half up. A value that rounds into the next range takes that range's form, so 9.995 ms
  // becomes 10.00 and is written 10.0 ms.
  void roundTrip_data() {
    QTest::addColumn<qint64>("ns");
    QTest::addColumn<QString>("text");
    QTest::newRow("lost") << qint64{-1} << QStringLiteral("\u2013");
    QTest::newRow("zero") << qint64{0} << "0.00 ms";
    // 4,999 ns would round to 0.00 ms, but only an exact zero shows 0.00, so smaller nonzero trips
    // get the less-than form.
    QTest::newRow("below the last digit") << qint64{4'999} << "<0.01 ms";
    QTest::newRow("rounds half up to 0.01") << qint64{5'000} << "0.01 ms";
    QTest::newRow("LAN reply") << qint64{230'000} << "0.23 ms";
    QTest::newRow("trailing zero kept") << qint64{1'500'000} << "1.50 ms";
    QTest::newRow("just below 10 ms") << qint64{9'994'999} << "9.99 ms";
    QTest::newRow("rounds up into tenths") << qint64{9'995'000} << "10.0 ms";
    QTest::newRow("tenths") << qint64{23'449'999} << "23.4 ms";
    QTest::newRow("tenths, half up") << qint64{23'450'000} << "23.5 ms";
    QTest::newRow("rounds up into whole ms") << qint64{99'950'000} << "100 ms";
    QTest::newRow("whole ms") << qint64{123'000'000} << "123 ms";
    QTest::newRow("long trip") << qint64{1'234'567'890} << "1235 ms";
  }
  void roundTrip() {
    QFETCH(qint64, ns);
    QFETCH(QString, text);
    QCOMPARE(live::roundTrip(ns), text);
  }

  // Scale labels drop trailing zeros where round trips keep them: 200,000 ns gives 0.2 ms.
  void scale_data() {
    QTest::addColumn<qint64>("ns");
    QTest::addColumn<QString>("text");
    QTest::newRow("smallest") << qint64{10'000} << "0.01 ms";
    QTest::newRow("fifty us") << qint64{50'000} << "0.05 ms";
    QTest::newRow("tenths") << qint64{200'000} << "0.2 ms";
    QTest::newRow("one ms") << qint64{1'000'000} << "1 ms";
    QTest::newRow("half a second") << qint64{500'000'000} << "500 ms";
  }
  void scale() {
    QFETCH(qint64, ns);
    QFETCH(QString, text);
    QCOMPARE(live::scale(ns), text);
  }

  // Loss takes one decimal, so 100/15 gives 6.7 %. A value that would round to 0.0 or 100.0
  // without being exactly 0 or 100 is written as a bound, so rare loss never reads as none.
  void lossPercent_data() {
    QTest::addColumn<double>("percent");
    QTest::addColumn<QString>("text");
    QTest::newRow("none") << 0.0 << "0 %";
    QTest::newRow("all") << 100.0 << "100 %";
    QTest::newRow("one in fifteen") << 100.0 / 15 << "6.7 %";
    QTest::newRow("one in 100,000 is not zero") << 0.001 << "<0.1 %";
    QTest::newRow("all but one in 100,000 is not all") << 99.999 << ">99.9 %";
  }
  void lossPercent() {
    QFETCH(double, percent);
    QFETCH(QString, text);
    QCOMPARE(live::lossPercent(percent), text);
  }

  // No reason and no address read as a timeout. A reason's first capital is lowered unless it
  // opens a word in capitals, and an address adds 'reported by'.
  void lossLine_data() {
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("line");
    QTest::newRow("timeout") << ""
                             << ""
                             << "lost: timed out (#7)";
    QTest::newRow("reported by a node") << "Destination host unreachable"
                                        << "10.200.3.2"
                                        << "lost: destination host unreachable, reported by "
                                           "10.200.3.2 (#7)";
    QTest::newRow("capitals of a short form stay") << "TTL exceeded in transit"
                                                   << ""
                                                   << "lost: TTL exceeded in transit (#7)";
    QTest::newRow("a node without a reason") << ""
                                             << "10.0.0.1"
                                             << "lost: reported by 10.0.0.1 (#7)";
  }
  // The outcome goes through lossCause into the stats' last point, so the cause is checked as
  // stored and then as rendered.
  void lossLine() {
    QFETCH(QString, reason);
    QFETCH(QString, address);
    QFETCH(QString, line);
    EchoOutcome o;
    o.kind = EchoOutcome::Kind::Lost;
    o.sequence = 7;
    o.reason = reason;
    o.address = address;
    LiveStats s;
    s.addLoss(o.sequence, 0, live::lossCause(o));
    QCOMPARE(live::lossLine(s.last()), line);
  }

  // Two replies and a loss settle, with one request still out. The average of 305,000 ns shows as
  // 0.31 ms, and the jitter is the one step of 190,000 ns. The stdev is the population figure of
  // 95,000 ns, rounded half up to 0.10 ms, and the loss is 1 of the 3 settled.
  void pingFigures() {
    LiveStats s;
    for (int i = 0; i < 4; ++i) s.addSent();
    s.addReply(1, 210'000, 0);
    s.addReply(2, 400'000, 0);
    s.addLoss(3, 0);
    QStringList shown;
    for (const live::Figure& f : live::pingFigures(s)) shown << f.label + u'=' + f.value;
    QCOMPARE(shown, (QStringList{"last=lost", "min=0.21 ms", "avg=0.31 ms", "max=0.40 ms",
                                 "jitter=0.19 ms", "stdev=0.10 ms", "loss=33.3 % \u00b7 1 waiting",
                                 "sent=4"}));
  }

  // The fields go in order: sequence, round trip in ns (minus one when lost), then send time in
  // ms. A fourth field, when set, replaces 'timed out'.
  void requestTip() {
    // A QDateTime built without a zone is local time, and the tip prints the local clock, so the
    // expected text holds in any zone.
    const qint64 sent = QDateTime(QDate(2024, 5, 6), QTime(14, 2, 33)).toMSecsSinceEpoch();
    QCOMPARE(live::requestTip({12, 230'000, sent, {}, {}}),
             QStringLiteral("Request 12, sent 14:02:33: 0.23 ms"));
    QCOMPARE(live::requestTip({13, -1, sent, {}, {}}),
             QStringLiteral("Request 13, sent 14:02:33: lost (timed out)"));
    QCOMPARE(live::requestTip({14, -1, sent, QStringLiteral("reported by 10.0.0.1"), {}}),
             QStringLiteral("Request 14, sent 14:02:33: lost (reported by 10.0.0.1)"));
  }

  // The address is bracketed only when the name differs from it. Minus one reads 'lost', an empty
  // list reads 'measuring', and a reason adds a 'reported:' line.
  void hopTip_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("target");
    QTest::addColumn<QList<qint64>>("rtts");
    QTest::addColumn<QString>("tip");
    QTest::newRow("named node") << "r2.lab"
                                << "" << false << QList<qint64>{50'000, 61'000, -1}
                                << "Hop 3: r2.lab [10.77.1.2]\n0.05 ms, 0.06 ms, lost";
    QTest::newRow("numeric node") << "10.77.1.2"
                                  << "" << false << QList<qint64>{1'000'000}
                                  << "Hop 3: 10.77.1.2\n1.00 ms";
    QTest::newRow("target") << "10.77.1.2"
                            << "" << true << QList<qint64>{1'000'000, 2'000'000, 3'000'000}
                            << "Hop 3: 10.77.1.2 (target)\n1.00 ms, 2.00 ms, 3.00 ms";
    QTest::newRow("error reported, not yet measured")
        << "10.77.1.2"
        << "Destination net unreachable" << false << QList<qint64>{}
        << "Hop 3: 10.77.1.2\nmeasuring\nreported: destination net unreachable";
  }
  void hopTip() {
    QFETCH(QString, name);
    QFETCH(QString, reason);
    QFETCH(bool, target);
    QFETCH(QList<qint64>, rtts);
    QFETCH(QString, tip);
    LiveHop hop;
    hop.hop = 3;
    hop.address = QStringLiteral("10.77.1.2");
    hop.name = name;
    hop.reason = reason;
    hop.target = target;
    hop.rttNs.assign(rtts.begin(), rtts.end());
    QCOMPARE(live::hopTip(hop), tip);
  }
};

QTEST_APPLESS_MAIN(TestLiveText)
#include "tst_livetext.moc"
