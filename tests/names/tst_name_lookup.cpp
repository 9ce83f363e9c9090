// Name handling of the engine that needs no resolver: which reverse names
// are shown, and how a node named by one engine reaches another.

#include <QtTest>

#include "echo/NodeHandoff.h"
#include "names/NameLookup.h"

using echo::NodeHandoff;
using names::NameLookup;

// Every slot calls static functions of NameLookup and NodeHandoff directly. The QObjects made in
// the handoff slots only stand as givers and takers.
class TestNameLookup : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Only text that cannot be read as an address counts as a name. Dotted quads, short and
  // single-number forms, hex and IPv6 text are all refused, as are blanks, control characters and
  // empty text.
  void reverseNamesShown_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("shown");
    QTest::newRow("plain name") << "r1.example.net" << true;
    QTest::newRow("digits in labels") << "ae-1-3502.edge4.example.net" << true;
    QTest::newRow("single label") << "gateway" << true;
    QTest::newRow("dotted quad") << "8.8.8.8" << false;
    QTest::newRow("short form the resolver takes") << "127.1" << false;
    QTest::newRow("one number the resolver takes") << "2130706433" << false;
    QTest::newRow("hex form") << "0x7f.1" << false;
    QTest::newRow("IPv6 text") << "fd00::1" << false;
    QTest::newRow("blank inside") << "a b" << false;
    QTest::newRow("control character") << "a\tb" << false;
    QTest::newRow("empty") << "" << false;
    // 254 characters is past the 253 that the text form of a DNS name allows.
    QTest::newRow("too long") << QString(254, QLatin1Char('a')) << false;
  }

  void reverseNamesShown() {
    QFETCH(QString, name);
    QFETCH(bool, shown);
    QCOMPARE(NameLookup::isUsableReverseName(name), shown);
  }

  // A null expected text means parseNumeric must refuse. Trailing NULs, line breaks, blanks,
  // letters past ASCII and fullwidth digits are refused outright instead of being trimmed or
  // mapped to ASCII digits.
  void numericTexts_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");  // null: not a numeric address
    QTest::newRow("dotted quad") << "127.0.0.1"
                                 << "127.0.0.1";
    // fromLatin1 with a length keeps the NUL and what follows it inside the string.
    QTest::newRow("NUL inside") << QString::fromLatin1("127.0.0.1\0junk", 14) << QString();
    QTest::newRow("NUL at the end") << QString::fromLatin1("127.0.0.1\0", 10) << QString();
    QTest::newRow("IPv6 with NUL") << QString::fromLatin1("::1\0x", 6) << QString();
    QTest::newRow("line break") << "127.0.0.1\n" << QString();
    QTest::newRow("trailing blank") << "127.0.0.1 " << QString();
    QTest::newRow("letter past Latin-1") << QString::fromUtf8("127.0.0.1\u0100") << QString();
    QTest::newRow("fullwidth digits") << QString::fromUtf8("\uff11\uff12\uff17.0.0.1") << QString();
    QTest::newRow("IPv6 in brackets") << "[2001:db8::1]"
                                      << "2001:db8::1";
    // A zone means something on link-local and local multicast addresses
    // only; elsewhere it is dropped, so what is shown reads back.
    QTest::newRow("zone on a global address") << "2001:db8::1%1"
                                              << "2001:db8::1";
    QTest::newRow("zone on loopback") << "::1%1"
                                      << "::1";
    QTest::newRow("zone on site multicast") << "ff05::1%1"
                                            << "ff05::1";
    // A zone number on a link-local address is shown as the interface name, so this row needs
    // interface 1 to be the loopback named lo, as on Linux.
    QTest::newRow("link-local, zone by number") << "fe80::1%1"
                                                << "fe80::1%lo";
    QTest::newRow("link-local, zone by name") << "[fe80::1%lo]"
                                              << "fe80::1%lo";
    QTest::newRow("link-local multicast") << "ff02::1%lo"
                                          << "ff02::1%lo";
    // An index that no interface has stays a number and still reads back unchanged.
    QTest::newRow("zone of no interface") << "fe80::1%4000000"
                                          << "fe80::1%4000000";
  }
  // What the engine shows for an address is taken back as the same one.
  void numericTexts() {
    QFETCH(QString, text);
    QFETCH(QString, shown);
    const auto r = NameLookup::parseNumeric(text);
    if (shown.isNull()) {
      QVERIFY(!r);
      return;
    }
    QVERIFY(r);
    QCOMPARE(r->text, shown);
    // formatAddress, given only ip and scopeId, must agree with the text parseNumeric stored.
    QCOMPARE(NameLookup::formatAddress(r->ip, r->scopeId), shown);
    const auto again = NameLookup::parseNumeric(r->text);
    QVERIFY2(again, qPrintable(r->text));
    QVERIFY(again->ip == r->ip);
    QCOMPARE(again->scopeId, r->scopeId);
    QCOMPARE(again->text, shown);
  }

  // Control characters never reach the resolver either, and the message
  // shows them.
  void controlCharactersRefused() {
    // The length 15 keeps the NUL and the newline. resolve answers NotFound with EINVAL and writes
    // each control character as a two-digit hex escape in the message.
    const auto f = NameLookup::resolve(QString::fromLatin1("127.0.0.1\0junk\n", 15), nullptr);
    QCOMPARE(f.status, NameLookup::Status::NotFound);
    QCOMPARE(f.code, EINVAL);
    QCOMPARE(f.message, QStringLiteral("\"127.0.0.1\\x00junk\\x0a\" is not a valid host name."));
  }

  // An offer is kept under the giver and the exact name. The giver cannot take it back, a name
  // differing only in case misses, and a take removes it.
  void handoffGoesOnceToAnotherEngine() {
    QObject giver, taker;
    const auto node = NameLookup::parseNumeric(QStringLiteral("10.77.1.2"));
    QVERIFY(node);
    NodeHandoff::offer(&giver, QStringLiteral("r2.example.net"), *node);
    QVERIFY(!NodeHandoff::take(&giver, QStringLiteral("r2.example.net")));  // not to itself
    QVERIFY(!NodeHandoff::take(&taker, QStringLiteral("R2.example.net")));  // exactly that name
    const auto taken = NodeHandoff::take(&taker, QStringLiteral("r2.example.net"));
    QVERIFY(taken);
    QCOMPARE(taken->text, QStringLiteral("10.77.1.2"));
    QVERIFY(!NodeHandoff::take(&taker, QStringLiteral("r2.example.net")));  // once
  }

  // Each row is one way an offer for the same name disappears before the take.
  void handoffIsWithdrawn_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("the event loop ran") << "events";
    QTest::newRow("the giver was told another host") << "withdraw";
    QTest::newRow("a newer offer") << "newer";
  }

  void handoffIsWithdrawn() {
    QFETCH(QString, how);
    QObject giver, other, taker;
    const auto node = NameLookup::parseNumeric(QStringLiteral("10.77.0.2"));
    NodeHandoff::offer(&giver, QStringLiteral("dup.example.net"), *node);
    // Returning to the event loop drops the offer, so it lasts only until then.
    if (how == QLatin1String("events")) QCoreApplication::processEvents();
    if (how == QLatin1String("withdraw")) NodeHandoff::withdraw(&giver);
    const auto second = NameLookup::parseNumeric(QStringLiteral("10.77.1.2"));
    // An offer of the same name from another giver replaces the first rather than adding to it.
    if (how == QLatin1String("newer"))
      NodeHandoff::offer(&other, QStringLiteral("dup.example.net"), *second);
    const auto taken = NodeHandoff::take(&taker, QStringLiteral("dup.example.net"));
    if (how == QLatin1String("newer")) {
      // Two nodes of one name: the one named last.
      QVERIFY(taken);
      QCOMPARE(taken->text, QStringLiteral("10.77.1.2"));
    } else {
      QVERIFY(!taken);
    }
  }
};

// QTEST_GUILESS_MAIN makes a QCoreApplication, which the event-loop row needs for processEvents.
QTEST_GUILESS_MAIN(TestNameLookup)
#include "tst_name_lookup.moc"
