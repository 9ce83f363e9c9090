// Which arrivals answer one of our requests: replies, and errors that
// quote all, part or none of our echo data.

#include <QtTest>
#include <vector>

#include "probe/icmp/AnswerMatch.h"

namespace {

// Cookie that fillEchoData turns into the echo data and that answersProbe is told to look for;
// rows with goodData false flip a byte so the data no longer matches it.
constexpr uint64_t kCookie = 0x1122334455667788ULL;
// Identifier answersProbe is told is ours; rows with otherIdentifier set use the next value up.
constexpr uint16_t kIdentifier = 0x4242;

// Target of the probe under test; kOther is the "other" quoted destination (destination column
// value 2).
const net::IpAddress kTarget = net::IpAddress::v4(10, 77, 3, 2);
const net::IpAddress kOther = net::IpAddress::v4(10, 77, 3, 9);

}  // namespace

class TestAnswerMatch : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Each row is one arrival and whether answersProbe should count it as answering a 32-byte probe
  // to kTarget with sequence 7. As the rows stand, a reply must carry all 32 bytes intact (31
  // fails). An error quoting all 32 good bytes counts with or without a quoted destination. A
  // quote of 0 or 4 bytes counts only when the quoted destination is kTarget. Redirect and source
  // quench fail even with a whole quote to the target.
  void matches_data() {
    QTest::addColumn<bool>("error");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("dataBytes");    // echo data the arrival carries or quotes
    QTest::addColumn<bool>("goodData");    // those bytes are ours
    QTest::addColumn<int>("destination");  // quoted destination: 0 none, 1 target, 2 other
    QTest::addColumn<bool>("otherIdentifier");
    QTest::addColumn<bool>("otherSequence");  // it carries another request's sequence
    QTest::addColumn<bool>("ours");
    const int te = int(icmp::Kind::TimeExceeded);
    const int un = int(icmp::Kind::Unreachable);
    const int reply = int(icmp::Kind::EchoReply);
    // Replies: everything back as sent.
    QTest::newRow("reply") << false << reply << 32 << true << 0 << false << false << true;
    QTest::newRow("reply, other identifier")
        << false << reply << 32 << true << 0 << true << false << false;
    QTest::newRow("reply, data cut short")
        << false << reply << 31 << true << 0 << false << false << false;
    QTest::newRow("reply, other cookie")
        << false << reply << 32 << false << 0 << false << false << false;
    QTest::newRow("reply to another request")
        << false << reply << 32 << true << 0 << false << true << false;
    // Errors quoting all of our data.
    QTest::newRow("error, whole quote") << true << te << 32 << true << 1 << false << false << true;
    QTest::newRow("error, whole quote, no destination")
        << true << te << 32 << true << 0 << false << false << true;
    QTest::newRow("error, sent to another host")
        << true << te << 32 << true << 2 << false << false << false;
    QTest::newRow("error, other cookie")
        << true << un << 32 << false << 1 << false << false << false;
    // Short quotes (RFC 792 routers): heard, when the destination is ours.
    QTest::newRow("8-byte quote to our target")
        << true << te << 0 << true << 1 << false << false << true;
    QTest::newRow("8-byte quote without a destination")
        << true << te << 0 << true << 0 << false << false << false;
    QTest::newRow("8-byte quote to another host")
        << true << un << 0 << true << 2 << false << false << false;
    QTest::newRow("half the cookie, right")
        << true << un << 4 << true << 1 << false << false << true;
    QTest::newRow("half the cookie, wrong")
        << true << un << 4 << false << 1 << false << false << false;
    QTest::newRow("half the cookie, no destination")
        << true << un << 4 << true << 0 << false << false << false;
    // Errors we do not take as answers.
    QTest::newRow("redirect") << true << int(icmp::Kind::Redirect) << 32 << true << 1 << false
                              << false << false;
    QTest::newRow("source quench")
        << true << int(icmp::Kind::SourceQuench) << 32 << true << 1 << false << false << false;
  }

  void matches() {
    QFETCH(bool, error);
    QFETCH(int, kind);
    QFETCH(int, dataBytes);
    QFETCH(bool, goodData);
    QFETCH(int, destination);
    QFETCH(bool, otherIdentifier);
    QFETCH(bool, otherSequence);
    QFETCH(bool, ours);

    probe::ProbeRequest p;
    p.target = kTarget;
    p.size = 32;

    // A dataBytes of 0 gives an empty vector, so goodData changes nothing in those rows; the
    // 8-byte-quote rows carry no echo data at all.
    std::vector<uint8_t> data(static_cast<size_t>(dataBytes));
    icmp::fillEchoData(data, kCookie);
    // XOR with a nonzero value always changes byte 0, so as soon as any data is present it no
    // longer matches kCookie.
    if (!goodData && !data.empty()) data[0] ^= 0x5a;

    icmp::Arrival a;
    a.what = error ? icmp::Arrival::What::Error : icmp::Arrival::What::Echo;
    a.kind = icmp::Kind(kind);
    a.identifier = otherIdentifier ? kIdentifier + 1 : kIdentifier;
    // 7 is the sequence handed to answersProbe below; 8 is some other request's.
    a.sequence = otherSequence ? 8 : 7;
    a.data = data;
    a.hasQuotedDestination = destination != 0;
    // Set even when hasQuotedDestination is false, so the destination-0 rows only pass if
    // answersProbe goes by the flag and not by this field.
    a.quotedDestination = destination == 2 ? kOther : kTarget;
    QCOMPARE(probe::answersProbe(a, p, 7, kIdentifier, kCookie), ours);
  }
};

QTEST_GUILESS_MAIN(TestAnswerMatch)
#include "tst_answer_match.moc"
