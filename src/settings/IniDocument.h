#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace sonarello {

// A small INI file held in memory, line by line: ordered sections of
// "key=value" lines, read and written as UTF-8 text.
//
// Key and section names are written as they are (so "Host List0" stays
// readable in the file). A value is written bare unless it is empty of
// meaning to a reader that trims lines: values with leading or trailing
// white space, control characters or a leading double quote are written in
// double quotes with C-style escapes (\" \\ \n \r \t \xHH). The single-space
// history marker is therefore written as " ". Every string round-trips.
//
// Reading is lenient: white space around names and bare values is ignored,
// a repeated key keeps its last value, and a repeated section header
// continues the earlier section. Names are case-sensitive.
//
// Writing keeps the file as the user left it: blank lines, comments (';'
// or '#'), lines without '=', keys nobody asked about, the order of it all
// and the line breaks (LF or CR LF) come back byte for byte. Only a line
// whose value changes is rebuilt, and it keeps its key as spelt and the
// blanks before its value. New keys go after the last key of their
// section, new sections at the end.
class IniDocument {
 public:
  static IniDocument parse(const QByteArray& text);
  QByteArray toText() const;

  bool contains(const QString& section, const QString& key) const;
  // The stored text, or defaultValue when the section or key is missing.
  QString value(const QString& section, const QString& key,
                const QString& defaultValue = QString()) const;
  // Creates the section (at the end) and the key as needed: a new key goes
  // right after afterKey when the section has that key, else after the
  // section's last key. An existing key keeps its place, and its line stays
  // untouched when the value is the same.
  void setValue(const QString& section, const QString& key, const QString& value,
                const QString& afterKey = QString());
  // Removes every part of the section, its other lines included. Returns
  // false when there was no such section.
  bool removeSection(const QString& section);

  // Reads the file; a missing file gives an empty document and true. Sets
  // *error and returns false when the file exists but cannot be read.
  static bool load(const QString& path, IniDocument* out, QString* error);
  // Writes the whole file through a temporary file that replaces the old
  // one only when complete, so the old file survives any failure. Creates
  // the folder as needed.
  bool save(const QString& path, QString* error) const;

 private:
  struct Line {
    QString text;   // as in the file, without its LF (a CR before it stays)
    QString key;    // empty for a line that holds no key
    QString value;  // the decoded value of a key line
  };
  struct Section {
    QString name;  // empty for the lines before the first header
    bool hasHeader = false;
    QString header;  // the header line as in the file
    QList<Line> lines;
  };
  Line* findLine(const QString& section, const QString& key);
  const Line* findLine(const QString& section, const QString& key) const;
  Line newLine(const QString& text) const;

  QList<Section> sections_;
  bool bom_ = false;
  bool finalBreak_ = true;  // false when the file's last line had no LF
  bool crlf_ = false;       // the file breaks its lines with CR LF
};

}  // namespace sonarello
