/*
 * Tests the classic settings store end to end against a real file in a temporary folder: defaults
 * when nothing is there, the exact text an exit writes, how numbers, the loop flag and host slots
 * are read, and how hand edits, foreign keys and line endings survive a rewrite. A start is
 * ReadSettings followed by RestoreHostHistory, and an exit is CaptureHostHistory, SaveSettings and
 * SaveLastHost in that order; the helpers startInto and exitWith run these sequences with a fresh
 * store each time. The failure tests use a blocking file, a pipe and a process file-size limit,
 * and check lastError, notice and the bytes left on disk. The last two tests cover the separate
 * additions file kept beside the classic one.
 */
#include <sys/resource.h>
#include <sys/stat.h>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>

#include "settings/IniDocument.h"
#include "settings/OwnSettings.h"
#include "settings/PingSettings.h"
#include "settings/SettingsStore.h"
#include "window/HostHistory.h"

using namespace sonarello;

namespace {

// A file that cannot be opened reads as an empty array, so a missing file compares equal to an
// empty one; tests that must tell them apart use QFile::exists.
QByteArray readAll(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return QByteArray();
  return f.readAll();
}

// Parent folders are created first because init deletes the whole conf folder before every test. A
// failed QVERIFY here returns only from this helper, but the failure is still recorded for the
// test.
void writeAll(const QString& path, const QByteArray& text) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  QCOMPARE(f.write(text), text.size());
}

// Collects only the list items in order; the edit text, which may not be an item, is checked
// separately through currentText.
QStringList entries(const QComboBox& box) {
  QStringList out;
  for (int i = 0; i < box.count(); ++i) out << box.itemText(i);
  return out;
}

// The "Host Setup" lines the store writes for these 20 slot texts.
QByteArray hostSection(const QStringList& slotLines, const QByteArray& lastHostLine) {
  QByteArray out = "[Host Setup]\n";
  // Always emits all 20 slots; value(i) yields an empty string past the list's end, so
  // {"A","B","C"} gives Host List3 to Host List19 with nothing after the equals sign.
  for (int i = 0; i < 20; ++i) {
    out += "Host List" + QByteArray::number(i) + "=" + slotLines.value(i).toUtf8() + "\n";
  }
  // A null array leaves the key out entirely, while an empty but non-null one writes a "Last
  // Host=" line with no value.
  if (!lastHostLine.isNull()) out += "Last Host=" + lastHostLine + "\n";
  return out;
}

// Makes every write that grows a file past `bytes` fail, for this process,
// until it goes out of scope. Works for root too, unlike file modes.
class FileSizeLimit {
 public:
  // SIGXFSZ is ignored first, so a write that crosses the limit fails with an error instead of
  // ending the test process; only the soft limit is lowered, and the hard limit is left as it was.
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  // Restores the saved limit before the previous signal handler, so no write can raise the signal
  // while it is still ignored and the limit still low.
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previousHandler_);
  }

 private:
  // The limits in force before construction, written back by the destructor.
  rlimit saved_{};
  // The SIGXFSZ handler that std::signal returned, put back on destruction.
  void (*previousHandler_)(int) = nullptr;
};

}  // namespace

// Each test function works in the conf subfolder of one temporary directory, which init empties,
// so no settings file carries over between tests.
class TestSettingsStore : public QObject {
  Q_OBJECT

 private:
  // Lives as long as the test object, so its path stays the same across test functions.
  QTemporaryDir dir_;
  // The same nested path every time, so the store has to create two folder levels on its first
  // save.
  QString path() const { return dir_.path() + QStringLiteral("/conf/Sonarello/Sonarello.ini"); }

  // One full exit: the shutdown calls in their order.
  void exitWith(PingSettings& s, QComboBox& box) {
    // A new store per exit, so the test also covers a store that never read the file before
    // saving.
    SettingsStore store(path());
    CaptureHostHistory(s, box);
    store.SaveSettings(s);
    SaveLastHost(store, box);
    // SaveLastHost runs last, so an error here may come from either write.
    QVERIFY2(store.lastError().isEmpty(), qPrintable(store.lastError()));
  }

  // One full start: a fresh store, fresh values and a fresh host box.
  void startInto(PingSettings& s, QComboBox& box) {
    // A new store per start, so nothing read by an earlier store or left in a box can leak into
    // the result.
    SettingsStore store(path());
    store.ReadSettings(s);
    RestoreHostHistory(store, s, box);
  }

 private Q_SLOTS:
  // Runs before every test function; removing conf deletes any file or pipe a previous test left
  // there.
  void init() {
    QVERIFY(dir_.isValid());
    QDir(dir_.path() + QStringLiteral("/conf")).removeRecursively();
  }

