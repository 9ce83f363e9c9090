/*
 * Tests IniDocument's reading, writing and loading of INI text. Values and names must round-trip
 * through toText and parse, and a hand-edited file must keep every byte that a change does not
 * touch. load must stop reading a file whole past given limits and still find the wanted keys. The
 * data-driven slots pair input text or a value with the exact bytes expected, then parse again to
 * check that the result reads back. The load cases write a temporary file and use small limits, so
 * a few lines already exceed them; sys/stat.h supplies mkfifo for the named-pipe case.
 */
#include <sys/stat.h>

#include <QTemporaryDir>
#include <QtTest>

#include "settings/IniDocument.h"

using namespace sonarello;

// Registers LoadStatus as a metatype so it can be a QTest column and be read back with QFETCH.
Q_DECLARE_METATYPE(IniDocument::LoadStatus)

namespace {

// Small enough for test files of a few lines.
IniDocument::Limits smallLimits() {
  // Tiny limits put the load rows over on purpose. Thirteen lines pass maxLines 6, and "a=" with
  // 30 'x' is a 32-byte line past maxLineBytes 24. 5000 newlines run past maxScanBytes 4096.
  IniDocument::Limits l;
  l.maxBytes = 80;
  l.maxLines = 6;
  l.maxLineBytes = 24;
  l.maxScanBytes = 4096;
  return l;
}

// The keys load looks for: "top" in the part before any header (null section), and a and b in S;
// keys such as x are never wanted, so TooLarge results drop them.
const QList<IniDocument::Wanted> kWanted = {{QString(), {QStringLiteral("top")}},
                                            {QStringLiteral("S"), {"a", "b"}}};

}  // namespace

