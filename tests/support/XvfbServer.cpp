/*
 * Starts a private Xvfb on the first display from first_ on that has neither a lock file nor a
 * socket, and points DISPLAY at it once its socket appears. The destructor stops the server and
 * puts the earlier DISPLAY back.
 */
#include "XvfbServer.h"

#include <QFile>
#include <QTest>

bool XvfbServer::start(QString* why) {
  savedDisplay_ = qgetenv("DISPLAY");
  // It tries at most 60 displays; a display whose server starts but never makes its socket is
  // killed, and the next display is tried.
  for (int n = first_; n < first_ + 60; ++n) {
    if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)) ||
        QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)))
      continue;
    process_.start(QStringLiteral("Xvfb"),
                   {QStringLiteral(":%1").arg(n), QStringLiteral("-nolisten"),
                    QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                    QStringLiteral("%1x%2x24").arg(screen_.width()).arg(screen_.height())});
    if (!process_.waitForStarted(5000)) continue;
    // This polls for up to 50 × 100 ms = 5 s, and gives up early if Xvfb exits, for example
    // because another server took the display.
    for (int i = 0; i < 50 && process_.state() == QProcess::Running; ++i) {
      if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n))) {
        qputenv("DISPLAY", QByteArray(":") + QByteArray::number(n));
        started_ = true;
        return true;
      }
      QTest::qWait(100);
    }
    process_.kill();
    process_.waitForFinished(3000);
  }
  *why = QStringLiteral("no free X display");
  return false;
}

XvfbServer::~XvfbServer() {
  if (process_.state() != QProcess::NotRunning) {
    process_.terminate();
    if (!process_.waitForFinished(5000)) process_.kill();
  }
  // DISPLAY is only restored when start() changed it.
  if (started_) qputenv("DISPLAY", savedDisplay_);
}
