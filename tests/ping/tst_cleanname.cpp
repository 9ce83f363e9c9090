/*
 * Data-driven QtTest checks for CleanName, EngineHostName and CheckList. Each test slot has a
 * matching `_data` slot that declares columns and adds named rows. QtTest runs the slot once per
 * row, and QFETCH reads that row's columns by name. CleanName is checked both for its return value
 * and for the text it writes back into its argument. CheckList is checked against a real editable
 * QComboBox, item by item.
 */
#include <QComboBox>
#include <QtTest>

#include "ping/CleanName.h"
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
    QTest::newRow("http scheme and path") << "http://www.example.com/index.html"
                                          << "www.example.com";
    QTest::newRow("https scheme and path") << "https://secure.example.org/a/b?c=d"
                                           << "secure.example.org";
    QTest::newRow("ftp scheme") << "ftp://files.example.net/pub/"
                                << "files.example.net";
    QTest::newRow("scheme in capitals, case kept") << "HTTP://Host.Example.COM/X"
                                                   << "Host.Example.COM";
    QTest::newRow("mixed-case scheme") << "HtTpS://MiXeD.example"
                                       << "MiXeD.example";
    QTest::newRow("host and path") << "example.com/some/path"
                                   << "example.com";
    QTest::newRow("host with port") << "http://example.com:8080/x"
                                    << "example.com:8080";
    QTest::newRow("bare http scheme") << "http://"
                                      << "http:";
    QTest::newRow("bare https scheme") << "https://"
                                       << "https:";
    QTest::newRow("leading blank before scheme") << " http://www.example.com/"
                                                 << "www.example.com";
    QTest::newRow("leading tab and blanks before scheme") << "\t  https://example.com"
                                                          << "example.com";
    QTest::newRow("scheme inside a query") << "example.com/?next=http://other.example/"
                                           << "example.com";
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
    QTest::newRow("\"@\" in a query stays") << "example.com?to=a@b"
                                            << "example.com?to=a@b";
    QTest::newRow("\"@\" in a fragment stays") << "example.com#a@b"
                                               << "example.com#a@b";
    QTest::newRow("user info and nothing after") << "http://user@/"
                                                 << "";
    QTest::newRow("empty") << ""
                           << "";
  }
  // `in` is copied into `arg` because CleanName also rewrites the text it is given, and the second
  // compare checks that rewrite against the same expected value.
  void cleanName() {
    QFETCH(QString, in);
    QFETCH(QString, out);
    QString arg = in;
    QCOMPARE(CleanName(arg), out);
    QCOMPARE(arg, out);  // the argument holds the same cleaned text
  }

  // The rows expect only leading and trailing blanks and tabs to be trimmed, so " a b " gives "a
  // b" and an all-blank name gives an empty one.
  void engineHostName_data() {
    QTest::addColumn<QString>("cleaned");
    QTest::addColumn<QString>("name");
    QTest::newRow("bare") << "example.com"
                          << "example.com";
    QTest::newRow("trailing blank") << "127.0.0.1 "
                                    << "127.0.0.1";
    QTest::newRow("leading blanks and tab") << " \t example.com"
                                            << "example.com";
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

  // The rows expect text that matches no item exactly, case included, to be inserted at index 0,
  // while an existing match stays where it is. What is stored is the raw typed text, not the
  // cleaned name. The 25-item row expects 26 items afterwards, so no cap is applied.
  void checkList_data() {
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("after");
    QTest::newRow("first host") << QStringList{} << "a.example" << QStringList{"a.example"};
    QTest::newRow("new host goes first") << QStringList{"a.example", "b.example"} << "c.example"
                                         << QStringList{"c.example", "a.example", "b.example"};
    QTest::newRow("existing host is not moved")
        << QStringList{"a.example", "b.example", "c.example"} << "b.example"
        << QStringList{"a.example", "b.example", "c.example"};
    QTest::newRow("case matters") << QStringList{"a.example"} << "A.example"
                                  << QStringList{"A.example", "a.example"};
    QTest::newRow("raw text is recorded, not the cleaned name")
        << QStringList{"www.example.com"} << "http://www.example.com/"
        << QStringList{"http://www.example.com/", "www.example.com"};
    QStringList many;
    for (int i = 0; i < 25; ++i) many << QStringLiteral("h%1").arg(i);
    QTest::newRow("no limit here") << many << "new" << (QStringList{"new"} + many);
  }
  void checkList() {
    QFETCH(QStringList, before);
    QFETCH(QString, typed);
    QFETCH(QStringList, after);
    QComboBox box;
    box.setEditable(true);
    box.addItems(before);
    // setEditText changes only the edit field and selects no item, so the box starts with the
    // typed text even when no item matches it.
    box.setEditText(typed);
    CheckList(box);
    QStringList items;
    for (int i = 0; i < box.count(); ++i) items << box.itemText(i);
    QCOMPARE(items, after);
    // After the insertion the edit field must still show exactly what was typed.
    QCOMPARE(box.currentText(), typed);
  }
};

// QTEST_MAIN supplies main() and the application object that the QComboBox in checkList needs. The
// moc include is required because the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TestCleanName)
#include "tst_cleanname.moc"