  // The variable is put back before the comparisons, so a failing QCOMPARE cannot leave it changed
  // for later tests.
  void defaultPathFollowsTheUserConfigFolder() {
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", dir_.path().toUtf8() + "/xdg");
    const QString p = SettingsStore::defaultPath();
    qputenv("XDG_CONFIG_HOME", saved);
    QCOMPARE(p, dir_.path() + QStringLiteral("/xdg/Sonarello/Sonarello.ini"));
    // A default-constructed store takes the same path that defaultPath reports under the real
    // environment.
    QCOMPARE(SettingsStore().path(), SettingsStore::defaultPath());
  }

  // Every field starts with a non-default value, so the test shows that ReadSettings overwrites
  // each one rather than keeping what was there.
  void emptyStoreGivesDefaults() {
    PingSettings s;
    s.PingSize = 1;
    s.PingInterval = 2;
    s.PingCount = 3;
    s.PingTimeout = 4;
    s.PingContinuous = true;
    s.HostList[0] = QStringLiteral("stale");
    QComboBox box;
    box.setEditable(true);
    startInto(s, box);
    QCOMPARE(s.PingSize, 64);
    QCOMPARE(s.PingInterval, 1000);
    QCOMPARE(s.PingCount, 15);
    QCOMPARE(s.PingTimeout, 6000);
    QCOMPARE(s.PingContinuous, false);
    // A missing file still yields exactly 20 slots, all empty.
    QCOMPARE(s.HostList, QStringList(20, QString()));
    QCOMPARE(box.count(), 0);
    QCOMPARE(box.currentText(), QString());
    QVERIFY(!QFile::exists(path()));  // reading creates nothing
  }

