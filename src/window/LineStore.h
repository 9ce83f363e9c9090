#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <QtGlobal>
#include <vector>

namespace sonarello {

// The output pane's text as lines, kept compact enough for a week-long
// run: the characters of each line and where each line ends, nothing else.
// QtCore only; nothing here draws, lays out or knows about a caret.
//
// The model is the pane's classic one: lines joined by CR LF; a position
// counts every character and two for each break. There is always at least
// one line (the empty text is one empty line). On the way in, CR LF, a lone
// CR and a lone LF each become one break, per call.
//
// Layout: lines in chunks, each chunk a byte array with its lines back to
// back (Latin-1, one byte a character; or UTF-16, two bytes a character,
// once any character of the chunk needs it) and the end of each line as a
// 32-bit character offset into the chunk. A chunk also knows its first
// line's number and its first character's position, so finding a line or
// a position is a binary search over chunks, then over one chunk's ends.
// A chunk is closed (and squeezed to its size) once it holds kChunkChars
// characters; only the last one grows. A reply line of 47 characters
// costs 51 bytes.
//
// Costs: appending is proportional to the text appended, whatever the
// store holds; reading a line or converting a position is logarithmic;
// replace() costs the text after the edit (the pane's writers only append).
class LineStore final {
 public:
  // A position as a line and a column within it (0 to the line's length).
  struct Place {
    qint64 line = 0;
    qint64 column = 0;
    friend bool operator==(const Place& a, const Place& b) {
      return a.line == b.line && a.column == b.column;
    }
  };

  static constexpr qint64 kChunkChars = 16 * 1024;

  LineStore();

  qint64 lineCount() const { return lines_; }
  // Length of the whole text, two for each break.
  qint64 length() const { return length_; }
  bool isEmpty() const { return length_ == 0; }

  QString line(qint64 line) const;
  qint64 lineLength(qint64 line) const;
  // Position of the line's first character.
  qint64 lineStart(qint64 line) const;

  // The place of a position: past the end lands at the end, a position
  // inside a CR LF lands before the CR (at the end of its line).
  Place place(qint64 pos) const;
  qint64 position(const Place& p) const { return lineStart(p.line) + p.column; }
  // The end of the text.
  Place end() const { return {lines_ - 1, lineLength(lines_ - 1)}; }

  // The text between two places, breaks as CR LF.
  QString text(const Place& from, const Place& to) const;
  QString text() const { return text({0, 0}, end()); }

  void clear();
  void append(QStringView text);
  // Replaces the text between two places with text (breaks as append()).
  void replace(const Place& from, const Place& to, QStringView text);

  // Bytes the store holds on the heap (chunks' capacities), for figures.
  qint64 heapBytes() const;

 private:
  struct Chunk {
    QByteArray bytes;           // Latin-1, or UTF-16 when wide
    std::vector<quint32> ends;  // each line's end, characters from the chunk's start
    qint64 firstLine = 0;
    qint64 start = 0;  // position of the chunk's first character
    bool wide = false;
    qint64 chars() const { return ends.back(); }
    qint64 lineBegin(qint64 i) const { return i == 0 ? 0 : ends[static_cast<size_t>(i - 1)]; }
  };

  const Chunk& chunkOfLine(qint64 line) const;
  void appendToLastLine(QStringView part);
  void breakLine();
  void truncate(const Place& at);
  static void widen(Chunk& c);

  std::vector<Chunk> chunks_;
  qint64 lines_ = 1;
  qint64 length_ = 0;
};

}  // namespace sonarello
