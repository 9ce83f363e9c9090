// The settings store's start-up (ReadSettings, RestoreHostHistory) and
// exit (CaptureHostHistory, SaveSettings, SaveLastHost) on files a user or
// a broken program could leave behind, each in a process of its own so that
// its peak memory is its own. Prints the time of each step and the peak
// resident memory of the process, beside an ordinary file for the
// baseline ("store MB": what the peak grew by after the application object
// was made). Goal: under 1 s and 100 MB for a 16 MB file.
//
//   bench_settings [folder]   (default: a temporary folder)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

#include "settings/PingSettings.h"
#include "settings/SettingsStore.h"
#include "window/HostHistory.h"

using namespace sonarello;

namespace {

constexpr qsizetype kMb16 = 16 * 1024 * 1024;

const QByteArray kSettings =
    "[Setup]\nPacket Size=64\nInterval=1000\nHops=7\nTimeout=6000\nHop Loop=False\n\n"
    "[Host Setup]\nHost List0=r1.example\nHost List1=\" \"\nLast Host=r1.example\n";

QByteArray fileText(const char* kind) {
  const QByteArray k(kind);
  if (k == "ordinary") return kSettings;
  if (k == "16 MB of line feeds") return QByteArray(kMb16, '\n') + kSettings;
  if (k == "4 M lines a=b")
    return "[Setup]\n" + QByteArray("a=b\n").repeated(kMb16 / 4) + kSettings;
  if (k == "one 16 MB value")
    return "[Host Setup]\nHost List2=" + QByteArray(kMb16, 'x') + "\n" + kSettings;
  if (k == "4 M sections") return QByteArray("[x]\n").repeated(kMb16 / 4) + kSettings;
  if (k == "16 MB not UTF-8") return kSettings + QByteArray("\xe9=\xff\n").repeated(kMb16 / 4);
  return QByteArray();
}

// Runs in the child: one start-up and one exit, then the figures.
int runOnce(const QString& path, const char* kind) {
  int argc = 1;
  char name[] = "bench_settings";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  rusage base{};
  getrusage(RUSAGE_SELF, &base);
  QElapsedTimer t;
  t.start();
  SettingsStore store(path);
  PingSettings s;
  QComboBox box;
  box.setEditable(true);
  store.ReadSettings(s);
  RestoreHostHistory(store, s, box);
  const double startMs = t.nsecsElapsed() / 1e6;
  t.restart();
  CaptureHostHistory(s, box);
  store.SaveSettings(s);
  SaveLastHost(store, box);
  const double exitMs = t.nsecsElapsed() / 1e6;
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  std::printf("%-22s %9.1f %9.1f %9.1f %9.1f   Hops=%d, %lld entries%s%s\n", kind, startMs, exitMs,
              ru.ru_maxrss / 1024.0, (ru.ru_maxrss - base.ru_maxrss) / 1024.0, s.PingCount,
              static_cast<long long>(box.count()),
              store.lastError().isEmpty() ? "" : ", write failed: ", qPrintable(store.lastError()));
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir temp;
  const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : temp.path();
  const QString path = folder + QStringLiteral("/Sonarello.ini");
  std::printf("%-22s %9s %9s %9s %9s\n", "file", "start ms", "exit ms", "peak MB", "store MB");
  for (const char* kind : {"ordinary", "16 MB of line feeds", "4 M lines a=b", "one 16 MB value",
                           "4 M sections", "16 MB not UTF-8"}) {
    for (const QString& f : QDir(folder).entryList({QStringLiteral("Sonarello.ini*")}))
      QFile::remove(folder + QLatin1Char('/') + f);
    {
      QFile file(path);
      if (!file.open(QIODevice::WriteOnly) || file.write(fileText(kind)) < 0) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return 1;
      }
    }
    // The child starts without the parent's pages of the file text.
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) _exit(runOnce(path, kind));
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
  }
  return 0;
}