  // The negative timeout shows that values are stored and read back without range checks.
  void exitWritesExactTextAndStartRestoresIt() {
    PingSettings s;
    s.PingSize = 128;
    s.PingInterval = 500;
    s.PingCount = 20;
    s.PingTimeout = -3000;
    s.PingContinuous = true;
    QComboBox box;
    box.setEditable(true);
    box.addItems({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    box.setCurrentIndex(1);
    exitWith(s, box);
    QCOMPARE(box.currentText(), QStringLiteral("B"));  // shows what it showed

    // "Last Host" is the text the box showed, not its last entry.
    QStringList slots = {"A", "B", "C", "\" \""};
    const QByteArray expected =
        "[Setup]\nPacket Size=128\nInterval=500\nHops=20\nTimeout=-3000\nHop Loop=True\n\n" +
        hostSection(slots, "B");
    QCOMPARE(readAll(path()), expected);

    // Any INI reader sees the same keys and values.
    QSettings other(path(), QSettings::IniFormat);
    QCOMPARE(other.value("Host Setup/Host List3").toString(), QStringLiteral(" "));
    QCOMPARE(other.value("Host Setup/Last Host").toString(), QStringLiteral("B"));

    PingSettings next;
    QComboBox nextBox;
    nextBox.setEditable(true);
    startInto(next, nextBox);
    QCOMPARE(next.PingSize, 128);
    QCOMPARE(next.PingInterval, 500);
    QCOMPARE(next.PingCount, 20);
    QCOMPARE(next.PingTimeout, -3000);
    QCOMPARE(next.PingContinuous, true);
    // The fourth slot comes back as a plain space with its quotes removed, which is the same value
    // QSettings reads.
    QCOMPARE(next.HostList.mid(0, 4), QStringList({"A", "B", "C", " "}));
    QCOMPARE(entries(nextBox), QStringList({"A", "B", "C"}));
    QCOMPARE(nextBox.currentText(), QStringLiteral("B"));
    QCOMPARE(nextBox.currentIndex(), 1);

    // A second exit without changes writes the same text again.
    exitWith(next, nextBox);
    // The second exit writes identical bytes, so saving unchanged values does not reformat the
    // file.
    QCOMPARE(readAll(path()), expected);
  }

  void manyEntries_data() {
    QTest::addColumn<int>("count");
    QTest::newRow("exactly 20") << 20;
    QTest::newRow("25: the first 20 are kept") << 25;
  }
  // With 25 entries only the first 20 are stored, and no slot is left for the blank-space marker.
  void manyEntries() {
    QFETCH(int, count);
    PingSettings s;
    QComboBox box;
    box.setEditable(true);
    QStringList hosts;
    for (int i = 0; i < count; ++i) hosts << QStringLiteral("host%1.example").arg(i + 1);
    box.addItems(hosts);
    // Selecting the last entry means that with 25 hosts the shown text, host25.example, is not
    // among the stored slots.
    box.setCurrentIndex(count - 1);
    exitWith(s, box);

    QCOMPARE(s.HostList, hosts.mid(0, 20));  // no marker slot
    // The box showed its last entry, which need not be one of the 20 kept.
    QVERIFY(readAll(path()).endsWith("\nLast Host=" + hosts.last().toUtf8() + "\n"));
    PingSettings next;
    QComboBox nextBox;
    nextBox.setEditable(true);
    startInto(next, nextBox);
    QCOMPARE(entries(nextBox), hosts.mid(0, 20));
    // The restored box shows the Last Host text even though that text is not one of its entries.
    QCOMPARE(nextBox.currentText(), hosts.last());
  }

  // When the box is empty at exit, CaptureHostHistory leaves the slots as ReadSettings loaded
  // them, so old1, old2 and the marker are written back, while Last Host takes the typed edit
  // text.
  void exitWithEmptyBoxKeepsLoadedSlots() {
    writeAll(path(),
             "[Host Setup]\nHost List0=old1\nHost List1=old2\nHost List2=\" \"\nLast Host=old2\n");
    PingSettings s;
    SettingsStore store(path());
    store.ReadSettings(s);
    QComboBox box;  // every host was removed in the Setup dialog
    box.setEditable(true);
    box.setEditText(QStringLiteral("typed"));
    exitWith(s, box);
    // The sections keep the order the file had; "Setup" is new, so it ends it.
    QCOMPARE(
        readAll(path()),
        hostSection({"old1", "old2", "\" \""}, "typed") +
            "\n[Setup]\nPacket Size=64\nInterval=1000\nHops=15\nTimeout=6000\nHop Loop=False\n");
  }

  // With no file and an empty box, all 20 slots are empty, there is no marker, and Last Host is
  // written with an empty value.
  void exitWithEmptyBoxAndEmptyText() {
    PingSettings s;
    QComboBox box;
    box.setEditable(true);
    exitWith(s, box);
    QVERIFY(readAll(path()).endsWith("Host List19=\nLast Host=\n"));
  }

  void numbers_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("isNumber");
    QTest::addColumn<int>("value");
    QTest::newRow("plain") << "250" << true << 250;
    QTest::newRow("negative, loaded unchanged") << "-5" << true << -5;
    QTest::newRow("zero") << "0" << true << 0;
    QTest::newRow("leading zeros") << "007" << true << 7;
    QTest::newRow("plus sign") << "+7" << true << 7;
    QTest::newRow("blanks around") << "  42 " << true << 42;
    QTest::newRow("largest") << "2147483647" << true << 2147483647;
    // Written as -2147483647 - 1 because the literal 2147483648 does not fit in an int.
    QTest::newRow("smallest") << "-2147483648" << true << int(-2147483647 - 1);
    QTest::newRow("one past largest") << "2147483648" << false << 0;
    QTest::newRow("one past smallest") << "-2147483649" << false << 0;
    QTest::newRow("huge") << "99999999999999999999999" << false << 0;
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("words") << "fast" << false << 0;
    QTest::newRow("fraction") << "12.5" << false << 0;
    QTest::newRow("hex") << "0x10" << false << 0;
    QTest::newRow("exponent") << "1e3" << false << 0;
    QTest::newRow("digits then text") << "12ms" << false << 0;
    QTest::newRow("sign alone") << "-" << false << 0;
    QTest::newRow("inner blank") << "1 000" << false << 0;
    // Arabic-Indic digits, which count as digits in Unicode, are rejected like any other non-ASCII
    // text.
    QTest::newRow("other script digits") << QString::fromUtf8("\u0661\u0662") << false << 0;
  }
  // Every number key falls back to its own default when its text is not a
  // whole signed 32-bit number.
  void numbers() {
    QFETCH(QString, text);
    QFETCH(bool, isNumber);
    QFETCH(int, value);
    const QByteArray t = text.toUtf8();
    writeAll(path(), "[Setup]\nPacket Size=" + t + "\nInterval=" + t + "\nHops=" + t +
                         "\nTimeout=" + t + "\n");
    PingSettings s;
    SettingsStore(path()).ReadSettings(s);
    QCOMPARE(s.PingSize, isNumber ? value : 64);
    QCOMPARE(s.PingInterval, isNumber ? value : 1000);
    QCOMPARE(s.PingCount, isNumber ? value : 15);
    QCOMPARE(s.PingTimeout, isNumber ? value : 6000);
  }

  // Any nonzero whole number is true, including one beyond 32 bits; zero, an empty value, words
  // other than true and a missing key are false, and the check for true ignores case.
  void hopLoop_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("continuous");
    QTest::newRow("True") << QByteArray("Hop Loop=True") << true;
    QTest::newRow("False") << QByteArray("Hop Loop=False") << false;
    QTest::newRow("lower case true") << QByteArray("Hop Loop=true") << true;
    QTest::newRow("0") << QByteArray("Hop Loop=0") << false;
    QTest::newRow("-1") << QByteArray("Hop Loop=-1") << true;
    QTest::newRow("1") << QByteArray("Hop Loop=1") << true;
    QTest::newRow("number past 32 bits") << QByteArray("Hop Loop=99999999999") << true;
    QTest::newRow("zeros") << QByteArray("Hop Loop=000") << false;
    QTest::newRow("garbage") << QByteArray("Hop Loop=yes") << false;
    QTest::newRow("empty") << QByteArray("Hop Loop=") << false;
    QTest::newRow("missing") << QByteArray("Other=1") << false;
  }
  void hopLoop() {
    QFETCH(QByteArray, line);
    QFETCH(bool, continuous);
    writeAll(path(), "[Setup]\n" + line + "\n");
    PingSettings s;
    // Starting from the opposite value makes a read that leaves the field untouched fail the
    // comparison.
    s.PingContinuous = !continuous;
    SettingsStore store(path());
    store.ReadSettings(s);
    QCOMPARE(s.PingContinuous, continuous);
    // Whatever spelling was read, saving writes only True or False.
    store.SaveSettings(s);
    QVERIFY(readAll(path()).contains(continuous ? "\nHop Loop=True\n" : "\nHop Loop=False\n"));
  }

