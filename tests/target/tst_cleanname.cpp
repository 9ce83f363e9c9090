/*
 * Table-driven checks of how typed host text becomes the name the engine gets. CleanName strips
 * scheme, user info and path in place, EngineHostName trims blanks, and SplitHostPort takes the
 * port and the bracket forms. hostAndPort runs all three in that order, as typed text goes to the
 * engine. checkList checks how CheckList adds the box's text to an editable combo box's items.
 */
#include <QComboBox>
#include <QtTest>

#include "target/CleanName.h"
#include "target/HostPort.h"
#include "window/HostHistory.h"

using namespace sonarello;

class TestCleanName : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void cleanName_data() {
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    QTest::newRow("bare host") << "www.example.com"
                               << "www.example.com";
    QTest::newRow("bare address") << "192.0.2.7"
                                  << "192.0.2.7";
    QTest::newRow("IPv6 address") << "2001:db8::1"
                                  << "2001:db8::1";
    // Only the host part is kept: the scheme, the path and the query all go.
    QTest::newRow("http scheme and path") << "http://www.example.com/index.html"
                                          << "www.example.com";
    QTest::newRow("https scheme and path") << "https://secure.example.org/a/b?c=d"
                                           << "secure.example.org";
    QTest::newRow("ftp scheme") << "ftp://files.example.net/pub/"
                                << "files.example.net";
    // Only the scheme's case is ignored; the host keeps the case it was typed in.
    QTest::newRow("scheme in capitals, case kept") << "HTTP://Host.Example.COM/X"
                                                   << "Host.Example.COM";
    QTest::newRow("mixed-case scheme") << "HtTpS://MiXeD.example"
                                       << "MiXeD.example";
    QTest::newRow("host and path") << "example.com/some/path"
                                   << "example.com";
    QTest::newRow("host with port") << "http://example.com:8080/x"
                                    << "example.com:8080";
    // With nothing after "//", the expected result is the scheme and its colon, not an empty name.
    QTest::newRow("bare http scheme") << "http://"
                                      << "http:";
    QTest::newRow("bare https scheme") << "https://"
                                       << "https:";
    // Blanks before a scheme go along with it, yet the "blanks around are kept" row below shows
    // blanks are left alone when no scheme is present.
    QTest::newRow("leading blank before scheme") << " http://www.example.com/"
                                                 << "www.example.com";
    QTest::newRow("leading tab and blanks before scheme") << "\t  https://example.com"
                                                          << "example.com";
    // A scheme later in the text does not count; only the first path slash cuts the text.
    QTest::newRow("scheme inside a query") << "example.com/?next=http://other.example/"
                                           << "example.com";
    // When the text starts with a path slash, nothing is left before it.
    QTest::newRow("leading slash") << "/path"
                                   << "";
    QTest::newRow("blanks only") << "   "
                                 << "   ";
    QTest::newRow("blanks around are kept") << " example.com\t"
                                            << " example.com\t";
    QTest::newRow("user and password") << "http://user:pw@example.com/"
                                       << "example.com";
    QTest::newRow("user only, with port") << "https://me@example.com:8443/x"
                                          << "example.com:8443";
    QTest::newRow("user info without a scheme") << "user:pw@example.com"
                                                << "example.com";
    QTest::newRow("\"@\" inside user info") << "ftp://a@b:c@files.example/"
                                            << "files.example";
    // The "@" in this row and the next is past the host, so it is not read as user info and the
    // text stays whole.
    QTest::newRow("\"@\" in a query stays") << "example.com?to=a@b"
                                            << "example.com?to=a@b";
    QTest::newRow("\"@\" in a fragment stays") << "example.com#a@b"
                                               << "example.com#a@b";
    // User info followed by nothing yields an empty name, unlike the bare scheme rows above.
    QTest::newRow("user info and nothing after") << "http://user@/"
                                                 << "";
    QTest::newRow("empty") << ""
                           << "";
  }
  void cleanName() {
    QFETCH(QString, in);
    QFETCH(QString, out);
    QString arg = in;
    QCOMPARE(CleanName(arg), out);
    // CleanName is checked twice: for its return value and for the text it rewrote in place.
    QCOMPARE(arg, out);  // the argument holds the same cleaned text
  }

  void engineHostName_data() {
    QTest::addColumn<QString>("cleaned");
    QTest::addColumn<QString>("name");
    QTest::newRow("bare") << "example.com"
                          << "example.com";
    QTest::newRow("trailing blank") << "127.0.0.1 "
                                    << "127.0.0.1";
    QTest::newRow("leading blanks and tab") << " \t example.com"
                                            << "example.com";
    // Only the ends are trimmed: " a b " keeps its inner blank and becomes "a b".
    QTest::newRow("inner blank stays") << " a b "
                                       << "a b";
    QTest::newRow("blanks only") << "   "
                                 << "";
  }
  void engineHostName() {
    QFETCH(QString, cleaned);
    QFETCH(QString, name);
    QCOMPARE(EngineHostName(cleaned), name);
  }

  // The host box's text as typed, all the way to the host and port the
  // engine gets: cleaning first, then the colon and bracket forms.
  void hostAndPort_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");  // -1: refused
    QTest::newRow("name") << "example.com"
                          << "example.com" << 0;
    QTest::newRow("name and port") << "example.com:443"
                                   << "example.com" << 443;
    QTest::newRow("address and port") << "192.0.2.7:22"
                                      << "192.0.2.7" << 22;
    QTest::newRow("URL with port and path") << "https://example.com:8443/x"
                                            << "example.com" << 8443;
    QTest::newRow("URL with user info and port") << "http://u:pw@example.com:80/"
                                                 << "example.com" << 80;
    QTest::newRow("blanks around") << "  example.com:25 "
                                   << "example.com" << 25;
    QTest::newRow("bare IPv6 address") << "2001:db8::1"
                                       << "2001:db8::1" << 0;
    QTest::newRow("IPv6 loopback") << "::1"
                                   << "::1" << 0;
    QTest::newRow("bracketed IPv6") << "[2001:db8::1]"
                                    << "2001:db8::1" << 0;
    QTest::newRow("bracketed IPv6 and port") << "[2001:db8::1]:443"
                                             << "2001:db8::1" << 443;
    QTest::newRow("bracketed with zone") << "[fe80::1%eth0]:22"
                                         << "fe80::1%eth0" << 22;
    QTest::newRow("URL with bracketed IPv6") << "https://[2001:db8::1]:8443/a"
                                             << "2001:db8::1" << 8443;
    QTest::newRow("lowest port") << "h:1"
                                 << "h" << 1;
    QTest::newRow("highest port") << "h:65535"
                                  << "h" << 65535;
    QTest::newRow("leading zeros") << "h:00080"
                                   << "h" << 80;
    // Port 0 is refused along with values above 65535, so 1 to 65535 is the accepted range, as the
    // two rows above show.
    QTest::newRow("port 0") << "h:0"
                            << "" << -1;
    QTest::newRow("port too large") << "h:65536"
                                    << "" << -1;
    QTest::newRow("port far too large") << "h:99999999999"
                                        << "" << -1;
    // A colon with no digits after it is not a port: the whole text stays the host and the port is
    // 0.
    QTest::newRow("colon at the end: no port, the text as it was") << "h:"
                                                                   << "h:" << 0;
    QTest::newRow("bare scheme stays the host it was") << "http://"
                                                       << "http:" << 0;
    QTest::newRow("port with sign") << "h:+80"
                                    << "" << -1;
    QTest::newRow("port with letters") << "h:http"
                                       << "" << -1;
    QTest::newRow("port with blank") << "h: 80"
                                     << "" << -1;
    // An empty host with a valid port is accepted here; an empty host is not refused at this step.
    QTest::newRow("no host, port") << ":80"
                                   << "" << 80;
    QTest::newRow("unclosed bracket") << "[2001:db8::1"
                                      << "" << -1;
    QTest::newRow("empty brackets") << "[]:80"
                                    << "" << -1;
    QTest::newRow("text after bracket") << "[::1]x"
                                        << "" << -1;
    QTest::newRow("bracket and bad port") << "[::1]:0"
                                          << "" << -1;
    QTest::newRow("bracket and empty port") << "[::1]:"
                                            << "" << -1;
    QTest::newRow("nested bracket") << "[[::1]]:80"
                                    << "" << -1;
  }
  void hostAndPort() {
    QFETCH(QString, typed);
    QFETCH(QString, host);
    QFETCH(int, port);
    QString text = typed;
    // Each step takes the one before it as input, so CleanName's in-place rewrite of text does not
    // matter to this test.
    const HostPort split = SplitHostPort(EngineHostName(CleanName(text)));
    if (port < 0) {
      // On an unexpected success, the host that came out is printed to show what was wrongly
      // accepted.
      QVERIFY2(!split.ok(), qPrintable(split.host));
      // Every refusal is expected to start its message with a double quote.
      QVERIFY(split.error.startsWith(QLatin1Char('"')));
      return;
    }
    QVERIFY2(split.ok(), qPrintable(split.error));
    QCOMPARE(split.host, host);
    QCOMPARE(int{split.port}, port);
  }

  void checkList_data() {
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("after");
    QTest::newRow("first host") << QStringList{} << "a.example" << QStringList{"a.example"};
    QTest::newRow("new host goes first") << QStringList{"a.example", "b.example"} << "c.example"
                                         << QStringList{"c.example", "a.example", "b.example"};
    // Text that is already an item is left where it is, not moved to the top.
    QTest::newRow("existing host is not moved")
        << QStringList{"a.example", "b.example", "c.example"} << "b.example"
        << QStringList{"a.example", "b.example", "c.example"};
    // Items are compared case by case, so "A.example" counts as new and goes first.
    QTest::newRow("case matters") << QStringList{"a.example"} << "A.example"
                                  << QStringList{"A.example", "a.example"};
    // The box's raw text is what gets stored, so a URL and its cleaned host end up as two items.
    QTest::newRow("raw text is recorded, not the cleaned name")
        << QStringList{"www.example.com"} << "http://www.example.com/"
        << QStringList{"http://www.example.com/", "www.example.com"};
    QStringList many;
    for (int i = 0; i < 25; ++i) many << QStringLiteral("h%1").arg(i);
    // 25 items plus the new one all stay, so CheckList itself does not trim the list.
    QTest::newRow("no limit here") << many << "new" << (QStringList{"new"} + many);
  }
  void checkList() {
    QFETCH(QStringList, before);
    QFETCH(QString, typed);
    QFETCH(QStringList, after);
    QComboBox box;
    box.setEditable(true);
    box.addItems(before);
    box.setEditText(typed);
    CheckList(box);
    QStringList items;
    for (int i = 0; i < box.count(); ++i) items << box.itemText(i);
    QCOMPARE(items, after);
    // Adding the item must not change what the user typed in the edit field.
    QCOMPARE(box.currentText(), typed);
  }
};

QTEST_MAIN(TestCleanName)
#include "tst_cleanname.moc"
