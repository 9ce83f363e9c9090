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
    QCOMPARE(doc.toText(), QByteArray("top=1\n\n[A]\ny=two\n\n[C]\nw=4\n"));
  }
};

QTEST_MAIN(TestIniDocument)
#include "tst_inidocument.moc"