  // expectedIndex is -1 when the shown text matches none of the entries.
  void restore_data() {
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QStringList>("expectedEntries");
    QTest::addColumn<QString>("expectedText");
    QTest::addColumn<int>("expectedIndex");
    QTest::newRow("last host not among the entries")
        << QByteArray("Host List0=A\nHost List1=B\nLast Host=elsewhere\n") << QStringList{"A", "B"}
        << "elsewhere" << -1;
    QTest::newRow("last host among the entries")
        << QByteArray("Host List0=A\nHost List1=B\nLast Host=B\n") << QStringList{"A", "B"} << "B"
        << 1;
    QTest::newRow("no last host: first entry")
        << QByteArray("Host List0=A\nHost List1=B\n") << QStringList{"A", "B"} << "A" << 0;
    // A history holding only the blank marker restores no entries, and its Last Host is then
    // ignored, leaving the edit text empty.
    QTest::newRow("last host with an empty history is ignored")
        << QByteArray("Host List0=\" \"\nLast Host=ghost\n") << QStringList{} << "" << -1;
    // A slot of three spaces counts as blank and is skipped; gaps between slots are skipped while
    // order is kept; Host List20 lies beyond the 20 slots and is ignored; quoted spaces inside a
    // value are kept.
    QTest::newRow("blank slots skipped, order kept, text untrimmed")
        << QByteArray(
               "Host List0=\"   \"\nHost List1=\" b \"\nHost List5=c\nHost List19=z\n"
               "Host List20=beyond\n")
        << QStringList{" b ", "c", "z"} << " b " << 0;
  }
  void restore() {
    QFETCH(QByteArray, section);
    QFETCH(QStringList, expectedEntries);
    QFETCH(QString, expectedText);
    QFETCH(int, expectedIndex);
    writeAll(path(), "[Host Setup]\n" + section);
    PingSettings s;
    QComboBox box;
    box.setEditable(true);
    startInto(s, box);
    QCOMPARE(entries(box), expectedEntries);
    QCOMPARE(box.currentText(), expectedText);
    QCOMPARE(box.currentIndex(), expectedIndex);
  }

  // Each host contains something an INI writer or reader could treat as quoting, escaping, a
  // comment, a section header or a line break.
  void hostTextsRoundTripExactly() {
    const QStringList hosts = {QStringLiteral("  padded  "),
                               QStringLiteral("\"quoted\""),
                               QStringLiteral("back\\slash"),
                               QStringLiteral("semi;colon=equals,comma"),
                               QStringLiteral("#not a comment"),
                               QStringLiteral("[not a section]"),
                               QStringLiteral("@at"),
                               QString::fromUtf8("h\u00f4te.\u4f8b\u3048"),
                               QStringLiteral("tab\there"),
                               QStringLiteral("line\nbreak\r")};
    PingSettings s;
    QComboBox box;
    box.setEditable(true);
    box.addItems(hosts);
    exitWith(s, box);
    const QByteArray text = readAll(path());
    // Leading and trailing spaces are protected by quotes.
    QVERIFY(text.contains("\nHost List0=\"  padded  \"\n"));
    // A leading # inside a value is written bare and still reads back as text, not as a comment.
    QVERIFY(text.contains("\nHost List4=#not a comment\n"));
    // Non-ASCII text is written as raw UTF-8 bytes, not escaped.
    QVERIFY(text.contains("\nHost List7=h\xc3\xb4te."));
    // Six Setup lines, one blank line, the section header, 20 slots and Last Host make 29 lines,
    // so the tab and the line breaks in the last host must be written without raw line feeds.
    QCOMPARE(text.count('\n'), 6 + 1 + 1 + 20 + 1);  // one line per key, no stray breaks

    PingSettings next;
    QComboBox nextBox;
    nextBox.setEditable(true);
    startInto(next, nextBox);
    QCOMPARE(next.HostList.mid(0, hosts.size()), hosts);
    QCOMPARE(entries(nextBox), hosts);
    QCOMPARE(nextBox.currentText(), hosts.first());  // what the box showed
  }

