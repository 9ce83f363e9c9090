/*
 * Runs the report against a real CUPS scheduler that the test starts itself. initTestCase builds a
 * private cupsd.conf and cups-files.conf from the system copies, points CUPS_SERVER at a socket
 * inside a temporary folder, and waits for that socket to appear. Qt Test runs the slots in
 * declaration order, and the tests depend on it: noDefaultPrinter needs the empty scheduler, and
 * printsThreePages then adds the cups-pdf queue. printsThreePages prints 138 reply lines, waits
 * for lpstat to report the job completed, finds the job's PDF and checks with pdfinfo that it has
 * three pages. cleanupTestCase stops the scheduler and removes the PDF and any output folder the
 * test caused to exist.
 */
#include <QtTest>

#include <pwd.h>
#include <unistd.h>
#include <QPrinterInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QWidget>

#include "print/PrintedReport.h"
#include "print/QtReportPrinter.h"
#include "window/MessageBox.h"
#include "window/Pointer.h"

using namespace sonarello;

namespace {

// The queue name is used both for lpadmin and for matching lpstat's job lines, which read
// "SonarelloTest-<job>".
const QString kQueue = QStringLiteral("SonarelloTest");
const QString kPpd = QStringLiteral("lsb/usr/cups-pdf/CUPS-PDF_opt.ppd");

// Builds n ping-style lines, each ended by CR LF. With 68 body lines on the first page and 69 on
// each later one, 138 lines put 1–68 on page 1, 69–137 on page 2 and 138 alone on page 3.
QString replies(int n) {
  QString pane;
  for (int i = 1; i <= n; ++i) {
    pane += QStringLiteral("Reply from 127.0.0.1: seq=%1 time<1 ms\r\n").arg(i);
  }
  return pane;
}

// Searches PATH first, then /usr/sbin and /sbin, where cupsd and lpadmin usually live. Returns an
// empty string when the tool is absent, which initTestCase turns into a skip.
QString findTool(const QString& name) {
  QString path = QStandardPaths::findExecutable(name);
  if (path.isEmpty()) {
    path = QStandardPaths::findExecutable(name,
                                          {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
  }
  return path;
}

// exitCode stays -1 after a timeout or a crash, so callers that check for 0 treat both as failure.
struct Result {
  int exitCode = -1;
  QString out;
  QString err;
};

Result run(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  Result r;
  // A process still running after 60 s is killed and reaped before the QProcess goes out of scope;
  // err then says "timed out".
  if (!p.waitForFinished(60000)) {
    p.kill();
    p.waitForFinished();
    r.err = QStringLiteral("timed out");
    return r;
  }
  // A process that crashed reports -1, not the exit code QProcess holds for it.
  r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
  r.err = QString::fromLocal8Bit(p.readAllStandardError());
  return r;
}

bool writeFile(const QString& path, const QByteArray& content) {
  QFile f(path);
  // Succeeds only if the file opened and every byte was written; WriteOnly truncates an existing
  // file.
  return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

// Where cups-pdf puts a job of this user: its "Out" setting with
// ${HOME} and ${USER} filled in.
QString cupsPdfFolder() {
  // Uses the real user's passwd entry. Without one it falls back to QDir::homePath and an empty
  // user name.
  const passwd* pw = getpwuid(getuid());
  const QString home = pw ? QString::fromLocal8Bit(pw->pw_dir) : QDir::homePath();
  const QString user = pw ? QString::fromLocal8Bit(pw->pw_name) : QString();
  // This default is used when cups-pdf.conf is missing or has no Out line.
  QString out = QStringLiteral("/var/spool/cups-pdf/${USER}");
  QFile conf(QStringLiteral("/etc/cups/cups-pdf.conf"));
  if (conf.open(QIODevice::ReadOnly)) {
    for (const QByteArray& raw : conf.readAll().split('\n')) {
      const QString line = QString::fromLocal8Bit(raw).trimmed();
      // The last "Out " line wins. Commented-out settings start with '#', so they never match.
      if (line.startsWith(QLatin1String("Out "))) out = line.mid(4).trimmed();
    }
  }
  // For example, "${HOME}/PDF" with home /root becomes /root/PDF.
  out.replace(QStringLiteral("${HOME}"), home);
  out.replace(QStringLiteral("${USER}"), user);
  return out;
}

}  // namespace

// The report on a real print queue: this test runs its own CUPS
// scheduler, private to a temporary folder and reachable only through a
// local socket, with a cups-pdf queue as the default printer. No printer
// discovery runs: the queue is named and its driver given.
class TestPrintQueue : public QObject {
  Q_OBJECT

  QTemporaryDir* m_dir = nullptr;
  // The scheduler runs in the foreground (-f), so this QProcess holds the scheduler's own pid and
  // can stop it in cleanupTestCase.
  QProcess m_cupsd;
  QString m_lpadmin;
  QString m_lpstat;
  QString m_pdfinfo;
  // Set only when the cups-pdf output folder did not exist before printing, so cleanup never
  // removes a folder the machine already had.
  QString m_createdFolder;
  QString m_printedPdf;
  // Filled by the message-box handler that init installs, so boxes are recorded instead of shown.
  QList<MessageBoxCall> m_boxes;
  QString m_status;

  // Gives the print code a getter and setter over m_status, so a test can read the status line the
  // print code leaves behind.
  StatusText status() {
    return StatusText{[this] { return m_status; }, [this](const QString& t) { m_status = t; }};
  }

  QString path(const QString& name) const { return m_dir->filePath(name); }

  // Returns the last 3000 bytes of the private scheduler's error log, to append to failure
  // messages; returns an empty string if the log cannot be read.
  QString errorLog() const {
    QFile f(path(QStringLiteral("error_log")));
    return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll().right(3000))
                                       : QString();
  }

 private Q_SLOTS:
  void initTestCase() {
    if (geteuid() != 0) {
      QSKIP(
          "The print queue test starts its own CUPS scheduler, which needs root; CI runs "
          "the suite as root.");
    }
    const QString cupsd = findTool(QStringLiteral("cupsd"));
    m_lpadmin = findTool(QStringLiteral("lpadmin"));
    m_lpstat = findTool(QStringLiteral("lpstat"));
    m_pdfinfo = findTool(QStringLiteral("pdfinfo"));
    // The cups-pdf backend must also be installed, because the queue's device URI is cups-pdf:/.
    if (cupsd.isEmpty() || m_lpadmin.isEmpty() || m_lpstat.isEmpty() || m_pdfinfo.isEmpty() ||
        !QFileInfo::exists(QStringLiteral("/usr/lib/cups/backend/cups-pdf"))) {
      QSKIP(
          "cups, cups-client, printer-driver-cups-pdf and poppler-utils are needed; "
          "scripts/install-deps.sh --test installs them.");
    }

    // A short path: the scheduler's socket name must fit a socket address.
    m_dir = new QTemporaryDir(QStringLiteral("/tmp/sonarello-cups-XXXXXX"));
    QVERIFY(m_dir->isValid());
    // Filters run as an unprivileged user and must reach the spool.
    QVERIFY(QFile::setPermissions(
        m_dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                           QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
    const QString socket = path(QStringLiteral("cups.sock"));

    // The system's scheduler settings, without browsing and listening
    // only on the private socket.
    QFile systemConf(QStringLiteral("/etc/cups/cupsd.conf"));
    QVERIFY(systemConf.open(QIODevice::ReadOnly));
    // The private socket and "Browsing No" come first. The loop then copies every other system
    // line but drops the listen, port and browse settings, so the scheduler opens no network port.
    QByteArray conf = "Listen " + socket.toLocal8Bit() + "\nBrowsing No\n";
    for (const QByteArray& line : systemConf.readAll().split('\n')) {
      const QByteArray t = line.trimmed();
      if (t.startsWith("Listen") || t.startsWith("Port") || t.startsWith("Browsing") ||
          t.startsWith("BrowseLocalProtocols") || t.startsWith("BrowseAddress")) {
        continue;
      }
      conf += line + '\n';
    }
    QVERIFY(writeFile(path(QStringLiteral("cupsd.conf")), conf));

    // Its file settings, with spool, state, cache and logs of its own so
    // nothing of the machine's printing system is touched.
    QFile systemFiles(QStringLiteral("/etc/cups/cups-files.conf"));
    QVERIFY(systemFiles.open(QIODevice::ReadOnly));
    QByteArray files;
    // Only these keys are replaced by private paths; every other line of the system file is kept.
    static const QList<QByteArray> ours{"AccessLog", "ErrorLog", "PageLog", "RequestRoot",
                                        "StateDir",  "CacheDir", "TempDir", "ServerRoot"};
    for (const QByteArray& line : systemFiles.readAll().split('\n')) {
      // The key is the first space-separated word. A blank line yields an empty key and is kept as
      // is.
      const QByteArray key = line.trimmed().split(' ').value(0);
      if (!ours.contains(key)) files += line + '\n';
    }
    // The spool, temp, state and cache folders named below must exist before cupsd starts.
    for (const char* dir : {"spool", "spool/tmp", "state", "cache"}) {
      QVERIFY(QDir(m_dir->path()).mkpath(QLatin1String(dir)));
    }
    const QByteArray root = m_dir->path().toLocal8Bit();
    files += "ServerRoot " + root + "\nRequestRoot " + root + "/spool\nTempDir " + root +
             "/spool/tmp\nStateDir " + root + "/state\nCacheDir " + root + "/cache\nAccessLog " +
             root + "/access_log\nErrorLog " + root + "/error_log\nPageLog " + root + "/page_log\n";
    QVERIFY(writeFile(path(QStringLiteral("cups-files.conf")), files));

    // Every client in this process, and the tools it runs, talk to it.
    qputenv("CUPS_SERVER", socket.toLocal8Bit());
    // With LPDEST and PRINTER removed, the default printer can come only from the private
    // scheduler.
    qunsetenv("LPDEST");
    qunsetenv("PRINTER");

    // Output and errors are merged, so a failed start can be reported with a single readAll below.
    m_cupsd.setProcessChannelMode(QProcess::MergedChannels);
    m_cupsd.start(cupsd,
                  {QStringLiteral("-f"), QStringLiteral("-c"), path(QStringLiteral("cupsd.conf")),
                   QStringLiteral("-s"), path(QStringLiteral("cups-files.conf"))});
    QVERIFY2(m_cupsd.waitForStarted(10000), qPrintable(m_cupsd.errorString()));
    QElapsedTimer waited;
    waited.start();
    // Polls every 50 ms for up to 20 s and stops early if cupsd has already exited.
    while (!QFileInfo::exists(socket) && m_cupsd.state() == QProcess::Running &&
           waited.elapsed() < 20000) {
      QTest::qWait(50);
    }
    QVERIFY2(QFileInfo::exists(socket),
             qPrintable(QString::fromLocal8Bit(m_cupsd.readAll()) + errorLog()));
  }

  void cleanupTestCase() {
    if (m_cupsd.state() != QProcess::NotRunning) {
      m_cupsd.terminate();  // SIGTERM to the scheduler's own pid
      // The scheduler gets 15 s to shut down after SIGTERM before it is killed.
      if (!m_cupsd.waitForFinished(15000)) {
        m_cupsd.kill();
        m_cupsd.waitForFinished(5000);
      }
    }
    if (!m_printedPdf.isEmpty()) QFile::remove(m_printedPdf);
    if (!m_createdFolder.isEmpty()) QDir().rmdir(m_createdFolder);  // only when empty
    // Deleting the QTemporaryDir removes the configs, spool, state and logs.
    delete m_dir;
    m_dir = nullptr;
  }

  // Each test starts with no recorded boxes and the status "Ready".
  void init() {
    m_boxes.clear();
    m_status = QStringLiteral("Ready");
    setMessageBoxHandler([this](const MessageBoxCall& c) { m_boxes << c; });
  }
  // Restoring the pointer keeps a failed test from leaving it busy for the next one.
  void cleanup() {
    setMessageBoxHandler({});
    pointer::setDefault();
  }

  // Before any queue exists there is no default printer.
  void noDefaultPrinter() {
    QVERIFY(QPrinterInfo::defaultPrinter().isNull());
    QWidget window;
    // runPrint looks up the default printer itself. With no queue it must show one critical "Print
    // Error" box and leave the status and the pointer as they were.
    runPrint(&window, QStringLiteral("127.0.0.1"), replies(3), status());
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes.first().caption, QStringLiteral("Print Error"));
    QCOMPARE(m_boxes.first().icon, MessageIcon::Critical);
    QVERIFY2(m_boxes.first().text.contains(QStringLiteral("No default printer")),
             qPrintable(m_boxes.first().text));
    QCOMPARE(m_status, QStringLiteral("Ready"));
    QVERIFY(!pointer::isBusy());
  }

  void printsThreePages() {
    // -v gives the cups-pdf device, -E enables the queue and accepts jobs, and -m names the driver
    // from kPpd.
    Result r = run(m_lpadmin, {QStringLiteral("-p"), kQueue, QStringLiteral("-v"),
                               QStringLiteral("cups-pdf:/"), QStringLiteral("-E"),
                               QStringLiteral("-m"), kPpd});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err + errorLog()));
    r = run(m_lpadmin, {QStringLiteral("-d"), kQueue});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err + errorLog()));
    // QPrinterInfo reaches the private scheduler through CUPS_SERVER, so the new default must show
    // up here.
    QCOMPARE(QPrinterInfo::defaultPrinter().printerName(), kQueue);

