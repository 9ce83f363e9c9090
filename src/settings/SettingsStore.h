#pragma once

#include <QString>

#include "settings/IniDocument.h"
#include "settings/PingSettings.h"

namespace sonarello {

// The per-user settings store: an INI file with the sections "Setup" and
// "Host Setup", every value a string. Read once at start-up
// (ReadSettings, then RestoreHostHistory), written once at exit
// (CaptureHostHistory, then SaveSettings, then SaveLastHost).
//
// The file is written by this class itself so that names such as
// "Host List0" stay readable in it (see IniDocument for the format). Each
// write rewrites the whole file through a temporary file: it lands whole or
// not at all. Everything the user or another program put in the file that
// is not ours (comments, other lines, keys and sections) is kept in place,
// and a line whose value does not change is written back as it was.
//
// The file is read once per store: the first operation reads it, and later
// ones work on what was read, unless the file changed on disk meanwhile (a
// hand edit, another copy of the program exiting), when it is read again.
// A file past the document's limits is too large to keep: only our keys
// are read from it, and the first write sets it aside, whole, under a free
// name beside it (see notice()) before writing a new one. A file that
// exists but cannot be read is never written over.
class SettingsStore {
 public:
  // iniPath: the file to use; tests point it at a temporary folder.
  explicit SettingsStore(QString iniPath = defaultPath(), IniDocument::Limits limits = {});

  // $XDG_CONFIG_HOME/Sonarello/Sonarello.ini, that is
  // ~/.config/Sonarello/Sonarello.ini unless the user moved it.
  static QString defaultPath();
  const QString& path() const { return path_; }

  // Loads the five values and the 20 history slots. Missing keys, text
  // that is not a whole number and numbers outside 32 bits read as their
  // defaults; "Hop Loop" text that is neither a number nor True/False reads
  // as false.
  void ReadSettings(PingSettings& s);
  // Writes the five values and all 20 slots, and empties "Last Host" until
  // SaveLastHost writes it. A failure is reported nowhere (see
  // lastError()) and leaves the previous file as it was.
  void SaveSettings(const PingSettings& s);
  // "Last Host" as stored: the text the host box showed at the last exit;
  // empty when there is none. (The host box glue is the window's: see
  // window/HostHistory.h.)
  QString LastHost();
  // Writes the host box text as "Last Host". Must follow SaveSettings; a
  // failure leaves the file as SaveSettings wrote it.
  void SaveLastHost(const QString& hostText);

  // Why the last write failed; empty when it succeeded.
  const QString& lastError() const { return lastError_; }

  // After the file was read: what the user should know about it (too large
  // to keep, or unreadable), as one line for the output pane; empty when
  // the file was read whole or is missing. atExit: the program writes the
  // file when it ends (the window does, a report does not).
  QString notice(bool atExit) const;
  // Where a file too large to keep goes at the first write; empty when the
  // file is not too large.
  const QString& asidePath() const { return asidePath_; }

 private:
  struct Stamp {
    bool exists = false;
    qint64 device = 0, inode = 0, size = 0, mtimeNs = 0;
    bool operator==(const Stamp&) const = default;
  };
  static Stamp stampOf(const QString& path);
  // Reads the file unless what was read is still what is on disk.
  void ensureLoaded();
  // Writes doc_, first setting a file too large to keep aside.
  void write();

  QString path_;
  IniDocument::Limits limits_;
  QString lastError_;
  IniDocument doc_;
  bool loaded_ = false;
  Stamp stamp_;
  IniDocument::LoadResult load_;
  QString asidePath_;
};

}  // namespace sonarello