  // Covers a UTF-8 byte order mark, CRLF endings, comments starting with ; and #, spaces around
  // keys, values and section names, a line without an equals sign, a repeated key and a repeated
  // [Setup] section whose keys merge with the first.
  void handEditedFileIsRead() {
    writeAll(path(),
             "\xef\xbb\xbf; kept by hand\r\n[Setup]\r\n  Interval =  750  \r\n# note\r\n"
             "Hops=1\r\nHops=9\r\nnot a key line\r\n[ Host Setup ]\r\nHost List0 = one \r\n"
             "[Setup]\r\nTimeout=123\r\n");
    PingSettings s;
    QComboBox box;
    box.setEditable(true);
    startInto(s, box);
    QCOMPARE(s.PingInterval, 750);
    QCOMPARE(s.PingCount, 9);  // the last of a repeated key
    QCOMPARE(s.PingTimeout, 123);
    // Spaces around an unquoted value are trimmed.
    QCOMPARE(s.HostList[0], QStringLiteral("one"));
    QCOMPARE(entries(box), QStringList{"one"});
  }

  // Host List33 lies outside the 20 slots, so the store keeps it as a foreign key; Extra and the
  // Window section are foreign too.
  void otherSectionsAndKeysSurvive() {
    writeAll(path(),
             "[Window]\nx=10\n\n[Setup]\nExtra=keep me\nHops=4\n\n[Host Setup]\n"
             "Host List0=a\nHost List33=gone\nLast Host=gone too\n");
    PingSettings s;
    SettingsStore store(path());
    store.ReadSettings(s);
    store.SaveSettings(s);
    // A key of ours that is missing goes after the keys of its section, a
    // missing slot after the slot before it; "Last Host" stays in its
    // place, empty until SaveLastHost writes it.
    QByteArray slots = "Host List0=a\n";
    for (int i = 1; i < 20; ++i) slots += "Host List" + QByteArray::number(i) + "=\n";
    QCOMPARE(readAll(path()),
             "[Window]\nx=10\n\n[Setup]\nExtra=keep me\nHops=4\nPacket Size=64\n"
             "Interval=1000\nTimeout=6000\nHop Loop=False\n\n[Host Setup]\n" +
                 slots + "Host List33=gone\nLast Host=\n");
    PingSettings next;
    QComboBox box;
    box.setEditable(true);
    startInto(next, box);
    // An empty Last Host value is treated like a missing one.
    QCOMPARE(box.currentText(), QStringLiteral("a"));  // no "Last Host": the first entry
  }

  // Comments, odd lines and keys of others survive an exit, in place; so do
  // lines whose values the exit writes unchanged.
  void handEditedFileSurvivesAnExit() {
    // CRLF endings and the spaced "Packet Size = 128" line stay as they were because the values
    // written match the values read.
    const QByteArray before =
        "; tuned by hand\r\n[Setup]\r\nPacket Size = 128\r\nInterval=500\r\n"
        "Hops=4\r\nTimeout=2000\r\nHop Loop=True\r\n# keep this\r\nColour=green\r\n\r\n"
        "[Host Setup]\r\nHost List0=r1.lab\r\nnot a key\r\nHost List1=\" \"\r\n";
    QByteArray rest;
    for (int i = 2; i < 20; ++i) rest += "Host List" + QByteArray::number(i) + "=\r\n";
    rest += "Mine=r9.lab\r\nLast Host=r1.lab\r\n";
    writeAll(path(), before + rest);
    PingSettings s;
    QComboBox box;
    box.setEditable(true);
    startInto(s, box);
    exitWith(s, box);
    // A start followed directly by an exit rewrites nothing, not even the blank-space marker or
    // the key Mine.
    QCOMPARE(readAll(path()), before + rest);  // nothing changed: the same bytes

    // A new host and a new timeout change exactly their lines.
    box.insertItem(0, QStringLiteral("r2.lab"));
    box.setCurrentIndex(0);
    s.PingTimeout = 3000;
    exitWith(s, box);
    QByteArray expected = before + rest;
    expected.replace("Timeout=2000", "Timeout=3000");
    expected.replace("Host List0=r1.lab\r\nnot a key\r\nHost List1=\" \"\r\nHost List2=\r\n",
                     "Host List0=r2.lab\r\nnot a key\r\nHost List1=r1.lab\r\n"
                     "Host List2=\" \"\r\n");
    expected.replace("Last Host=r1.lab", "Last Host=r2.lab");
    QCOMPARE(readAll(path()), expected);
  }