    const QString folder = cupsPdfFolder();
    if (!QFileInfo::exists(folder)) m_createdFolder = folder;
    // Going back two seconds keeps files stamped in the same second, while PDFs left by earlier
    // runs fall before this time and are ignored.
    const QDateTime started = QDateTime::currentDateTime().addSecs(-2);

    {
      // The printer and window live in this block, so both are destroyed before the queue is
      // polled.
      QtReportPrinter printer;
      QCOMPARE(printer.printerName(), kQueue);
      QWidget window;
      printMessage(&window, QStringLiteral("127.0.0.1"), replies(138), status(), printer);
    }
    QVERIFY2(m_boxes.isEmpty(), m_boxes.isEmpty() ? "" : qPrintable(m_boxes.first().text));
    QCOMPARE(m_status, QStringLiteral("Ready"));

    // The job completes in the private queue; cups-pdf names its file
    // after the job number.
    const QRegularExpression jobLine(QStringLiteral("^%1-(\\d+)\\s").arg(kQueue),
                                     QRegularExpression::MultilineOption);
    QString job;
    QElapsedTimer waited;
    waited.start();
    // Polls lpstat every 250 ms for up to 90 s until the job shows as completed.
    while (job.isEmpty() && waited.elapsed() < 90000) {
      const Result done = run(m_lpstat, {QStringLiteral("-W"), QStringLiteral("completed"),
                                         QStringLiteral("-o"), kQueue});
      const auto match = jobLine.match(done.out);
      if (match.hasMatch()) {
        job = match.captured(1);
      } else {
        QTest::qWait(250);
      }
    }
    // On failure, shows the full printer and job state from lpstat -l -p -o and the scheduler log.
    QVERIFY2(
        !job.isEmpty(),
        qPrintable(
            QStringLiteral("the job did not complete\n") +
            run(m_lpstat, {QStringLiteral("-l"), QStringLiteral("-p"), QStringLiteral("-o")}).out +
            errorLog()));

