#pragma once

#include <QString>

#include "history/HistoryRetention.h"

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
//
//   [History]    how long recorded route watches are kept
//   ProbeDays=7  every probe
//   MinuteDays=30, HourDays=365   the per-minute and per-hour figures
//   SizeLimitMB=1024              the file's bound, oldest data going first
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

  // Values out of range (below a day, below 1 MB) read as the defaults.
  history::RetentionSettings retention() const;
  bool setRetention(const history::RetentionSettings& retention);

 private:
  QString path_;
};

}  // namespace sonarello
