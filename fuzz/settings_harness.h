#pragma once

// One fuzz input through the settings file, as a document and through the
// store's real start-up and exit. Shared by the libFuzzer target and the
// test that replays the seed corpus under the normal build. The store part
// needs a QApplication (the host box is a QComboBox).
//
// Input: the settings file's bytes; the same bytes also give the new values
// written into it.
//
// Properties:
//  - written back unchanged, a parsed file gives its bytes back;
//  - a value set to what it reads changes nothing;
//  - set values read back; other values stay; lines of keys not set stay
//    byte for byte (changing keys that are there changes no other line,
//    adding keys keeps every line, in order);
//  - a file too large to keep gives the same values for the keys looked
//    for as the whole file, read in pieces or from memory;
//  - a program run reads back what the previous one wrote, and a second
//    run changes nothing in the file.

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QList>
#include <QPair>
#include <algorithm>

#include "fuzz_input.h"
#include "settings/IniDocument.h"
#include "settings/PingSettings.h"
#include "settings/SettingsStore.h"
#include "window/HostHistory.h"

namespace fuzzing {

using sonarello::IniDocument;
using NameList = QList<QPair<QString, QString>>;

// The section and key names the seeds use.
inline const NameList& settingsNames() {
  static const NameList names = [] {
    NameList n;
    for (const char* k : {"Packet Size", "Interval", "Hops", "Timeout", "Hop Loop"})
      n << qMakePair(QStringLiteral("Setup"), QString::fromLatin1(k));
    for (const char* k : {"Host List0", "Host List1", "Host List2", "Host List19", "Last Host"})
      n << qMakePair(QStringLiteral("Host Setup"), QString::fromLatin1(k));
    for (const char* s : {"", "S"})
      for (const char* k : {"a", "k", "[k"})
        n << qMakePair(QString::fromLatin1(s), QString::fromLatin1(k));
    return n;
  }();
  return names;
}

inline QList<IniDocument::Wanted> wantedOf(const NameList& names) {
  QList<IniDocument::Wanted> wanted;
  for (const auto& name : names) {
    const QString& section = name.first;
    auto it = std::find_if(wanted.begin(), wanted.end(),
                           [&](const IniDocument::Wanted& w) { return w.section == section; });
    if (it == wanted.end()) {
      wanted << IniDocument::Wanted{section, {name.second}};
    } else {
      it->keys << name.second;
    }
  }
  return wanted;
}

// The lines of a file, after its byte order mark.
inline QList<QByteArray> linesOf(const QByteArray& text) {
  QList<QByteArray> lines = (text.startsWith("\xef\xbb\xbf") ? text.mid(3) : text).split('\n');
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  return lines;
}

// Whether every item of `part` appears in `whole` in the same order.
inline bool isSubsequence(const QList<QByteArray>& part, const QList<QByteArray>& whole) {
  qsizetype at = 0;
  for (const QByteArray& p : part) {
    while (at < whole.size() && whole[at] != p) ++at;
    if (at == whole.size()) return false;
    ++at;
  }
  return true;
}

inline void writeFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  FUZZ_CHECK(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  FUZZ_CHECK(f.write(bytes) == bytes.size());
}

inline QByteArray readFile(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return QByteArray();
  return f.readAll();
}

inline void fuzzSettingsDocument(const QByteArray& text, Input& values, const QString& folder) {
  const NameList& names = settingsNames();
  const IniDocument doc = IniDocument::parse(text);
  FUZZ_CHECK(doc.toText() == text);

  IniDocument same = doc;
  for (const auto& [section, key] : names) {
    if (doc.contains(section, key)) same.setValue(section, key, doc.value(section, key));
  }
  FUZZ_CHECK(same.toText() == text);

  // Keys that are there: their lines change, no other.
  IniDocument changed = doc;
  QList<QString> newValues;
  int present = 0;
  for (const auto& [section, key] : names) {
    newValues << values.text(24);
    if (!doc.contains(section, key)) continue;
    ++present;
    FUZZ_CHECK(changed.setValue(section, key, newValues.last()));
  }
  const QByteArray changedText = changed.toText();
  const QList<QByteArray> before = linesOf(text), after = linesOf(changedText);
  FUZZ_CHECK(before.size() == after.size());
  int differing = 0;
  for (qsizetype i = 0; i < before.size(); ++i) differing += before[i] != after[i];
  FUZZ_CHECK(differing <= present);
  const IniDocument changedAgain = IniDocument::parse(changedText);
  for (qsizetype i = 0; i < names.size(); ++i) {
    const auto& [section, key] = names[i];
    FUZZ_CHECK(changedAgain.value(section, key, QStringLiteral("\x01none")) ==
               (doc.contains(section, key) ? newValues[i] : QStringLiteral("\x01none")));
  }

  // Keys that are not there: every line stays, in order.
  IniDocument added = doc;
  for (qsizetype i = 0; i < names.size(); ++i) {
    const auto& [section, key] = names[i];
    if (!doc.contains(section, key)) FUZZ_CHECK(added.setValue(section, key, newValues[i]));
  }
  const QByteArray addedText = added.toText();
  FUZZ_CHECK(isSubsequence(before, linesOf(addedText)));
  const IniDocument addedAgain = IniDocument::parse(addedText);
  for (qsizetype i = 0; i < names.size(); ++i) {
    const auto& [section, key] = names[i];
    FUZZ_CHECK(addedAgain.value(section, key) ==
               (doc.contains(section, key) ? doc.value(section, key) : newValues[i]));
  }

  // Too large to keep, read in pieces and from memory: the same values.
  const QString path = folder + QStringLiteral("/document.ini");
  writeFile(path, text);
  IniDocument::Limits pieces;
  pieces.maxBytes = 0;
  pieces.maxLineBytes = 1 << 20;
  IniDocument::Limits memory;
  memory.maxLines = 0;
  memory.maxLineBytes = 1 << 20;
  for (const IniDocument::Limits& limits : {pieces, memory}) {
    IniDocument found;
    const IniDocument::LoadResult r = IniDocument::load(path, &found, wantedOf(names), limits);
    FUZZ_CHECK(r.status == (text.isEmpty() ? IniDocument::LoadStatus::Read
                                           : IniDocument::LoadStatus::TooLarge));
    for (const auto& [section, key] : names) {
      FUZZ_CHECK(found.value(section, key, QStringLiteral("\x01none")) ==
                 doc.value(section, key, QStringLiteral("\x01none")));
    }
  }
}

struct RunResult {
  sonarello::PingSettings settings;
  QStringList entries;
  QString shown;
  QString error;
};

// One start-up and one exit of the program's store. The host box is one
// for all runs (making one costs more than the rest of a run), emptied as
// a new one would be.
inline RunResult settingsRun(const QString& path) {
  static QComboBox* const hostBox = [] {
    auto* b = new QComboBox;
    b->setEditable(true);
    return b;
  }();
  QComboBox& box = *hostBox;
  box.clear();
  box.clearEditText();
  RunResult r;
  sonarello::SettingsStore store(path);
  store.ReadSettings(r.settings);
  RestoreHostHistory(store, r.settings, box);
  for (int i = 0; i < box.count(); ++i) r.entries << box.itemText(i);
  r.shown = box.currentText();
  CaptureHostHistory(r.settings, box);
  store.SaveSettings(r.settings);
  SaveLastHost(store, box);
  r.error = store.lastError();
  return r;
}

inline bool sameValues(const sonarello::PingSettings& a, const sonarello::PingSettings& b) {
  return a.PingSize == b.PingSize && a.PingInterval == b.PingInterval &&
         a.PingCount == b.PingCount && a.PingTimeout == b.PingTimeout &&
         a.PingContinuous == b.PingContinuous;
}

inline void fuzzSettingsStore(const QByteArray& text, const QString& folder) {
  const QString path = folder + QStringLiteral("/Sonarello.ini");
  QDir(folder).removeRecursively();
  QDir().mkpath(folder);
  writeFile(path, text);
  const RunResult first = settingsRun(path);
  FUZZ_CHECK(first.error.isEmpty());
  const QByteArray afterFirst = readFile(path);
  const RunResult second = settingsRun(path);
  FUZZ_CHECK(second.error.isEmpty());
  FUZZ_CHECK(sameValues(first.settings, second.settings));
  FUZZ_CHECK(first.entries == second.entries);
  FUZZ_CHECK(first.shown == second.shown);
  FUZZ_CHECK(readFile(path) == afterFirst);
}

inline void fuzzSettings(const uint8_t* data, size_t size, const QString& folder) {
  const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
  Input values(data, size);
  QDir().mkpath(folder);
  fuzzSettingsDocument(text, values, folder);
  fuzzSettingsStore(text, folder + QStringLiteral("/store"));
}

}  // namespace fuzzing
