// The help file format, and the help file the program ships.
#include <QtTest>

#include <QRegularExpression>

#include "help/HelpFile.h"

using namespace sonarello;

namespace {

// The help file produced by the build, read both through the parser and as raw text.
const QString kShippedHelp = QStringLiteral(SONARELLO_BINARY_DIR "/src/snr.HLP");

// Every number a window, control or menu carries.
const QList<int> kContextNumbers = {10,  210, 220, 230, 20, 410, 420, 430,
                                    440, 450, 460, 470, 50, 520, 250};

}  // namespace

class TestHelpFile : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void parsesTopics() {
    HelpFile file;
    file.parse(QStringLiteral(
        "<html><body>\n"
        "<section id=\"t1\" data-context=\"1\" data-keywords=\"start; first &amp; foremost\">"
        "<h1>Intro <i>page</i></h1><p>Hello</p></section>\n"
        "<SECTION data-parent=\"1\" data-context=\" 20 \"><h1>Child</h1></SECTION>\n"
        "</body></html>"));
    QVERIFY(file.problems().isEmpty());
    QCOMPARE(file.topics().size(), 2);
    const HelpTopic* intro = file.topic(1);
    QVERIFY(intro);
    // Markup inside the heading is dropped from the title.
    QCOMPARE(intro->title, QStringLiteral("Intro page"));
    // A section without a parent attribute gets parent 0.
    QCOMPARE(intro->parent, 0);
    // Keywords are split on semicolons, trimmed and unescaped.
    QCOMPARE(intro->keywords, (QStringList{"start", "first & foremost"}));
    QVERIFY(intro->html.contains(QStringLiteral("<p>Hello</p>")));
    QCOMPARE(file.topic(20)->parent, 1);
    QCOMPARE(file.topic(3), nullptr);

