// The route watch window of the real program, with the real engine, in the
// namespace lab (client - r1 - r2 - target) under an X server of the
// test's own: `sonarello --watch TARGET` fills a row per hop within a few
// cycles, and Ctrl+C in the watch window puts the whole table (the header
// row and a row per hop) on the clipboard. A picture of the window is kept
// in the artifacts folder, at scale 1 and 2. Needs root, Xvfb, xdotool, xclip and import.

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <future>
#include <memory>

#include "NetnsFixture.h"
#include "XvfbServer.h"

namespace {

using Family = NetnsFixture::Family;

QString run(const QString& program, const QStringList& args, const QByteArray& input = {}) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForStarted(5000)) return {};
  if (!input.isNull()) p.write(input);
  p.closeWriteChannel();
  if (!p.waitForFinished(10000)) p.kill();
  return QString::fromUtf8(p.readAllStandardOutput());
}

}  // namespace

class TestWatchLabXvfb : public QObject {
  Q_OBJECT

  std::unique_ptr<NetnsFixture> lab_;
  std::unique_ptr<XvfbServer> xvfb_;
  QByteArray savedPlatform_;

 private Q_SLOTS:
  void initTestCase() {
    QString why;
    if (!NetnsFixture::available(&why)) QSKIP(qPrintable(why));
    for (const char* tool : {"Xvfb", "xdotool", "xclip", "import"}) {
      if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
        QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QLatin1String(tool))));
    }
    savedPlatform_ = qgetenv("QT_QPA_PLATFORM");
    xvfb_ = std::make_unique<XvfbServer>(270, QSize(1280, 900));
    QVERIFY2(xvfb_->start(&why), qPrintable(why));
    qputenv("QT_QPA_PLATFORM", "xcb");
    lab_ = std::make_unique<NetnsFixture>();
    QString error;
    QVERIFY2(lab_->build(2, &error), qPrintable(error));
    QVERIFY2(lab_->useLabSockets(&error), qPrintable(error));
  }

  void cleanupTestCase() {
    lab_.reset();
    xvfb_.reset();
    qputenv("QT_QPA_PLATFORM", savedPlatform_);
  }

  void tableFillsAndCopies_data() {
    QTest::addColumn<QByteArray>("scale");
    QTest::newRow("1x") << QByteArray("1");
    QTest::newRow("2x") << QByteArray("2");
  }
  void tableFillsAndCopies() {
    QFETCH(QByteArray, scale);
    // The program started in the namespace inherits it.
    qputenv("QT_SCALE_FACTOR", scale);
    auto unscale = qScopeGuard([] { qunsetenv("QT_SCALE_FACTOR"); });
    const QString target = lab_->address(QStringLiteral("target"), Family::V4);
    QTemporaryDir config;
    QVERIFY(NetnsFixture::openToNobody(config.path()));
    // The program runs until the test ends it (a signal as a backstop).
    auto program = std::async(std::launch::async, [&] {
      return lab_->runInside(
          QStringLiteral("client"), QStringLiteral(RUN_IN_NETNS_PATH),
          lab_->probingRunnerArgs() +
              QStringList{QStringLiteral("--config"), config.path(), QStringLiteral("--display"),
                          QStringLiteral("--signal"), QStringLiteral("TERM"),
                          QStringLiteral("--signal-after"), QStringLiteral("60000"),
                          QStringLiteral("--"), QStringLiteral(SONARELLO_PATH),
                          QStringLiteral("--watch"), target},
          false, 90000);
    });
    auto end = qScopeGuard([&] {
      run(QStringLiteral("pkill"), {QStringLiteral("-TERM"), QStringLiteral("-f"),
                                    QStringLiteral("--"), QStringLiteral("--watch ") + target});
      program.wait();
    });

    const QString title =
        QStringLiteral("^Route Watch - %1 - Sonarello$").arg(QRegularExpression::escape(target));
    QString window;
    for (int i = 0; i < 100 && window.isEmpty(); ++i) {
      window =
          run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                          QStringLiteral("--name"), title})
              .section(QLatin1Char('\n'), 0, 0)
              .trimmed();
      if (window.isEmpty()) QTest::qWait(200);
    }
    QVERIFY2(!window.isEmpty(), "no route watch window appeared");

    // A row per hop, each answered: r1, r2, the target.
    const QStringList nodes = {lab_->address(QStringLiteral("r1"), Family::V4),
                               lab_->address(QStringLiteral("r2"), Family::V4), target};
    QStringList lines;
    bool filled = false;
    for (int i = 0; i < 60 && !filled; ++i) {
      run(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard")},
          "not yet");
      run(QStringLiteral("xdotool"),
          {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
      run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+c")});
      QTest::qWait(250);
      lines = run(QStringLiteral("xclip"),
                  {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o")})
                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
      // The header, a row per hop, then the run's five lines (target,
      // start, duration, cycles, verdict).
      filled = lines.size() == 9;
      for (int h = 1; filled && h <= 3; ++h) {
        const QStringList cells = lines[h].split(QLatin1Char('\t'));
        filled = cells.size() == 14 && cells[0] == QString::number(h) && cells[2] == nodes[h - 1] &&
                 cells[7].toInt() >= 1;
      }
      if (!filled) QTest::qWait(500);
    }
    QVERIFY2(filled, qPrintable(lines.join(QLatin1Char('\n'))));
    QCOMPARE(lines[0],
             QStringLiteral("Hop\tNode\tAddress\tOther nodes\tLoss %\tOwn loss\tSent\tRecv"
                            "\tLast\tAvg\tBest\tWorst\tStDev\tJitter"));
    QCOMPARE(lines[4], QStringLiteral("Target\t") + target);

    const QString artifacts = QStringLiteral(ARTIFACT_DIR);
    QDir().mkpath(artifacts);
    run(QStringLiteral("import"),
        {QStringLiteral("-window"), window,
         artifacts + QStringLiteral("/route-watch-lab-%1x.png").arg(QString::fromLatin1(scale))});
  }
};

QTEST_GUILESS_MAIN(TestWatchLabXvfb)
#include "tst_watch_lab_xvfb.moc"
