#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace sonarello {

// How much of a settings file is read (see IniDocument::load).
struct IniLimits {
  qint64 maxBytes = 4 * 1024 * 1024;  // far above anything the program writes
  qsizetype maxLines = 64 * 1024;
  // For a file past those two: the longest line looked at, and how much of
  // the file is looked through.
  qsizetype maxLineBytes = 256 * 1024;
  qint64 maxScanBytes = 64 * 1024 * 1024;
};

// A small INI file held in memory, line by line: ordered sections of
// "key=value" lines. The file's bytes are kept as they are; text is
// decoded as UTF-8 only where a name or a value is read (a byte that is not
// UTF-8 reads as U+FFFD), and a value set is written as UTF-8.
//
// Key and section names are written as they are (so "Host List0" stays
// readable in the file). A value is written bare unless it is empty of
// meaning to a reader that trims lines: values with leading or trailing
// white space, control characters, lone UTF-16 surrogates or a leading
// double quote, and a value ending in "]" after a key starting with "["
// (the line would read as a section header), are written in double quotes
// with C-style escapes (\" \\ \n \r \t \xHH, and \uHHHH for a lone
// surrogate). The single-space history marker is therefore written as
// " ". Every string round-trips.
//
// Reading is lenient: white space around names and bare values is ignored,
// a repeated key keeps its last value, and a repeated section header
// continues the earlier section. Names are case-sensitive.
//
// Writing keeps the file as the user left it: blank lines, comments (';'
// or '#'), lines without '=', keys nobody asked about, the order of it all
// and the line breaks (LF or CR LF) come back byte for byte, whatever their
// encoding. Only a line whose value changes is rebuilt, and it keeps its
// key as spelt and the blanks before its value. New keys go after the last
// key of their section, new sections at the end.
//
// A file is read whole only within Limits; a larger one is looked through
// for the keys the caller names (see load()).
class IniDocument {
 public:
  using Limits = IniLimits;
  // Keys of one section that load() searches a file too large to keep for.
  struct Wanted {
    QString section;
    QStringList keys;
  };
  enum class LoadStatus { Missing, Read, TooLarge, Failed };
  struct LoadResult {
    LoadStatus status = LoadStatus::Missing;
    qint64 size = 0;  // of the file on disk
    QString error;    // Failed: why
  };

  IniDocument();

  // Keeps every byte: toText() gives the same bytes back.
  static IniDocument parse(const QByteArray& text);
  QByteArray toText() const;

  bool contains(const QString& section, const QString& key) const;
  // The stored text, or defaultValue when the section or key is missing.
  QString value(const QString& section, const QString& key,
                const QString& defaultValue = QString()) const;
  // Creates the section (at the end) and the key as needed: a new key goes
  // right after afterKey when the section has that key, else after the
  // section's last key. An existing key keeps its place, and its line stays
  // untouched when the value is the same. Returns false, changing nothing,
  // for names that would not read back (see isWritableName).
  bool setValue(const QString& section, const QString& key, const QString& value,
                const QString& afterKey = QString());
  // Removes every part of the section, its other lines included. Returns
  // false when there was no such section.
  bool removeSection(const QString& section);

  // A key that reads back as itself once written: not empty, no blanks
  // around it, no '=', control character or lone surrogate, and not
  // starting with a comment sign or U+FEFF; a section name likewise (it may be empty,
  // for the lines before the first header, and may hold '=').
  static bool isWritableName(const QString& section, const QString& key);

  // Reads the file. A missing file gives an empty document. A file within
  // `limits` is read whole (Read). A larger one is not kept (TooLarge):
  // `out` then holds only the last line of each wanted key found in its
  // sections, within the line and scan limits. Failed (with *error) when
  // the file exists but cannot be read or is no regular file.
  static LoadResult load(const QString& path, IniDocument* out, const QList<Wanted>& wanted = {},
                         const Limits& limits = Limits());
  // Writes the whole file through a temporary file that replaces the old
  // one only when complete, so the old file survives any failure. Creates
  // the folder as needed.
  bool save(const QString& path, QString* error) const;

 private:
  struct Line {
    QByteArray text;         // as in the file, without its LF (a CR before it stays)
    QString key;             // empty for a line that holds no key
    qsizetype valueAt = -1;  // a key line: where the text after its '=' begins
  };
  struct Section {
    QString name;  // empty for the lines before the first header
    bool hasHeader = false;
    QByteArray header;  // the header line as in the file
    QList<Line> lines;
  };
  struct Place {
    qsizetype section = -1;
    qsizetype line = -1;
  };
  Place findLine(const QString& section, const QString& key) const;
  Line newLine(const QByteArray& text) const;
  static QString lineValue(const Line& line);

  QList<Section> sections_;
  bool bom_ = false;
  bool finalBreak_ = true;  // false when the file's last line had no LF
  bool crlf_ = false;       // the file breaks its lines with CR LF
};

}  // namespace sonarello
