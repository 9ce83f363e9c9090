#pragma once

#include <QString>

namespace sonarello {

// Settings of the additions that the classic settings file has no place
// for (its two sections and their keys are fixed): a second file of our
// own, Additions.ini beside it, written through a temporary file. The
// classic file is never touched by it; a missing or unreadable file reads
// as the defaults.
//
//   [Route Watch]
//   Names=1      look the nodes' names up in new watch windows
//   Record=1     record new watch windows into the history
//   [Alert]
//   LossPercent=0  a route watch's loss alert, percent over the last
//                  minute (0: off; out of 0..100 reads as 0)
class OwnSettings {
 public:
  // classicPath: the classic settings file (SettingsStore::path()).
  explicit OwnSettings(const QString& classicPath);

  static QString pathBeside(const QString& classicPath);
  const QString& path() const { return path_; }

  bool watchNames() const;
  // Writes the file at once; false when it could not be written.
  bool setWatchNames(bool on);
  bool watchRecord() const;
  bool setWatchRecord(bool on);

  int alertLossPercent() const;
  // Writes the file at once; false when it could not be written.
  bool setAlertLossPercent(int percent);

 private:
  bool set(const QString& key, bool on);
  QString path_;
};

}  // namespace sonarello
