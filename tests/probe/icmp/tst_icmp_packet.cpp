// Building and parsing ICMP / ICMPv6 echo traffic: golden bytes, the
// messages routers send back with our request quoted inside, and truncated
// or malformed input.

#include <QtTest>

#include "probe/icmp/IcmpPacket.h"

using icmp::Framing;
using icmp::Kind;
using icmp::ParseError;
using net::Family;

// Registers the enums as metatypes so they can be test-data columns and be read back with QFETCH.
Q_DECLARE_METATYPE(Family)
Q_DECLARE_METATYPE(Framing)
Q_DECLARE_METATYPE(Kind)
Q_DECLARE_METATYPE(ParseError)

namespace {

// The cookie the golden packets' echo data carries.
constexpr uint64_t kCookie = 0x0123456789abcdefULL;

// Views the array's bytes without copying them; the span is valid only while the QByteArray lives
// and is unchanged.
std::span<const uint8_t> bytes(const QByteArray& a) {
  return {reinterpret_cast<const uint8_t*>(a.constData()), static_cast<size_t>(a.size())};
}

// Copies the bytes decoded from the hex text, in order, into a V6 address; parse() only passes the
// result on when its text is not empty.
net::IpAddress v6(const char* text) {
  net::IpAddress a;
  a.family = Family::V6;
  const QByteArray hex = QByteArray::fromHex(text);
  std::copy(hex.begin(), hex.end(), a.bytes.begin());
  return a;
}

// Golden packets: written independently (by a script) from the wire formats.
const QByteArray kV4Request = QByteArray::fromHex("080021041234000161626364");
const QByteArray kV6Request = QByteArray::fromHex("8000aeb81234000161626364");
const QByteArray kV4ReplyRaw = QByteArray::fromHex(
    "4500002c1c46000040014a890a0000020a0000010000034f123400070123456789abcdef1011121314151617");
const QByteArray kV4ReplyDgram =
    QByteArray::fromHex("0000569bbeeffffe0123456789abcdef1011121314151617");
const QByteArray kV6Reply = QByteArray::fromHex("81008704123400090123456789abcdef1011121314151617");
const QByteArray kV4TimeExceeded = QByteArray::fromHex(
    "450000401c460000400149db0a4d00020a4d00010b003a51000000004500003c4242000001015fe30a4d00010a4d"
    "03020800022b1234002a0123456789abcdef");
const QByteArray kV4FragNeeded = QByteArray::fromHex(
    "450000581c4600003f0149c30a4d01020a4d00010304f783000005784500003c1c4640003f0107df0a4d00010a4d"
    "03020800022a1234002b0123456789abcdef101112131415161718191a1b1c1d1e1f2021222324252627");
const QByteArray kV4UnreachOptions = QByteArray::fromHex(
    "4600005c1c4600003f0146be0a4d01020a4d0001010101000301fcfe000000004500003c1c4640003f0107df0a4d"
    "00010a4d03020800022a1234002b0123456789abcdef101112131415161718191a1b1c1d1e1f20212223242526"
    "27");
// RFC 4884: the quote is 32 words long, an extension structure follows.
const QByteArray kV4TimeExceededExt = QByteArray::fromHex(
    "450000a81c460000400149730a4d00020a4d00010b003e0100200000450004041c460000010182170a4d00010a4d"
    "030208003e831234002c0123456789abcdef101112131415161718191a1b1c1d1e1f202122232425262728292a2b"
    "2c2d2e2f303132333435363738393a3b3c3d3e3f404142434445464748494a4b4c4d4e4f50515253545556575859"
    "5a5b5c5d5e5f606162636465666768696a6b2000000000080101deadbeef");
const QByteArray kV6TimeExceeded = QByteArray::fromHex(
    "030067bb000000006000000000203a01fd000077000000000000000000000001fd000077000000030000000000000"
    "00280001b63123400320123456789abcdef101112131415161718191a1b1c1d1e1f");
const QByteArray kV6PacketTooBig = QByteArray::fromHex(
    "020063ba000005006000000000203a01fd000077000000000000000000000001fd000077000000030000000000000"
    "00280001b63123400320123456789abcdef101112131415161718191a1b1c1d1e1f");
const QByteArray kV6UnreachHopByHop = QByteArray::fromHex(
    "01006877000000006000000000180040fd000077000000000000000000000001fd000077000000990000000000000"
    "0013a000104000000008000d39d123400330123456789abcdef");
const QByteArray kV4TimeExceededUdp = QByteArray::fromHex(
    "450000381c460000400149e30a4d00020a4d00010b00efb900000000450000241c460000011185e70a4d00010a4d"
    "0302829a829b00100000");

// Destination of the pseudo-header whenever an IPv6 checksum is checked, in parse() and
// malformed().
const char* const kClient6 = "fd000077000000000000000000000001";

// Recomputes the IPv4 header checksum after mutate has changed a header byte. Bytes 10 and 11 are
// zeroed first because the sum covers that field. The header length comes from the low nibble of
// byte 0 in 32-bit words, so a nibble of 5 sums 20 bytes. The sum is stored high byte first.
void fixIpv4Checksum(QByteArray& p) {
  p[10] = p[11] = 0;
  const int ihl = (static_cast<uint8_t>(p[0]) & 0x0f) * 4;
  const uint16_t sum = icmp::internetChecksum(bytes(p.left(ihl)));
  p[10] = static_cast<char>(sum >> 8);
  p[11] = static_cast<char>(sum);
}

}  // namespace