    QStringList words;
    for (const HelpIndexEntry& e : file.index()) words << e.keyword;
    // The index holds every title and keyword, sorted without regard to case, so "first" falls
    // between "Child" and "Intro".
    QCOMPARE(words, (QStringList{"Child", "first & foremost", "Intro page", "start"}));
  }

  void faults_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("topics");
    QTest::addColumn<int>("problems");
    QTest::newRow("empty") << "" << 0 << 0;
    QTest::newRow("not numbered") << "<section><h1>A</h1></section>" << 0 << 1;
    QTest::newRow("number not a number")
        << "<section data-context=\"ten\"><h1>A</h1></section>" << 0 << 1;
    QTest::newRow("number below 1") << "<section data-context=\"0\"><h1>A</h1></section>" << 0 << 1;
    // A repeated number keeps one topic and reports one problem.
    QTest::newRow("number used twice") << "<section data-context=\"5\"><h1>A</h1></section>"
                                          "<section data-context=\"5\"><h1>B</h1></section>"
                                       << 1 << 1;
    // A section with no heading is kept as a topic but reported.
    QTest::newRow("no title") << "<section data-context=\"5\"><p>x</p></section>" << 1 << 1;
    // An unclosed section is dropped and reported.
    QTest::newRow("no end") << "<section data-context=\"5\"><h1>A</h1>" << 0 << 1;
    const QString hidden = QStringLiteral("<section data-context=\"7\"><h1>Old</h1></section>");
    const QString shown = QStringLiteral("<section data-context=\"8\"><h1>New</h1></section>");
    QTest::newRow("commented out") << "<!-- " + hidden + " -->" + shown << 1 << 0;
    QTest::newRow("two comments") << "<!--a-->" + shown + "<!-- " + hidden + " -->" << 1 << 0;
    QTest::newRow("empty comment") << "<!---->" + shown << 1 << 0;
    // An unclosed comment is not stripped, so the section after it is parsed and counts as a
    // second topic.
    QTest::newRow("unterminated comment stays") << shown + "<!-- " + hidden << 2 << 0;
    // Longer than a pattern engine's match limit allows.
    QTest::newRow("long comment") << "<!-- " + QString(12'000'000, QLatin1Char('x')) + hidden +
                                         " -->" + shown
                                  << 1 << 0;
  }
  void faults() {
    QFETCH(QString, text);
    QFETCH(int, topics);
    QFETCH(int, problems);
    HelpFile file;
    file.parse(text);
    // Each row fixes how many topics survive and how many problems are reported.
    QCOMPARE(file.topics().size(), topics);
    QCOMPARE(file.problems().size(), problems);
  }

  void unreadableFile() {
    HelpFile file;
    QVERIFY(!file.load(QStringLiteral("/nonexistent/snr.HLP")));
    QVERIFY(!file.errorString().isEmpty());
    QVERIFY(file.topics().isEmpty());
  }

  void shippedFileIsWellFormed() {
    HelpFile file;
    // The load error text becomes the failure message.
    QVERIFY2(file.load(kShippedHelp), qPrintable(file.errorString()));
    QVERIFY2(file.problems().isEmpty(), qPrintable(file.problems().join(QLatin1Char('\n'))));

    // Every topic link leads to a topic, and every parent exists.
    QFile raw(kShippedHelp);
    QVERIFY(raw.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(raw.readAll());
    // Every in-file link to a topic has the form href="#tN", where N must be a context number the
    // parser knows.
    static const QRegularExpression link(QStringLiteral("href=\"#t(\\d+)\""));
    for (auto it = link.globalMatch(text); it.hasNext();) {
      const int target = it.next().captured(1).toInt();
      QVERIFY2(file.topic(target), qPrintable(QStringLiteral("link to #t%1").arg(target)));
    }
    for (const HelpTopic& t : file.topics()) {
      QVERIFY(t.parent == 0 || file.topic(t.parent));
      // Each topic must also carry the matching id="tN", so that links into it resolve.
      QVERIFY2(text.contains(QStringLiteral("id=\"t%1\"").arg(t.context)),
               qPrintable(QStringLiteral("topic %1 has no anchor").arg(t.context)));
    }
  }

  void shippedFileCoversEveryContextNumber_data() {
    QTest::addColumn<int>("context");
    // Rows are named by their number, so a missing context shows which one.
    for (int n : kContextNumbers) QTest::addRow("%d", n) << n;
  }
  void shippedFileCoversEveryContextNumber() {
    QFETCH(int, context);
    HelpFile file;
    QVERIFY(file.load(kShippedHelp));
    const HelpTopic* topic = file.topic(context);
    QVERIFY(topic);
    QVERIFY(!topic->title.isEmpty());
    // A real page, not a placeholder.
    QVERIFY(topic->html.size() > 200);
  }

  // What the window does is told where its reader looks: the main window's
  // topic names host:port and the stop keys, and the TCP topic sits under
  // the main window, linked from it and from the command line's.
  void shippedFileTellsTheWindowsKeysAndPorts_data() {
    QTest::addColumn<int>("context");
    QTest::addColumn<QString>("text");
    QTest::newRow("host:port") << 10 << "<code>host:port</code>";
    QTest::newRow("an IPv6 address with a port") << 10 << "[2001:db8::1]:443";
    QTest::newRow("Alt+S stops a ping") << 10 << "press it, or Alt+S, to end the run";
    QTest::newRow("Escape stops a trace") << 10 << "press it, Alt+S or Escape to end the trace";
    QTest::newRow("the window links to TCP") << 10 << "href=\"#t62\"";
    QTest::newRow("the command line links to TCP") << 60 << "href=\"#t62\"";
    QTest::newRow("the watch asks before closing") << 250 << "Sonarello asks first";
    QTest::newRow("the watch's names") << 250 << "View &gt; Node Names";
  }
  void shippedFileTellsTheWindowsKeysAndPorts() {
    QFETCH(int, context);
    QFETCH(QString, text);
    HelpFile file;
    QVERIFY(file.load(kShippedHelp));
    const HelpTopic* topic = file.topic(context);
    QVERIFY(topic);
    // simplified() collapses runs of whitespace, so a line break in the page text cannot hide a
    // phrase. The phrases are matched against raw HTML, so a ">" is written as &gt;.
    QVERIFY2(QString(topic->html).simplified().contains(text), qPrintable(text));
    // Topic 62 must sit under topic 10; this is checked on every row.
    QCOMPARE(file.topic(62)->parent, 10);
  }

  void shippedFileExplainsIcmpPermission() {
    HelpFile file;
    QVERIFY(file.load(kShippedHelp));
    bool groupRange = false;
    bool capability = false;
    for (const HelpTopic& t : file.topics()) {
      // Each phrase only needs to appear in some topic, not in a particular one.
      groupRange = groupRange || t.html.contains(QStringLiteral("net.ipv4.ping_group_range"));
      capability = capability || t.html.contains(QStringLiteral("cap_net_raw"));
    }
    QVERIFY(groupRange);
    QVERIFY(capability);
  }
};

QTEST_MAIN(TestHelpFile)
#include "tst_helpfile.moc"