  // A plain file named conf stops the store from creating its folder.
  void folderThatCannotBeCreatedFailsQuietly() {
    const QString blocker = dir_.path() + QStringLiteral("/conf");
    writeAll(blocker, "a file where the folder should be");
    SettingsStore store(blocker + QStringLiteral("/Sonarello/Sonarello.ini"));
    PingSettings s;
    store.SaveSettings(s);
    // Both saves report the failure through lastError and neither throws; the blocking file keeps
    // its bytes.
    QVERIFY(!store.lastError().isEmpty());
    QComboBox box;
    SaveLastHost(store, box);
    QVERIFY(!store.lastError().isEmpty());
    QCOMPARE(readAll(blocker), QByteArray("a file where the folder should be"));
    // Deleted here because init removes conf as a folder.
    QFile::remove(blocker);
  }

  void failedWriteKeepsThePreviousFile() {
    const QByteArray before = "[Setup]\nHops=3\n";
    writeAll(path(), before);
    PingSettings s;
    QComboBox box;
    box.setEditable(true);
    // Twenty long names make the new text much larger than the old file, so the write has to
    // exceed the limit.
    for (int i = 0; i < 20; ++i) box.addItem(QStringLiteral("a-long-host-name-%1.example").arg(i));
    SettingsStore store(path());
    CaptureHostHistory(s, box);
    {
      FileSizeLimit limit(before.size() + 64);  // far less than the new text
      // Only the save runs under the limit; the checks after the block run with the old limit
      // restored.
      store.SaveSettings(s);
    }
    QVERIFY(!store.lastError().isEmpty());
    QCOMPARE(readAll(path()), before);
    QCOMPARE(QDir(QFileInfo(path()).absolutePath()).entryList(QDir::Files),
             QStringList{"Sonarello.ini"});  // no temporary file left behind
  }