class TestIcmpPacket : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Rows check the one's-complement sum of 16-bit big-endian words, folded and complemented.
  void checksum_data() {
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("expected");
    // The worked example of RFC 1071.
    QTest::newRow("RFC 1071") << QByteArray::fromHex("0001f203f4f5f6f7") << 0x220d;
    // The trailing 0xaa counts as the word 0xaa00: 0x2ddf0+0xaa00 = 0x387f0, folded to 0x87f3,
    // complemented to 0x780c.
    QTest::newRow("odd length pads with zero")
        << QByteArray::fromHex("0001f203f4f5f6f7aa") << 0x780c;
    // Nothing to add gives a sum of 0, complemented to 0xffff.
    QTest::newRow("empty") << QByteArray() << 0xffff;
    // Three words of 0xffff give 0x2fffd; folding gives 0xffff, whose complement is 0.
    QTest::newRow("carry folds twice") << QByteArray::fromHex("ffffffffffff") << 0x0000;
  }

  void checksum() {
    QFETCH(QByteArray, data);
    QFETCH(int, expected);
    QCOMPARE(int{icmp::internetChecksum(bytes(data))}, expected);
  }

  // IPv4 needs no addresses; IPv6 gets the pseudo-header checksum only when both addresses are
  // passed.
  void buildEchoRequest_data() {
    QTest::addColumn<Family>("family");
    QTest::addColumn<bool>("withAddresses");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("IPv4") << Family::V4 << false << kV4Request;
    QTest::newRow("IPv6 with pseudo-header") << Family::V6 << true << kV6Request;
    QByteArray kernelSums = kV6Request;
    // Without addresses the IPv6 checksum field, bytes 2 and 3, is expected to be left at zero.
    kernelSums[2] = kernelSums[3] = 0;
    QTest::newRow("IPv6, kernel computes") << Family::V6 << false << kernelSums;
  }

  void buildEchoRequest() {
    QFETCH(Family, family);
    QFETCH(bool, withAddresses);
    QFETCH(QByteArray, expected);
    // Pseudo-header addresses, passed only in the withAddresses rows, to both building and
    // parsing.
    const auto src = v6("fd000000000000000000000000000001");
    const auto dst = v6("fd000000000000000000000000000002");
    const QByteArray data("abcd");
    const auto built =
        icmp::buildEchoRequest(family, 0x1234, 1, bytes(data), withAddresses ? &src : nullptr,
                               withAddresses ? &dst : nullptr);
    QCOMPARE(
        QByteArray(reinterpret_cast<const char*>(built.data()), static_cast<int>(built.size())),
        expected);
    // What we build parses back to the same fields.
    const auto back =
        icmp::parse(family, Framing::IcmpOnly, std::span<const uint8_t>(built.data(), built.size()),
                    withAddresses ? &src : nullptr, withAddresses ? &dst : nullptr);
    QVERIFY(back.ok());
    QCOMPARE(back.message.kind, Kind::EchoRequest);
    QCOMPARE(int{back.message.identifier}, 0x1234);
    QCOMPARE(int{back.message.sequence}, 1);
    // The four bytes of "abcd".
    QCOMPARE(back.message.dataLength, size_t{4});
  }

  // The first eight bytes are the cookie, most significant byte first, followed by a counting
  // sequence, as the expected hex shows.
  void echoData() {
    std::vector<uint8_t> data(20);
    icmp::fillEchoData(data, kCookie);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(data.data()), 20),
             QByteArray::fromHex("0123456789abcdef101112131415161718191a1b"));
    // The last argument is how many bytes must be present: 3 bytes pass when 0 are required and
    // fail when 4 are. A different cookie fails, and so does a flipped last byte, so the counting
    // tail is compared as well.
    QVERIFY(icmp::matchesEchoData(data, kCookie, 20));
    QVERIFY(icmp::matchesEchoData(std::span<const uint8_t>(data).first(3), kCookie, 0));
    QVERIFY(!icmp::matchesEchoData(std::span<const uint8_t>(data).first(3), kCookie, 4));
    QVERIFY(!icmp::matchesEchoData(data, kCookie + 1, 0));
    data[19] ^= 1;
    QVERIFY(!icmp::matchesEchoData(data, kCookie, 0));
  }

  // An empty checkSource means no pseudo-header is passed, so an IPv6 checksum is not verified
  // (see checksumVerified below).
  void parse_data() {
    QTest::addColumn<Family>("family");
    QTest::addColumn<Framing>("framing");
    QTest::addColumn<QByteArray>("packet");
    QTest::addColumn<QString>("checkSource");  // IPv6 checksum: source (hex) or empty
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("identifier");
    QTest::addColumn<int>("sequence");
    QTest::addColumn<bool>("quoteIsEcho");
    QTest::addColumn<QString>("quotedDestination");
    QTest::addColumn<QString>("source");  // outer IPv4 source when framed
    QTest::addColumn<int>("mtu");
    QTest::addColumn<int>("dataLength");

    QTest::newRow("v4 reply, raw")
        << Family::V4 << Framing::WithIpv4Header << kV4ReplyRaw << QString() << Kind::EchoReply << 0
        << 0 << 0x1234 << 7 << false << QString() << "10.0.0.2" << 0 << 16;
    // Bytes past the IPv4 total length must be ignored: same fields, same 16 data bytes.
    QTest::newRow("v4 reply, trailing bytes after total length")
        << Family::V4 << Framing::WithIpv4Header << (kV4ReplyRaw + QByteArray("XXXX")) << QString()
        << Kind::EchoReply << 0 << 0 << 0x1234 << 7 << false << QString() << "10.0.0.2" << 0 << 16;
    // IcmpOnly framing has no IP header, so the source column is empty and hasIpHeader is expected
    // false.
    QTest::newRow("v4 reply, datagram")
        << Family::V4 << Framing::IcmpOnly << kV4ReplyDgram << QString() << Kind::EchoReply << 0
        << 0 << 0xbeef << 0xfffe << false << QString() << QString() << 0 << 16;
    QTest::newRow("v4 request") << Family::V4 << Framing::IcmpOnly << kV4Request << QString()
                                << Kind::EchoRequest << 8 << 0 << 0x1234 << 1 << false << QString()
                                << QString() << 0 << 4;
    QTest::newRow("v6 reply, checksum checked")
        << Family::V6 << Framing::IcmpOnly << kV6Reply << "fd000077000000030000000000000002"
        << Kind::EchoReply << 129 << 0 << 0x1234 << 9 << false << QString() << QString() << 0 << 16;
    // The identifier and sequence come from the quoted echo request; only its first 8 data bytes
    // are quoted.
    QTest::newRow("v4 time exceeded, 8 data bytes quoted")
        << Family::V4 << Framing::WithIpv4Header << kV4TimeExceeded << QString()
        << Kind::TimeExceeded << 11 << 0 << 0x1234 << 42 << true << "10.77.3.2"
        << "10.77.0.2" << 0 << 8;
    // Type 3 code 4 carries the next-hop MTU, here expected as 1400.
    QTest::newRow("v4 fragmentation needed, MTU")
        << Family::V4 << Framing::WithIpv4Header << kV4FragNeeded << QString() << Kind::Unreachable
        << 3 << 4 << 0x1234 << 43 << true << "10.77.3.2"
        << "10.77.1.2" << 1400 << 32;
    QTest::newRow("v4 host unreachable, outer IP options")
        << Family::V4 << Framing::WithIpv4Header << kV4UnreachOptions << QString()
        << Kind::Unreachable << 3 << 1 << 0x1234 << 43 << true << "10.77.3.2"
        << "10.77.1.2" << 0 << 32;
    // The quote is 32 words (128 bytes); less its 20-byte IP header and 8-byte echo header, that
    // leaves 100 data bytes, with the extension not counted.
    QTest::newRow("v4 time exceeded with extension (RFC 4884)")
        << Family::V4 << Framing::WithIpv4Header << kV4TimeExceededExt << QString()
        << Kind::TimeExceeded << 11 << 0 << 0x1234 << 44 << true << "10.77.3.2"
        << "10.77.0.2" << 0 << 100;
    // The quote is UDP, so quoteIsEcho is false and identifier and sequence are not compared; the
    // quoted destination is still reported.
    QTest::newRow("v4 time exceeded quoting UDP")
        << Family::V4 << Framing::WithIpv4Header << kV4TimeExceededUdp << QString()
        << Kind::TimeExceeded << 11 << 0 << 0 << 0 << false << "10.77.3.2"
        << "10.77.0.2" << 0 << 0;
    // ICMPv6 type 3 is time exceeded; this row is checked against a pseudo-header whose source is
    // given in the row.
    QTest::newRow("v6 time exceeded, checksum checked")
        << Family::V6 << Framing::IcmpOnly << kV6TimeExceeded << "fd000077000000000000000000000002"
        << Kind::TimeExceeded << 3 << 0 << 0x1234 << 50 << true << "fd00:77:0:3::2" << QString()
        << 0 << 24;
    // ICMPv6 type 2 carries its MTU, expected as 1280.
    QTest::newRow("v6 packet too big")
        << Family::V6 << Framing::IcmpOnly << kV6PacketTooBig << "fd000077000000010000000000000002"
        << Kind::PacketTooBig << 2 << 0 << 0x1234 << 50 << true << "fd00:77:0:3::2" << QString()
        << 1280 << 24;
    // The quoted IPv6 header is followed by a hop-by-hop header, which parse has to step over to
    // reach the echo request.
    QTest::newRow("v6 unreachable, quote with hop-by-hop header")
        << Family::V6 << Framing::IcmpOnly << kV6UnreachHopByHop << QString() << Kind::Unreachable
        << 1 << 0 << 0x1234 << 51 << true << "fd00:77:0:99::1" << QString() << 0 << 8;
  }

  void parse() {
    QFETCH(Family, family);
    QFETCH(Framing, framing);
    QFETCH(QByteArray, packet);
    QFETCH(QString, checkSource);
    QFETCH(Kind, kind);
    QFETCH(int, type);
    QFETCH(int, code);
    QFETCH(int, identifier);
    QFETCH(int, sequence);
    QFETCH(bool, quoteIsEcho);
    QFETCH(QString, quotedDestination);
    QFETCH(QString, source);
    QFETCH(int, mtu);
    QFETCH(int, dataLength);

    // For an empty checkSource this address is built but never passed, because check is false.
    const auto src = v6(checkSource.toLatin1().constData());
    const auto dst = v6(kClient6);
    const bool check = !checkSource.isEmpty();
    const auto r =
        icmp::parse(family, framing, bytes(packet), check ? &src : nullptr, check ? &dst : nullptr);
    QCOMPARE(r.error, ParseError::None);
    const icmp::Message& m = r.message;
    QCOMPARE(m.kind, kind);
    QCOMPARE(int{m.type}, type);
    QCOMPARE(int{m.code}, code);
    QCOMPARE(m.quoteIsEcho, quoteIsEcho);
    // Identifier and sequence are only meaningful for an echo message itself or for an error that
    // quotes one.
    if (kind == Kind::EchoReply || kind == Kind::EchoRequest || quoteIsEcho) {
      QCOMPARE(int{m.identifier}, identifier);
      QCOMPARE(int{m.sequence}, sequence);
    }
    QCOMPARE(m.hasQuotedDestination, !quotedDestination.isEmpty());
    if (m.hasQuotedDestination)
      QCOMPARE(QString::fromStdString(m.quotedDestination.toString()), quotedDestination);
    QCOMPARE(m.hasIpHeader, !source.isEmpty());
    if (m.hasIpHeader) QCOMPARE(QString::fromStdString(m.source.toString()), source);
    QCOMPARE(int(m.mtu), mtu);
    QCOMPARE(int(m.dataLength), dataLength);
    // IPv4 checksums need no addresses, so they are expected verified every time; IPv6 ones only
    // when a pseudo-header was given.
    QCOMPARE(m.checksumVerified, family == Family::V4 || check);
    // The data pointed at is our echo pattern (or what was quoted of it).
    if (dataLength > 0 && kind != Kind::EchoRequest)
      QVERIFY(icmp::matchesEchoData(bytes(packet).subspan(m.dataOffset, m.dataLength), kCookie, 1));
  }

  // Packets that get cut to every shorter length in the test below.
  void truncatedInputNeverReadsPastTheEnd_data() {
    QTest::addColumn<Family>("family");
    QTest::addColumn<Framing>("framing");
    QTest::addColumn<QByteArray>("packet");
    QTest::newRow("v4 reply raw") << Family::V4 << Framing::WithIpv4Header << kV4ReplyRaw;
    QTest::newRow("v4 time exceeded") << Family::V4 << Framing::WithIpv4Header << kV4TimeExceeded;
    QTest::newRow("v4 extension") << Family::V4 << Framing::WithIpv4Header << kV4TimeExceededExt;
    QTest::newRow("v6 time exceeded") << Family::V6 << Framing::IcmpOnly << kV6TimeExceeded;
    QTest::newRow("v6 hop-by-hop") << Family::V6 << Framing::IcmpOnly << kV6UnreachHopByHop;
  }

  void truncatedInputNeverReadsPastTheEnd() {
    QFETCH(Family, family);
    QFETCH(Framing, framing);
    QFETCH(QByteArray, packet);
    // Every prefix from 0 up to one byte short of the whole packet.
    for (int n = 0; n < packet.size(); ++n) {
      // A heap copy of exactly n bytes, so a sanitizer build catches any
      // read beyond it.
      std::vector<uint8_t> cut(packet.begin(), packet.begin() + n);
      // Called without addresses, so no IPv6 checksum is checked on the cut copies.
      const auto r = icmp::parse(family, framing, cut);
      // Below 8 bytes not even an ICMP header fits. Longer prefixes may pass or fail with any
      // error; only the rules below are enforced.
      if (n < 8) QCOMPARE(r.error, ParseError::Truncated);
      // A successful parse must point only at bytes inside the cut copy.
      if (r.ok()) QVERIFY(r.message.dataOffset + r.message.dataLength <= size_t(n));
      // A quote recognized as an echo must also have yielded its destination.
      if (r.ok() && r.message.quoteIsEcho) QVERIFY(r.message.hasQuotedDestination);
    }
  }

  // Each row damages one thing and names the one error parse must report for it.
  void malformed_data() {
    QTest::addColumn<Family>("family");
    QTest::addColumn<Framing>("framing");
    QTest::addColumn<QByteArray>("packet");
    QTest::addColumn<ParseError>("error");

    // Works on a copy and sets one byte; fixSum restores the IPv4 header checksum so that the
    // intended defect, not a checksum error, is what parse reports.
    const auto mutate = [](QByteArray p, int at, int value, bool fixSum = false) {
      p[at] = static_cast<char>(value);
      if (fixSum) fixIpv4Checksum(p);
      return p;
    };
    QTest::newRow("empty") << Family::V4 << Framing::IcmpOnly << QByteArray()
                           << ParseError::Truncated;
    QTest::newRow("7 bytes") << Family::V6 << Framing::IcmpOnly << kV6Reply.left(7)
                             << ParseError::Truncated;
    // One byte short of the smallest, 20-byte IPv4 header.
    QTest::newRow("short IPv4 header")
        << Family::V4 << Framing::WithIpv4Header << kV4ReplyRaw.left(19) << ParseError::Truncated;
    // 0x65: version nibble 6 with a header length of 5 words.
    QTest::newRow("IP version 6 in an IPv4 read")
        << Family::V4 << Framing::WithIpv4Header << mutate(kV4ReplyRaw, 0, 0x65)
        << ParseError::BadIpHeader;
    // 0x44: a header length of 4 words, 16 bytes, under the 20-byte minimum.
    QTest::newRow("header length below 20")
        << Family::V4 << Framing::WithIpv4Header << mutate(kV4ReplyRaw, 0, 0x44)
        << ParseError::BadIpHeader;
    // 0x4f: a 15-word (60-byte) header, longer than the packet, which is reported as Truncated
    // rather than as a bad header.
    QTest::newRow("header length beyond the packet")
        << Family::V4 << Framing::WithIpv4Header << mutate(kV4ReplyRaw, 0, 0x4f)
        << ParseError::Truncated;
    // Total length (bytes 2 and 3) becomes 10, under the 20-byte header.
    QTest::newRow("total length below header length")
        << Family::V4 << Framing::WithIpv4Header << mutate(mutate(kV4ReplyRaw, 2, 0), 3, 10)
        << ParseError::BadIpHeader;
    // Only the low byte of total length is raised, enough to claim more bytes than the packet has.
    QTest::newRow("total length beyond the packet")
        << Family::V4 << Framing::WithIpv4Header << mutate(kV4ReplyRaw, 3, 0x40)
        << ParseError::Truncated;
    // Byte 8 is the TTL; it is changed without fixSum, so the header checksum no longer matches.
    QTest::newRow("bad IPv4 header checksum")
        << Family::V4 << Framing::WithIpv4Header << mutate(kV4ReplyRaw, 8, 63)
        << ParseError::BadChecksum;
    // 0x20 in byte 6 is the more-fragments flag.
    QTest::newRow("more fragments") << Family::V4 << Framing::WithIpv4Header
                                    << mutate(kV4ReplyRaw, 6, 0x20, true) << ParseError::Fragment;
    // Byte 7 gives a fragment offset of 1 (8 bytes).
    QTest::newRow("fragment offset") << Family::V4 << Framing::WithIpv4Header
                                     << mutate(kV4ReplyRaw, 7, 0x01, true) << ParseError::Fragment;
    // Byte 9 is the protocol; 17 is UDP.
    QTest::newRow("UDP, not ICMP") << Family::V4 << Framing::WithIpv4Header
                                   << mutate(kV4ReplyRaw, 9, 17, true) << ParseError::NotIcmp;
    // A byte inside the ICMP message, past the 20-byte IP header, so only the ICMP checksum
    // breaks.
    QTest::newRow("bad ICMP checksum, raw")
        << Family::V4 << Framing::WithIpv4Header << mutate(kV4ReplyRaw, 30, 0)
        << ParseError::BadChecksum;
    QTest::newRow("bad ICMP checksum, datagram")
        << Family::V4 << Framing::IcmpOnly << mutate(kV4ReplyDgram, 9, 0)
        << ParseError::BadChecksum;
    // malformed() always passes addresses, so this ICMPv6 checksum is checked and fails.
    QTest::newRow("bad ICMPv6 checksum")
        << Family::V6 << Framing::IcmpOnly << mutate(kV6Reply, 12, 0) << ParseError::BadChecksum;
    // An IPv4 header is expected only with the V4 family.
    QTest::newRow("IPv4 framing on IPv6")
        << Family::V6 << Framing::WithIpv4Header << kV6Reply << ParseError::BadIpHeader;
  }

  void malformed() {
    QFETCH(Family, family);
    QFETCH(Framing, framing);
    QFETCH(QByteArray, packet);
    QFETCH(ParseError, error);
    // Always passed, so every IPv6 row here has its checksum checked.
    const auto src = v6("fd000077000000030000000000000002");
    const auto dst = v6(kClient6);
    const auto r = icmp::parse(family, framing, bytes(packet), &src, &dst);
    QCOMPARE(r.error, error);
  }

  // Errors whose quote cannot be taken as one of our echo requests; the column says whether a
  // destination can still be read.
  void errorQuoteThatIsNotOurs_data() {
    QTest::addColumn<Family>("family");
    QTest::addColumn<Framing>("framing");
    QTest::addColumn<QByteArray>("packet");
    QTest::addColumn<bool>("hasDestination");
    // Quote cut inside the inner IP header: no destination, no echo.
    QByteArray shortQuote = kV6TimeExceeded.left(8 + 30);
    QTest::newRow("v6 quote shorter than an IPv6 header")
        << Family::V6 << Framing::IcmpOnly << shortQuote << false;
    // Quote of an echo request cut inside the inner ICMP header.
    QByteArray cutEcho = kV6TimeExceeded.left(8 + 40 + 6);
    QTest::newRow("v6 quote cut in the echo header")
        << Family::V6 << Framing::IcmpOnly << cutEcho << true;
    // An echo reply quoted (not a request of ours).
    QByteArray reply = kV6TimeExceeded;
    // Offset 48 is the type byte of the quoted ICMPv6 message; 129 is echo reply.
    reply[48] = char(129);
    QTest::newRow("v6 quoting an echo reply") << Family::V6 << Framing::IcmpOnly << reply << true;
  }

  void errorQuoteThatIsNotOurs() {
    QFETCH(Family, family);
    QFETCH(Framing, framing);
    QFETCH(QByteArray, packet);
    QFETCH(bool, hasDestination);
    // No addresses, so the ICMPv6 checksum is not verified after the cuts and the changed byte.
    const auto r = icmp::parse(family, framing, bytes(packet));
    QVERIFY(r.ok());
    QCOMPARE(r.message.kind, Kind::TimeExceeded);
    QVERIFY(!r.message.quoteIsEcho);
    QCOMPARE(r.message.hasQuotedDestination, hasDestination);
  }

  // Parses a quoted ICMP message on its own; ok says whether it counts as an echo request.
  void quotedEcho_data() {
    QTest::addColumn<Family>("family");
    QTest::addColumn<QByteArray>("quoted");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("sequence");
    QTest::newRow("v4 request") << Family::V4 << kV4Request << true << 1;
    QTest::newRow("v6 request") << Family::V6 << kV6Request << true << 1;
    // Type 8 is an echo request only in ICMPv4, not in ICMPv6.
    QTest::newRow("v4 request read as v6") << Family::V6 << kV4Request << false << 0;
    QTest::newRow("a reply") << Family::V4 << kV4ReplyDgram << false << 0;
    QTest::newRow("7 bytes") << Family::V4 << kV4Request.left(7) << false << 0;
    // An 8-byte header alone is enough, with no data.
    QTest::newRow("header only") << Family::V4 << kV4Request.left(8) << true << 1;
  }

  void quotedEcho() {
    QFETCH(Family, family);
    QFETCH(QByteArray, quoted);
    QFETCH(bool, ok);
    QFETCH(int, sequence);
    icmp::Message m;
    QCOMPARE(icmp::parseQuotedEcho(family, bytes(quoted), m), ok);
    if (!ok) return;
    QCOMPARE(int{m.sequence}, sequence);
    QCOMPARE(int{m.identifier}, 0x1234);
    // Without an extension offset, the data runs to the end of the quote.
    QCOMPARE(m.dataOffset + m.dataLength, size_t(quoted.size()));
  }

  // RFC 4884 extension structures (RFC 4950 MPLS label stacks): rows give
  // the structure and the labels expected (label, traffic class, bottom,
  // TTL per entry), or false where it is not one.
  void extensions_data() {
    QTest::addColumn<QByteArray>("extension");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QList<quint32>>("labels");  // four numbers per entry
    // A checksum of 0 means the structure's checksum is not checked.
    QTest::newRow("one entry, unchecked (checksum 0)")
        << QByteArray::fromHex("2000000000080101deadbeef") << true
        << QList<quint32>{0xdeadb, 7, 0, 0xef};
    QTest::newRow("two entries, checksum right")
        << QByteArray::fromHex("2000e907000c01010003e0fe03e81101") << true
        << QList<quint32>{62, 0, 0, 254, 16001, 0, 1, 1};
    // Same bytes as the row above with one bit off in the checksum.
    QTest::newRow("checksum wrong")
        << QByteArray::fromHex("2000e906000c01010003e0fe03e81101") << false << QList<quint32>{};
    // A non-MPLS object comes first and is stepped over; the labels come from the object after it.
    QTest::newRow("another object first")
        << QByteArray::fromHex("20000000000802010000000000080101003e81ff") << true
        << QList<quint32>{1000, 0, 1, 255};
    // A well-formed structure without MPLS is accepted with no labels.
    QTest::newRow("no MPLS object")
        << QByteArray::fromHex("200000000008020100000000") << true << QList<quint32>{};
    QTest::newRow("version 1") << QByteArray::fromHex("1000000000080101deadbeef") << false
                               << QList<quint32>{};
    // An object length running past the end of the structure fails.
    QTest::newRow("object longer than the structure")
        << QByteArray::fromHex("20000000000c0101deadbeef") << false << QList<quint32>{};
    // An object length below its own header size fails.
    QTest::newRow("object shorter than its header")
        << QByteArray::fromHex("2000000000020101deadbeef") << false << QList<quint32>{};
    QTest::newRow("header cut short") << QByteArray::fromHex("2000") << false << QList<quint32>{};
  }
  void extensions() {
    QFETCH(QByteArray, extension);
    QFETCH(bool, ok);
    QFETCH(QList<quint32>, labels);
    icmp::MplsStack stack;
    QCOMPARE(icmp::parseExtensions(bytes(extension), stack), ok);
    // Four expected numbers per entry, so a failed parse must also leave the count at 0.
    QCOMPARE(int(stack.count) * 4, labels.size());
    for (int i = 0; i < stack.count; ++i) {
      const icmp::MplsEntry& e = stack.entries[size_t(i)];
      QCOMPARE(e.label, labels[i * 4]);
      QCOMPARE(quint32(e.trafficClass), labels[i * 4 + 1]);
      QCOMPARE(quint32(e.bottom), labels[i * 4 + 2]);
      QCOMPARE(quint32(e.ttl), labels[i * 4 + 3]);
    }
  }

  // The labels travel with the message, on both socket kinds: parsed from
  // the whole error on a raw socket, and after the offset the kernel
  // measured on a datagram socket, whose quote then ends there.
  void extensionWithTheMessage() {
    // Raw socket: the whole error with its outer IPv4 header.
    const icmp::ParseResult r =
        icmp::parse(Family::V4, Framing::WithIpv4Header, bytes(kV4TimeExceededExt));
    QVERIFY(r.ok());
    QCOMPARE(int(r.message.mpls.count), 1);
    QCOMPARE(r.message.mpls.entries[0].label, 0xdeadbu);

    // What a datagram socket's error queue holds: the quoted echo message
    // (128 bytes less the 20 of its IP header), then the extension.
    const QByteArray afterIp = kV4TimeExceededExt.mid(20 + 8 + 20);
    icmp::Message m;
    // 108 is 128 less 20: where the extension starts within afterIp; the data then runs from 8 to
    // 108, giving 100 bytes.
    QVERIFY(icmp::parseQuotedEcho(Family::V4, bytes(afterIp), m, 108));
    QCOMPARE(int{m.sequence}, 44);
    QCOMPARE(m.dataLength, size_t(100));
    QCOMPARE(int(m.mpls.count), 1);
    QCOMPARE(m.mpls.entries[0].label, 0xdeadbu);
    // Without the offset the extension reads as quoted data.
    QVERIFY(icmp::parseQuotedEcho(Family::V4, bytes(afterIp), m));
    // Everything after the 8-byte echo header, extension included, counts as data.
    QCOMPARE(m.dataLength, size_t(afterIp.size() - 8));
    QCOMPARE(int(m.mpls.count), 0);
    // An offset beyond the message is no extension.
    QVERIFY(icmp::parseQuotedEcho(Family::V4, bytes(afterIp), m, size_t(afterIp.size())));
    QCOMPARE(int(m.mpls.count), 0);
  }

  // Expected text follows RFC 5952: lower case, no leading zeros, only the longest run of two or
  // more zero groups (the first if they tie) becomes "::", and v4-mapped addresses end in dotted
  // form.
  void addressText_data() {
    QTest::addColumn<QString>("hex");
    QTest::addColumn<QString>("text");
    QTest::newRow("v4") << "0a4d0302"
                        << "10.77.3.2";
    QTest::newRow("unspecified") << "00000000000000000000000000000000"
                                 << "::";
    QTest::newRow("loopback") << "00000000000000000000000000000001"
                              << "::1";
    QTest::newRow("trailing run") << "00010000000000000000000000000000"
                                  << "1::";
    QTest::newRow("link 0") << "fd000077000000000000000000000002"
                            << "fd00:77::2";
    QTest::newRow("longest run wins") << "fd000077000000030000000000000002"
                                      << "fd00:77:0:3::2";
    QTest::newRow("first of equal runs") << "20010db8000000000001000000000001"
                                         << "2001:db8::1:0:0:1";
    QTest::newRow("single zeros stay") << "00010000000200000003000000040000"
                                       << "1:0:2:0:3:0:4:0";
    QTest::newRow("lower case, no leading zeros") << "fe800000000000000abcdef000000001"
                                                  << "fe80::abc:def0:0:1";
    QTest::newRow("v4-mapped") << "00000000000000000000ffff01020304"
                               << "::ffff:1.2.3.4";
  }

  void addressText() {
    QFETCH(QString, hex);
    QFETCH(QString, text);
    const QByteArray raw = QByteArray::fromHex(hex.toLatin1());
    // Four bytes give an IPv4 address; anything else is read as IPv6.
    const auto a = net::IpAddress::fromBytes(raw.size() == 4 ? Family::V4 : Family::V6,
                                             reinterpret_cast<const uint8_t*>(raw.constData()));
    QCOMPARE(QString::fromStdString(a.toString()), text);
  }

  // Known type and code pairs get fixed text; unknown ones fall back to a generic text naming type
  // and code.
  void describe_data() {
    QTest::addColumn<Family>("family");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("v4 host unreachable") << Family::V4 << 3 << 1 << "Destination host unreachable";
    QTest::newRow("v4 prohibited")
        << Family::V4 << 3 << 13 << "Communication administratively prohibited";
    QTest::newRow("v4 ttl") << Family::V4 << 11 << 0 << "Time to live exceeded in transit";
    QTest::newRow("v4 unknown code") << Family::V4 << 3 << 99 << "ICMP error (type 3, code 99)";
    QTest::newRow("v6 no route") << Family::V6 << 1 << 0
                                 << "Destination unreachable: no route to destination";
    QTest::newRow("v6 address") << Family::V6 << 1 << 3 << "Destination address unreachable";
    QTest::newRow("v6 hop limit") << Family::V6 << 3 << 0 << "Hop limit exceeded in transit";
    QTest::newRow("v6 unknown") << Family::V6 << 200 << 1 << "ICMPv6 error (type 200, code 1)";
  }

  void describe() {
    QFETCH(Family, family);
    QFETCH(int, type);
    QFETCH(int, code);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(icmp::describe(family, uint8_t(type), uint8_t(code))), text);
  }
};

// No QCoreApplication is created; these tests need no event loop.
QTEST_APPLESS_MAIN(TestIcmpPacket)
#include "tst_icmp_packet.moc"
