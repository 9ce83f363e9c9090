#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace sonarello {

// A small INI file held in memory: ordered sections of ordered
// "key=value" lines, read and written as UTF-8 text.
//
// Key and section names are written as they are (so "Host List0" stays
// readable in the file). A value is written bare unless it is empty of
// meaning to a reader that trims lines: values with leading or trailing
// white space, control characters or a leading double quote are written in
// double quotes with C-style escapes (\" \\ \n \r \t \xHH). The single-space
// history marker is therefore written as " ". Every string round-trips.
//
// Reading is lenient: blank lines and lines starting with ';' or '#' are
// skipped, lines without '=' are dropped, white space around names and bare
// values is ignored, a repeated key keeps its last value, and a repeated
// section header continues the earlier section. Names are case-sensitive.
class IniDocument {
 public:
  static IniDocument parse(const QByteArray& text);
  QByteArray toText() const;

  bool contains(const QString& section, const QString& key) const;
  // The stored text, or defaultValue when the section or key is missing.
  QString value(const QString& section, const QString& key,
                const QString& defaultValue = QString()) const;
  // Creates the section (at the end) and the key (at the end of its
  // section) as needed; an existing key keeps its place.
  void setValue(const QString& section, const QString& key, const QString& value);
  // Returns false when there was no such section.
  bool removeSection(const QString& section);

  // Reads the file; a missing file gives an empty document and true. Sets
  // *error and returns false when the file exists but cannot be read.
  static bool load(const QString& path, IniDocument* out, QString* error);
  // Writes the whole file through a temporary file that replaces the old
  // one only when complete, so the old file survives any failure. Creates
  // the folder as needed.
  bool save(const QString& path, QString* error) const;

 private:
  struct Entry {
    QString key;
    QString value;
  };
  struct Section {
    QString name;  // empty for lines before the first header
    QList<Entry> entries;
  };
  Section* find(const QString& section);
  const Section* find(const QString& section) const;

  QList<Section> sections_;
};

}  // namespace sonarello