  // A hostile file costs little at start-up and exit: only our keys are
  // read from it, it is kept whole under another name, and the settings
  // that could be read are written to a new file.
  void tooLargeFileIsSetAside_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("16 MB of line feeds") << "line feeds";
    QTest::newRow("4 M lines of a=b") << "keys";
    QTest::newRow("one 16 MB value") << "long line";
    QTest::newRow("16 MB of comments after the settings") << "comments";
  }
  void tooLargeFileIsSetAside() {
    QFETCH(QString, kind);
    // The byte \xe9 is not valid UTF-8: it reads as U+FFFD in the box but is written back as the
    // same byte, because the value is unchanged.
    const QByteArray settings =
        "[Setup]\nHops=7\nTimeout=900\n[Host Setup]\nHost List0=caf\xe9\nHost List1=b\n"
        "Last Host=b\n";
    // 16 MB is used as the size of a hostile file in every case.
    const qsizetype mb16 = 16 * 1024 * 1024;
    QByteArray text;
    // Each case puts the real settings at a different place: after a flood of empty lines, after
    // millions of foreign keys, after a huge host value, or before a flood of comments.
    if (kind == QLatin1String("line feeds")) text = QByteArray(mb16, '\n') + settings;
    if (kind == QLatin1String("keys"))
      text = "[Setup]\n" + QByteArray("a=b\n").repeated(mb16 / 4) + settings;
    if (kind == QLatin1String("long line"))
      text = "[Host Setup]\nHost List2=" + QByteArray(mb16, 'x') + "\n" + settings;
    if (kind == QLatin1String("comments")) text = settings + QByteArray("; x\n").repeated(mb16 / 4);
    writeAll(path(), text);
    // The whole original file is expected under this name once the store has set it aside.
    const QString aside = path() + QStringLiteral(".too-large");

    rusage before{};
    // ru_maxrss is the process's peak resident size (in kilobytes on Linux); comparing before and
    // after bounds how much the start and exit add.
    getrusage(RUSAGE_SELF, &before);
    QElapsedTimer timer;
    timer.start();
    SettingsStore store(path());  // one store for the whole run, as in the window
    PingSettings s;
    QComboBox box;
    box.setEditable(true);
    store.ReadSettings(s);
    RestoreHostHistory(store, s, box);
    // restart returns the start time and resets the timer, so exitMs measures only the three exit
    // calls.
    const qint64 startMs = timer.restart();
    QCOMPARE(s.PingCount, 7);
    QCOMPARE(s.PingTimeout, 900);
    QCOMPARE(entries(box), QStringList({QString::fromUtf8("caf\xef\xbf\xbd"), "b"}));
    QCOMPARE(box.currentText(), QStringLiteral("b"));
    // notice(true) reports the exact byte count of the file and the path it was moved to.
    QVERIFY2(
        store.notice(true).contains(QStringLiteral(" is too large (%1 bytes)").arg(text.size())),
        qPrintable(store.notice(true)));
    QVERIFY2(store.notice(true).contains(aside), qPrintable(store.notice(true)));

    CaptureHostHistory(s, box);
    store.SaveSettings(s);
    SaveLastHost(store, box);
    const qint64 exitMs = timer.elapsed();
    QVERIFY2(store.lastError().isEmpty(), qPrintable(store.lastError()));
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    qInfo("start %lld ms, exit %lld ms, peak memory grew by %ld kB", startMs, exitMs,
          after.ru_maxrss - before.ru_maxrss);
    // The text buffer already exists before the first measurement, so this limits what the store
    // itself adds to under 100 MB.
    QVERIFY(after.ru_maxrss - before.ru_maxrss < 100 * 1024);

    QCOMPARE(readAll(aside), text);  // whole, byte for byte
    const QByteArray written = readAll(path());
    // Only the readable settings are written, so the new file is small whatever filled the old
    // one.
    QVERIFY(written.size() < 2048);
    QVERIFY(written.contains("\nHops=7\n"));
    QVERIFY(written.contains("\nHost List0=caf\xe9\n"));  // unchanged value, unchanged bytes

    // The next start reads the new file whole and has nothing to say.
    SettingsStore next(path());
    PingSettings n;
    next.ReadSettings(n);
    QCOMPARE(n.PingCount, 7);
    QCOMPARE(next.notice(true), QString());
    QVERIFY(QFile::remove(aside));
  }

  // Another name is found when the first is taken.
  void setAsideNameIsFree() {
    writeAll(path() + QStringLiteral(".too-large"), "taken");
    // A 16-byte limit makes this 36-byte file count as too large without writing megabytes.
    IniDocument::Limits small;
    small.maxBytes = 16;
    const QByteArray text = "[Setup]\nHops=3\n; more than 16 bytes\n";
    writeAll(path(), text);
    SettingsStore store(path(), small);
    PingSettings s;
    store.ReadSettings(s);
    QCOMPARE(s.PingCount, 3);
    // The plain .too-large name is taken, so the store picks the next free name with a -2 suffix.
    QCOMPARE(store.asidePath(), path() + QStringLiteral(".too-large-2"));
    store.SaveSettings(s);
    QVERIFY2(store.lastError().isEmpty(), qPrintable(store.lastError()));
    // The existing file under the first name is left untouched.
    QCOMPARE(readAll(path() + QStringLiteral(".too-large")), QByteArray("taken"));
    QCOMPARE(readAll(path() + QStringLiteral(".too-large-2")), text);
    QFile::remove(path() + QStringLiteral(".too-large"));
    QFile::remove(path() + QStringLiteral(".too-large-2"));
  }

  // What cannot be read is not written over: a pipe (which would also
  // block a plain read for good) stays a pipe.
  void unreadableFileIsLeftAlone() {
    QDir().mkpath(QFileInfo(path()).absolutePath());
    // A named pipe at the settings path: opening it for reading would wait for a writer forever.
    QCOMPARE(mkfifo(QFile::encodeName(path()).constData(), 0600), 0);
    SettingsStore store(path());
    PingSettings s;
    QComboBox box;
    box.setEditable(true);
    store.ReadSettings(s);
    RestoreHostHistory(store, s, box);
    // The read falls back to defaults and records a notice that the file cannot be read.
    QCOMPARE(s.PingCount, 15);
    QVERIFY2(store.notice(true).contains(QStringLiteral(" cannot be read (")),
             qPrintable(store.notice(true)));
    box.addItem(QStringLiteral("a"));
    CaptureHostHistory(s, box);
    store.SaveSettings(s);
    // Both saves refuse to replace the pipe and report an error instead.
    QVERIFY(!store.lastError().isEmpty());
    SaveLastHost(store, box);
    QVERIFY(!store.lastError().isEmpty());
    // The pipe still exists and is still not a regular file.
    QVERIFY(QFileInfo(path()).exists() && !QFileInfo(path()).isFile());
    QFile::remove(path());
  }

  // The file is read once, but a change made while the program runs is
  // not lost at exit.
  void handEditWhileRunningIsKept() {
    writeAll(path(), "[Setup]\nHops=4\n");
    SettingsStore store(path());
    PingSettings s;
    QComboBox box;
    box.setEditable(true);
    store.ReadSettings(s);
    RestoreHostHistory(store, s, box);
    // The file is changed on disk after the read but before the save.
    writeAll(path(), "; added while running\n[Setup]\nHops=4\n");
    CaptureHostHistory(s, box);
    store.SaveSettings(s);
    SaveLastHost(store, box);
    // The saved text keeps the new comment, so the save merges into the file as it is now, not as
    // it was at start.
    QVERIFY(readAll(path()).startsWith("; added while running\n[Setup]\nHops=4\n"));
  }

  void failedLastHostWriteKeepsTheRest() {
    PingSettings s;
    s.PingCount = 77;
    QComboBox box;
    box.setEditable(true);
    box.addItems({QStringLiteral("A"), QStringLiteral("B")});
    SettingsStore store(path());
    CaptureHostHistory(s, box);
    store.SaveSettings(s);
    QVERIFY(store.lastError().isEmpty());
    const QByteArray afterSettings = readAll(path());
    {
      // A limit equal to the current size makes any write that grows the file fail, so writing
      // Last Host cannot succeed.
      FileSizeLimit limit(afterSettings.size());
      SaveLastHost(store, box);
    }
    QVERIFY(!store.lastError().isEmpty());
    // The failed Last Host write leaves the settings written by SaveSettings exactly as they were.
    QCOMPARE(readAll(path()), afterSettings);

    PingSettings next;
    QComboBox nextBox;
    nextBox.setEditable(true);
    startInto(next, nextBox);
    QCOMPARE(next.PingCount, 77);
    QCOMPARE(entries(nextBox), QStringList({"A", "B"}));
    QCOMPARE(nextBox.currentText(), QStringLiteral("A"));  // no "Last Host": the first entry
  }

  // The additions' settings live in a file of their own beside the classic
  // one, which they never touch; a missing file reads as the defaults.
  void additionsGoBesideTheClassicFile() {
    // A separate temporary folder, so init's cleanup of conf plays no part here.
    QTemporaryDir dir;
    const QString classic = dir.filePath(QStringLiteral("Sonarello/Sonarello.ini"));
    const QByteArray classicText = "[Setup]\r\nTimeout=700\r\n";
    writeAll(classic, classicText);
    OwnSettings own(classic);
    // Additions.ini goes in the same folder as the classic file.
    QCOMPARE(own.path(), dir.filePath(QStringLiteral("Sonarello/Additions.ini")));
    // watchNames is true when the additions file does not exist yet.
    QVERIFY(own.watchNames());
    QVERIFY(own.setWatchNames(false));
    // A new OwnSettings reads the stored false, so the setter saved to disk and did not just
    // change memory.
    QVERIFY(!OwnSettings(classic).watchNames());
    // The setter created the additions file.
    QVERIFY(QFile::exists(own.path()));
    // The classic file keeps its exact bytes after the additions were written.
    QCOMPARE(readAll(classic), classicText);
    QVERIFY(own.setWatchNames(true));
    QVERIFY(OwnSettings(classic).watchNames());
    // The classic store reads its file as before.
    PingSettings s;
    SettingsStore(classic).ReadSettings(s);
    QCOMPARE(s.PingTimeout, 700);
  }

  // The route watch's loss alert percent: off unless set, a value out of
  // 0..100 (a hand edit) reads as off, and the classic file stays as it was.
  void alertPercentBesideTheClassicFile() {
    QTemporaryDir dir;
    const QString classic = dir.filePath(QStringLiteral("Sonarello/Sonarello.ini"));
    const QByteArray classicText = "[Setup]\r\nTimeout=700\r\n";
    writeAll(classic, classicText);
    OwnSettings own(classic);
    // No stored value means 0, which is off.
    QCOMPARE(own.alertLossPercent(), 0);
    QVERIFY(own.setWatchNames(false));
    QVERIFY(own.setAlertLossPercent(35));
    QCOMPARE(OwnSettings(classic).alertLossPercent(), 35);
    QVERIFY(!OwnSettings(classic).watchNames());
    // The percent is stored under an [Alert] section of the additions file.
    QVERIFY(readAll(own.path()).contains("[Alert]"));
    QCOMPARE(readAll(classic), classicText);
    // Out of range and non-numeric values each read as 0, whether too high, negative or words.
    for (const QByteArray& wrong : {QByteArray("250"), QByteArray("-5"), QByteArray("many")}) {
      writeAll(own.path(), "[Alert]\nLossPercent=" + wrong + "\n");
      QCOMPARE(OwnSettings(classic).alertLossPercent(), 0);
    }
  }
};

// QTEST_MAIN creates the application object that QComboBox needs.
QTEST_MAIN(TestSettingsStore)
#include "tst_settingsstore.moc"