    // For job 7 the suffix is "-job_7.pdf"; cups-pdf puts other text in front of it, hence the "*"
    // pattern.
    const QString suffix = QStringLiteral("-job_%1.pdf").arg(job);
    waited.restart();
    while (m_printedPdf.isEmpty() && waited.elapsed() < 30000) {
      const QFileInfoList pdfs =
          QDir(folder).entryInfoList({QStringLiteral("*") + suffix}, QDir::Files, QDir::Time);
      for (const QFileInfo& info : pdfs) {
        if (info.lastModified() >= started) {
          m_printedPdf = info.absoluteFilePath();
          break;
        }
      }
      if (m_printedPdf.isEmpty()) QTest::qWait(250);
    }
    QVERIFY2(!m_printedPdf.isEmpty(),
             qPrintable(QStringLiteral("no *%1 in %2\n").arg(suffix, folder) + errorLog()));

    const Result info = run(m_pdfinfo, {m_printedPdf});
    QVERIFY2(info.exitCode == 0, qPrintable(info.err));
    const QRegularExpression pages(QStringLiteral("^Pages:\\s+(\\d+)"),
                                   QRegularExpression::MultilineOption);
    // 138 reply lines fill three pages: 68, 69 and 1.
    QCOMPARE(pages.match(info.out).captured(1), QStringLiteral("3"));
  }
};

QTEST_MAIN(TestPrintQueue)
#include "tst_printqueue.moc"
