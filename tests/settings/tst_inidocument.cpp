#include <QtTest>

#include "settings/IniDocument.h"

using namespace sonarello;

class TestIniDocument : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void valueLines_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("plain") << "www.example.com" << QByteArray("k=www.example.com");
    QTest::newRow("empty") << "" << QByteArray("k=");
    QTest::newRow("single space") << " " << QByteArray("k=\" \"");
    QTest::newRow("inner spaces stay bare") << "a b" << QByteArray("k=a b");
    QTest::newRow("leading quote") << "\"a" << QByteArray("k=\"\\\"a\"");
    QTest::newRow("trailing quote stays bare") << "a\"" << QByteArray("k=a\"");
    QTest::newRow("backslash bare") << "a\\b" << QByteArray("k=a\\b");
    QTest::newRow("backslash quoted") << " a\\b" << QByteArray("k=\" a\\\\b\"");
    QTest::newRow("control characters") << "a\nb\x01" << QByteArray("k=\"a\\nb\\x01\"");
    QTest::newRow("comment and section signs") << ";[x]#=" << QByteArray("k=;[x]#=");
  }
  // Each value has one line in the file and reads back exactly.
  void valueLines() {
    QFETCH(QString, value);
    QFETCH(QByteArray, line);
    IniDocument doc;
    doc.setValue(QStringLiteral("S"), QStringLiteral("k"), value);
    const QByteArray text = doc.toText();
    QCOMPARE(text, "[S]\n" + line + "\n");
    QCOMPARE(IniDocument::parse(text).value(QStringLiteral("S"), QStringLiteral("k")), value);
  }

  void lenientQuotes_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("value");
    QTest::newRow("unterminated") << QByteArray("k=\"abc") << "\"abc";
    QTest::newRow("lone quote") << QByteArray("k=\"") << "\"";
    QTest::newRow("empty quotes") << QByteArray("k=\"\"") << "";
    QTest::newRow("unknown escape kept") << QByteArray("k=\"a\\qb\"") << "a\\qb";
    QTest::newRow("short hex escape kept") << QByteArray("k=\"\\x4\"") << "\\x4";
    QTest::newRow("hex escape") << QByteArray("k=\"\\x41\"") << "A";
    QTest::newRow("trailing backslash") << QByteArray("k=\"a\\\"") << "a\\";
    QTest::newRow("bare, blanks trimmed") << QByteArray("k =  a b  ") << "a b";
    QTest::newRow("invalid UTF-8") << QByteArray("k=a\xff") << QString::fromUtf8("a\xef\xbf\xbd");
  }
  void lenientQuotes() {
    QFETCH(QByteArray, line);
    QFETCH(QString, value);
    const IniDocument doc = IniDocument::parse("[S]\n" + line + "\n");
    QVERIFY(doc.contains(QStringLiteral("S"), QStringLiteral("k")));
    QCOMPARE(doc.value(QStringLiteral("S"), QStringLiteral("k")), value);
  }

  void sectionsAndOrder() {
    IniDocument doc = IniDocument::parse("top=1\n[B]\nx=1\n[A]\ny=2\n[B]\nz=3\n");
    QCOMPARE(doc.value(QString(), QStringLiteral("top")), QStringLiteral("1"));
    QCOMPARE(doc.value(QStringLiteral("B"), QStringLiteral("z")), QStringLiteral("3"));
    QCOMPARE(doc.value(QStringLiteral("b"), QStringLiteral("z"), QStringLiteral("d")),
             QStringLiteral("d"));  // names are case-sensitive
    doc.setValue(QStringLiteral("A"), QStringLiteral("y"), QStringLiteral("two"));
    doc.setValue(QStringLiteral("C"), QStringLiteral("w"), QStringLiteral("4"));
    QVERIFY(doc.removeSection(QStringLiteral("B")));
    QVERIFY(!doc.removeSection(QStringLiteral("B")));
    // Both parts of B went, with the blank line written before C.
    QCOMPARE(doc.toText(), QByteArray("top=1\n[A]\ny=two\n[C]\nw=4\n"));
  }

  // A file edited by hand keeps what the program does not write, byte for
  // byte: only the line of a changed value is rebuilt.
  void handEditedFileKeptOnWrite_data() {
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("afterKey");
    QTest::addColumn<QByteArray>("after");
    const QByteArray kept = "; made by hand\n[S]\n  k = v  \n# note\nnot a key line\n\n[T]\nt=1\n";
    QTest::newRow("same value: nothing changes") << kept << "S"
                                                 << "k"
                                                 << "v"
                                                 << "" << kept;
    QTest::newRow("changed value keeps the key as spelt")
        << QByteArray("[S]\n  k =  old  \n") << "S"
        << "k"
        << "new"
        << "" << QByteArray("[S]\n  k =  new\n");
    QTest::newRow("CR LF kept on a changed line") << QByteArray("[S]\r\nk=1\r\n") << "S"
                                                  << "k"
                                                  << "2"
                                                  << "" << QByteArray("[S]\r\nk=2\r\n");
    QTest::newRow("CR LF for a new line") << QByteArray("[S]\r\nk=1\r\n") << "S"
                                          << "j"
                                          << "3"
                                          << "" << QByteArray("[S]\r\nk=1\r\nj=3\r\n");
    QTest::newRow("new key after the last key, before the comments that follow")
        << QByteArray("[A]\na=1\n; about B\n\n[B]\nb=1\n") << "A"
        << "c"
        << "2"
        << "" << QByteArray("[A]\na=1\nc=2\n; about B\n\n[B]\nb=1\n");
    QTest::newRow("new key after the key named") << QByteArray("[A]\na=1\nz=9\n") << "A"
                                                 << "b"
                                                 << "2"
                                                 << "a" << QByteArray("[A]\na=1\nb=2\nz=9\n");
    QTest::newRow("new key in a section with only a comment")
        << QByteArray("[A]\n; nothing yet\n\n[B]\n") << "A"
        << "k"
        << "1"
        << "" << QByteArray("[A]\n; nothing yet\nk=1\n\n[B]\n");
    QTest::newRow("new section after a blank line") << QByteArray("[A]\na=1\n") << "B"
                                                    << "b"
                                                    << "1"
                                                    << "" << QByteArray("[A]\na=1\n\n[B]\nb=1\n");
    QTest::newRow("no line break at the end, same value") << QByteArray("[A]\na=1") << "A"
                                                          << "a"
                                                          << "1"
                                                          << "" << QByteArray("[A]\na=1");
    QTest::newRow("no line break at the end, new value") << QByteArray("[A]\na=1") << "A"
                                                         << "a"
                                                         << "2"
                                                         << "" << QByteArray("[A]\na=2");
    QTest::newRow("no line break at the end, new key") << QByteArray("[A]\na=1") << "A"
                                                       << "b"
                                                       << "2"
                                                       << "" << QByteArray("[A]\na=1\nb=2\n");
    QTest::newRow("byte order mark kept") << QByteArray("\xef\xbb\xbf[A]\na=1\n") << "A"
                                          << "a"
                                          << "2"
                                          << "" << QByteArray("\xef\xbb\xbf[A]\na=2\n");
    QTest::newRow("repeated key: the last one is written") << QByteArray("[A]\nk=1\nk=2\n") << "A"
                                                           << "k"
                                                           << "3"
                                                           << "" << QByteArray("[A]\nk=1\nk=3\n");
    QTest::newRow("repeated section: a new key goes to its last part")
        << QByteArray("[A]\nx=1\n[B]\ny=1\n[A]\nz=1\n") << "A"
        << "w"
        << "2"
        << "" << QByteArray("[A]\nx=1\n[B]\ny=1\n[A]\nz=1\nw=2\n");
    QTest::newRow("quoted value replaced") << QByteArray("[A]\nk=\" \"\n") << "A"
                                           << "k"
                                           << "a"
                                           << "" << QByteArray("[A]\nk=a\n");
    QTest::newRow("value that needs quotes") << QByteArray("[A]\nk=a\n") << "A"
                                             << "k"
                                             << " "
                                             << "" << QByteArray("[A]\nk=\" \"\n");
  }
  void handEditedFileKeptOnWrite() {
    QFETCH(QByteArray, before);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, afterKey);
    QFETCH(QByteArray, after);
    IniDocument doc = IniDocument::parse(before);
    QCOMPARE(IniDocument::parse(before).toText(), before);  // read and written unchanged
    doc.setValue(section, key, value, afterKey);
    QCOMPARE(doc.toText(), after);
    QCOMPARE(IniDocument::parse(after).value(section, key), value);
  }
};

QTEST_MAIN(TestIniDocument)
#include "tst_inidocument.moc"