class TestIniDocument : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // A value is quoted only when the bare form would read back differently: a lone blank would be
  // trimmed, a leading quote would open a quoted value, and control characters or lone surrogates
  // cannot stay on one bare line.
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
    // Inside quotes a backslash is doubled, while a bare value keeps it single, as the row before
    // shows.
    QTest::newRow("backslash quoted") << " a\\b" << QByteArray("k=\" a\\\\b\"");
    // Line breaks and other control characters become escapes inside quotes, which keeps the value
    // on one line.
    QTest::newRow("control characters") << "a\nb\x01" << QByteArray("k=\"a\\nb\\x01\"");
    QTest::newRow("comment and section signs") << ";[x]#=" << QByteArray("k=;[x]#=");
    QTest::newRow("lone high surrogate") << QString(QChar(0xd800)) << QByteArray("k=\"\\ud800\"");
    QTest::newRow("lone low surrogate after text")
        << QStringLiteral("a") + QChar(0xdc00) << QByteArray("k=\"a\\udc00\"");
    QTest::newRow("surrogates in the wrong order")
        << QString(QChar(0xdc00)) + QChar(0xd800) << QByteArray("k=\"\\udc00\\ud800\"");
    // Here U+FEFF follows "k=", not the start of the file, so its raw UTF-8 bytes stay bare and
    // read back as a character.
    QTest::newRow("leading U+FEFF is no byte order mark")
        << QString(QChar(0xfeff)) + QStringLiteral("x") << QByteArray("k=\xef\xbb\xbfx");
    QTest::newRow("surrogate pair stays bare")
        << QString::fromUtf8("\xf0\x9f\x98\x80") << QByteArray("k=\xf0\x9f\x98\x80");
  }
  // Each value has one line in the file and reads back exactly.
  void valueLines() {
    QFETCH(QString, value);
    QFETCH(QByteArray, line);
    IniDocument doc;
    doc.setValue(QStringLiteral("S"), QStringLiteral("k"), value);
    const QByteArray text = doc.toText();
    // setValue on an empty document creates the section header line before the key line.
    QCOMPARE(text, "[S]\n" + line + "\n");
    QCOMPARE(IniDocument::parse(text).value(QStringLiteral("S"), QStringLiteral("k")), value);
  }

  // Malformed quoting is read literally, not rejected, so a hand-made line never loses its value.
  void lenientQuotes_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("value");
    // An unterminated quote keeps everything after '=', the quote included.
    QTest::newRow("unterminated") << QByteArray("k=\"abc") << "\"abc";
    QTest::newRow("lone quote") << QByteArray("k=\"") << "\"";
    QTest::newRow("empty quotes") << QByteArray("k=\"\"") << "";
    // Escapes that are unknown or too short keep their backslash and characters unchanged.
    QTest::newRow("unknown escape kept") << QByteArray("k=\"a\\qb\"") << "a\\qb";
    QTest::newRow("short hex escape kept") << QByteArray("k=\"\\x4\"") << "\\x4";
    QTest::newRow("hex escape") << QByteArray("k=\"\\x41\"") << "A";
    QTest::newRow("trailing backslash") << QByteArray("k=\"a\\\"") << "a\\";
    // A bare value and its key are trimmed of the blanks around them.
    QTest::newRow("bare, blanks trimmed") << QByteArray("k =  a b  ") << "a b";
    // An invalid byte decodes to U+FFFD, as QString::fromUtf8 does.
    QTest::newRow("invalid UTF-8") << QByteArray("k=a\xff") << QString::fromUtf8("a\xef\xbf\xbd");
    QTest::newRow("surrogate escape") << QByteArray("k=\"\\ud800\"") << QString(QChar(0xd800));
    QTest::newRow("short surrogate escape kept") << QByteArray("k=\"\\u41\"") << "\\u41";
  }
  void lenientQuotes() {
    QFETCH(QByteArray, line);
    QFETCH(QString, value);
    const IniDocument doc = IniDocument::parse("[S]\n" + line + "\n");
    QVERIFY(doc.contains(QStringLiteral("S"), QStringLiteral("k")));
    QCOMPARE(doc.value(QStringLiteral("S"), QStringLiteral("k")), value);
  }

  // Names the document writes read back as the same names, with the same
  // value; names that could not are refused and change nothing.
  void names_data() {
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("text");  // null: refused
    // A bare "[k=v]" would read as a section header, so the value "v]" is quoted to keep the line
    // a key line.
    QTest::newRow("key like a header start") << "S"
                                             << "[k"
                                             << "v]" << QByteArray("[S]\n[k=\"v]\"\n");
    // The line "[k]=" ends with '=', not ']', so it reads as the key "[k]" with an empty value.
    QTest::newRow("bracketed key") << "S"
                                   << "[k]"
                                   << "" << QByteArray("[S]\n[k]=\n");
    QTest::newRow("before any header") << ""
                                       << "[k"
                                       << "]" << QByteArray("[k=\"]\"\n");
    // The header "[a]b]" reads back as the section a]b.
    QTest::newRow("section with brackets") << "a]b"
                                           << "k"
                                           << "v" << QByteArray("[a]b]\nk=v\n");
    // The refused rows are names that could not read back as written: empty, holding '=', starting
    // with the comment sign ';', with blanks that reading would trim, with line breaks, or with a
    // lone surrogate.
    QTest::newRow("empty key") << "S"
                               << ""
                               << "v" << QByteArray();
    QTest::newRow("key with '='") << "S"
                                  << "a=b"
                                  << "v" << QByteArray();
    QTest::newRow("key of a comment") << "S"
                                      << ";k"
                                      << "v" << QByteArray();
    QTest::newRow("key with blanks around") << "S"
                                            << " k"
                                            << "v" << QByteArray();
    QTest::newRow("key with a line break") << "S"
                                           << "a\nb"
                                           << "v" << QByteArray();
    QTest::newRow("key with a lone surrogate")
        << "S" << QString(QChar(0xd800)) << "v" << QByteArray();
    // In the top section the key line would open the file, where a leading U+FEFF does not read
    // back as part of the key.
    QTest::newRow("key starting with U+FEFF")
        << "" << QString(QChar(0xfeff)) + QStringLiteral("k") << "v" << QByteArray();
    QTest::newRow("section with blanks around") << " S"
                                                << "k"
                                                << "v" << QByteArray();
    QTest::newRow("section with a line break") << "S\n"
                                               << "k"
                                               << "v" << QByteArray();
  }
  void names() {
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QByteArray, text);
    IniDocument doc;
    // setValue returns whether the name was accepted; a refused call leaves the document empty, so
    // toText gives an empty array.
    QCOMPARE(doc.setValue(section, key, value), !text.isNull());
    QCOMPARE(doc.toText(), text.isNull() ? QByteArray() : text);
    if (text.isNull()) return;
    const IniDocument again = IniDocument::parse(text);
    QVERIFY(again.contains(section, key));
    QCOMPARE(again.value(section, key), value);
    // A second parse and write must give the same bytes, so the written form is stable.
    QCOMPARE(again.toText(), text);
  }

  // A copy is a document of its own.
  void copiesAreIndependent() {
    const QByteArray text = "[S]\nk=1\n";
    const IniDocument original = IniDocument::parse(text);
    // The copy is changed after it is made; the original's value and its text must stay as they
    // were parsed.
    IniDocument copy = original;
    copy.setValue(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("2"));
    QCOMPARE(original.value(QStringLiteral("S"), QStringLiteral("k")), QStringLiteral("1"));
    QCOMPARE(original.toText(), text);
    QCOMPARE(copy.toText(), QByteArray("[S]\nk=2\n"));
  }

  // A file within the limits is read whole; past them, only the wanted
  // keys are looked for, with the same reading rules.
  void load_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<IniDocument::LoadStatus>("status");
    QTest::addColumn<QByteArray>("kept");
    // False where the limits hide a value that a whole parse would find, so that comparison is
    // skipped.
    QTest::addColumn<bool>("readsAsWhole");  // the wanted values are those of the whole file
    using S = IniDocument::LoadStatus;
    const QByteArray blank(8, '\n');
    // Within the limits the file is read whole: status Read, with the comment and the unwanted x
    // kept.
    QTest::newRow("within") << QByteArray("top=1\n[S]\na=2\n; c\nx=9\n") << S::Read
                            << QByteArray("top=1\n[S]\na=2\n; c\nx=9\n") << true;
    QTest::newRow("empty") << QByteArray() << S::Read << QByteArray() << true;
    // The file has 13 lines, more than 6, so the result is TooLarge. The blanks and x are dropped,
    // and the final b=3 gains a line break.
    QTest::newRow("too many lines") << "top=1\n[S]\na=2\n" + blank + "x=9\nb=3" << S::TooLarge
                                    << QByteArray("top=1\n[S]\na=2\nb=3\n") << true;
    // The 102-byte comment line is skipped, [T] is not wanted, and the two S parts merge under one
    // header.
    QTest::newRow("too many bytes, long line skipped, other section ignored")
        << "[S]\na=1\n; " + QByteArray(100, 'x') + "\n[T]\na=5\n[S]\nb=4\n"
        << S::TooLarge << QByteArray("[S]\na=1\nb=4\n") << true;
    // "[ S ]" names S and the last a wins. Its key line keeps its bytes and blanks, while the
    // header is rebuilt as "[S]".
    QTest::newRow("last of a repeated key") << "[S]\na=1\n[T]\na=0\n[ S ]\n a = 2 \n" + blank
                                            << S::TooLarge << QByteArray("[S]\n a = 2 \n") << true;
    // "a=" plus 30 'x' is a 32-byte line, over 24, so a is missing here while a whole parse has
    // it.
    QTest::newRow("long value skipped") << "[S]\na=" + QByteArray(30, 'x') + "\nb=1\n" + blank
                                        << S::TooLarge << QByteArray("[S]\nb=1\n") << false;
    // The [S] section lies past the 4096 scanned bytes and is never reached; nothing is kept, yet
    // the status is still TooLarge.
    QTest::newRow("past the scan") << QByteArray(5000, '\n') + "[S]\na=1\n"
                                   << S::TooLarge << QByteArray() << false;
    // The text has 8 lines, over 6; the kept lines keep the byte order mark and CR LF.
    QTest::newRow("CR LF and byte order mark")
        << "\xef\xbb\xbf[S]\r\na=1\r\n" + QByteArray("\r\n").repeated(6) << S::TooLarge
        << QByteArray("\xef\xbb\xbf[S]\r\na=1\r\n") << true;
    // The two-byte blank before a is taken as a blank, so the line is kept as the key a. "b\xe9"
    // is not the key b.
    QTest::newRow("blank of another script, bytes not UTF-8") << "[S]\n\xc2\xa0"
                                                                 "a=\xe9\nb\xe9=1\n" +
                                                                     blank
                                                              << S::TooLarge
                                                              << QByteArray(
                                                                     "[S]\n\xc2\xa0"
                                                                     "a=\xe9\n")
                                                              << true;
    // ";a=1" is a comment, and "[a=2]" opens another section, so b=3 does not belong to S.
    QTest::newRow("comment and header look-alikes")
        << "[S]\n;a=1\n[a=2]\nb=3\n" + blank << S::TooLarge << QByteArray() << true;
    // "[]" names the empty section, which is the same part as the top, so top=7 counts as the
    // wanted top.
    QTest::newRow("header [] continues the top")
        << "[]\ntop=7\n" + blank << S::TooLarge << QByteArray("[]\ntop=7\n") << true;
  }
  void load() {
    QFETCH(QByteArray, text);
    QFETCH(IniDocument::LoadStatus, status);
    QFETCH(QByteArray, kept);
    QFETCH(bool, readsAsWhole);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("s.ini"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
    f.close();
    IniDocument doc;
    // load fills doc in place and returns the status, the file size and, on failure, an error
    // text.
    const IniDocument::LoadResult r = IniDocument::load(path, &doc, kWanted, smallLimits());
    QCOMPARE(r.status, status);
    // The size is the whole file's, even when reading stops early.
    QCOMPARE(r.size, qint64(text.size()));
    QCOMPARE(doc.toText(), kept);
    if (!readsAsWhole) return;
    const IniDocument whole = IniDocument::parse(text);
    for (const IniDocument::Wanted& w : kWanted) {
      for (const QString& k : w.keys) {
        QCOMPARE(doc.value(w.section, k, QStringLiteral("-")),
                 whole.value(w.section, k, QStringLiteral("-")));
      }
    }
  }

  void loadWhatIsNoFile() {
    QTemporaryDir dir;
    IniDocument doc;
    QCOMPARE(IniDocument::load(dir.filePath(QStringLiteral("none")), &doc).status,
             IniDocument::LoadStatus::Missing);
    // A directory exists but is no file: Failed, with a message.
    IniDocument::LoadResult r = IniDocument::load(dir.path(), &doc);
    QCOMPARE(r.status, IniDocument::LoadStatus::Failed);
    QVERIFY(!r.error.isEmpty());
    // A pipe with no writer would block the start for good.
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    // The pipe must be created, or the case below would test nothing.
    QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QCOMPARE(IniDocument::load(fifo, &doc).status, IniDocument::LoadStatus::Failed);
  }

  void sectionsAndOrder() {
    // B appears in two parts; lookups see the keys of both.
    IniDocument doc = IniDocument::parse("top=1\n[B]\nx=1\n[A]\ny=2\n[B]\nz=3\n");
    QCOMPARE(doc.value(QString(), QStringLiteral("top")), QStringLiteral("1"));
    QCOMPARE(doc.value(QStringLiteral("B"), QStringLiteral("z")), QStringLiteral("3"));
    // The lookup misses, so value returns the given default "d".
    QCOMPARE(doc.value(QStringLiteral("b"), QStringLiteral("z"), QStringLiteral("d")),
             QStringLiteral("d"));  // names are case-sensitive
    doc.setValue(QStringLiteral("A"), QStringLiteral("y"), QStringLiteral("two"));
    // C does not exist yet, so it is appended as a new section at the end.
    doc.setValue(QStringLiteral("C"), QStringLiteral("w"), QStringLiteral("4"));
    // removeSection returns whether anything was removed, so a second call returns false.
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
    // The comment, the spaced key line, the '#' line, the line without '=' and the blank line must
    // all survive untouched.
    const QByteArray kept = "; made by hand\n[S]\n  k = v  \n# note\nnot a key line\n\n[T]\nt=1\n";
    QTest::newRow("same value: nothing changes") << kept << "S"
                                                 << "k"
                                                 << "v"
                                                 << "" << kept;
    // The line keeps its text up to the value ("  k =  ") and takes the new value; the old
    // trailing blanks go.
    QTest::newRow("changed value keeps the key as spelt")
        << QByteArray("[S]\n  k =  old  \n") << "S"
        << "k"
        << "new"
        << "" << QByteArray("[S]\n  k =  new\n");
    QTest::newRow("CR LF kept on a changed line") << QByteArray("[S]\r\nk=1\r\n") << "S"
                                                  << "k"
                                                  << "2"
                                                  << "" << QByteArray("[S]\r\nk=2\r\n");
    // A new line takes the file's CR LF ending, not a bare line feed.
    QTest::newRow("CR LF for a new line") << QByteArray("[S]\r\nk=1\r\n") << "S"
                                          << "j"
                                          << "3"
                                          << "" << QByteArray("[S]\r\nk=1\r\nj=3\r\n");
    // The new key goes after the section's last key line, ahead of the comment and blank line that
    // come before [B].
    QTest::newRow("new key after the last key, before the comments that follow")
        << QByteArray("[A]\na=1\n; about B\n\n[B]\nb=1\n") << "A"
        << "c"
        << "2"
        << "" << QByteArray("[A]\na=1\nc=2\n; about B\n\n[B]\nb=1\n");
    // afterKey names the key the new one follows, placing b between a and z.
    QTest::newRow("new key after the key named") << QByteArray("[A]\na=1\nz=9\n") << "A"
                                                 << "b"
                                                 << "2"
                                                 << "a" << QByteArray("[A]\na=1\nb=2\nz=9\n");
    // With no key in the section, the new key follows the comment and stays before the blank line.
    QTest::newRow("new key in a section with only a comment")
        << QByteArray("[A]\n; nothing yet\n\n[B]\n") << "A"
        << "k"
        << "1"
        << "" << QByteArray("[A]\n; nothing yet\nk=1\n\n[B]\n");
    // A new section is appended after a blank line.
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
    // Adding a line to text with no final break adds one before the new line and one after it.
    QTest::newRow("no line break at the end, new key") << QByteArray("[A]\na=1") << "A"
                                                       << "b"
                                                       << "2"
                                                       << "" << QByteArray("[A]\na=1\nb=2\n");
    QTest::newRow("byte order mark kept") << QByteArray("\xef\xbb\xbf[A]\na=1\n") << "A"
                                          << "a"
                                          << "2"
                                          << "" << QByteArray("\xef\xbb\xbf[A]\na=2\n");
    // The last occurrence is the one that gives the value, so only that line is rewritten.
    QTest::newRow("repeated key: the last one is written") << QByteArray("[A]\nk=1\nk=2\n") << "A"
                                                           << "k"
                                                           << "3"
                                                           << "" << QByteArray("[A]\nk=1\nk=3\n");
    // A new key joins the last part of a repeated section.
    QTest::newRow("repeated section: a new key goes to its last part")
        << QByteArray("[A]\nx=1\n[B]\ny=1\n[A]\nz=1\n") << "A"
        << "w"
        << "2"
        << "" << QByteArray("[A]\nx=1\n[B]\ny=1\n[A]\nz=1\nw=2\n");
    QTest::newRow("quoted value replaced") << QByteArray("[A]\nk=\" \"\n") << "A"
                                           << "k"
                                           << "a"
                                           << "" << QByteArray("[A]\nk=a\n");
    // Rewritten lines follow the same quoting rules as valueLines.
    QTest::newRow("value that needs quotes") << QByteArray("[A]\nk=a\n") << "A"
                                             << "k"
                                             << " "
                                             << "" << QByteArray("[A]\nk=\" \"\n");
    // Bytes that are not UTF-8 stay as they are until their value changes.
    QTest::newRow("Latin-1 comment") << QByteArray("; caf\xe9\n[A]\na=1\n") << "A"
                                     << "a"
                                     << "2"
                                     << "" << QByteArray("; caf\xe9\n[A]\na=2\n");
    // The value reads as "caf" plus U+FFFD; setting that same string counts as unchanged, so the
    // original byte and CR LF stay.
    QTest::newRow("Latin-1 value written back as read")
        << QByteArray("[A]\nh=caf\xe9\r\n") << "A"
        << "h" << QString::fromUtf8("caf\xef\xbf\xbd") << "" << QByteArray("[A]\nh=caf\xe9\r\n");
    // The length is given because the text holds NUL bytes, where the plain constructor would
    // stop.
    QTest::newRow("NUL and stray bytes on other lines")
        << QByteArray("[A]\n\x00\xff\xfe\n\xc3=\x80\na=1\n", 17) << "A"
        << "a"
        << "2"
        << "" << QByteArray("[A]\n\x00\xff\xfe\n\xc3=\x80\na=2\n", 17);
    // The key is found by its decoded name, while its raw bytes and the tab before the value are
    // kept.
    QTest::newRow("changed value keeps the key's bytes")
        << QByteArray("[A]\n k\xe9 =\told\n") << "A" << QString::fromUtf8("k\xef\xbf\xbd") << "new"
        << "" << QByteArray("[A]\n k\xe9 =\tnew\n");
    QTest::newRow("new key among Latin-1 lines") << QByteArray("[A]\nx=\xe9\n; \xe9\n") << "A"
                                                 << "b"
                                                 << "2"
                                                 << "" << QByteArray("[A]\nx=\xe9\nb=2\n; \xe9\n");
  }
  void handEditedFileKeptOnWrite() {
    QFETCH(QByteArray, before);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, afterKey);
    QFETCH(QByteArray, after);
    IniDocument doc = IniDocument::parse(before);
    // Each row's input must first write back unchanged, or the comparison after the edit would
    // mean little.
    QCOMPARE(IniDocument::parse(before).toText(), before);  // read and written unchanged
    doc.setValue(section, key, value, afterKey);
    QCOMPARE(doc.toText(), after);
    // The edited text must read back the value that was set.
    QCOMPARE(IniDocument::parse(after).value(section, key), value);
  }
};

// Runs the tests with an application object created by QTEST_MAIN.
QTEST_MAIN(TestIniDocument)
#include "tst_inidocument.moc"
