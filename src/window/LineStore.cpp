/*
 * Stores text as lines in byte chunks, Latin-1 until a character needs UTF-16, with a 32-bit end
 * offset for each line. append() splits incoming text with nextBreak(), feeds each piece to
 * appendToLastLine() and each break to breakLine(), and breakLine() opens a new chunk once the
 * last one is full, so appending writes only to the last chunk. Lookups binary-search the chunks
 * by firstLine or start, then the line ends within one chunk. replace() copies the text after the
 * edit, cuts the store with truncate() and appends the new text and the copy.
 */
#include "window/LineStore.h"

#include <algorithm>

namespace sonarello {

namespace {

// True when every UTF-16 unit is below 0x100, so the text fits one byte per character.
bool fitsLatin1(QStringView s) {
  return std::all_of(s.begin(), s.end(), [](QChar c) { return c.unicode() < 0x100; });
}

// Where the next break starts in s at or after from, and how long it is
// (CR LF two, a lone CR or LF one); s.size() and 0 when there is none.
std::pair<qsizetype, qsizetype> nextBreak(QStringView s, qsizetype from) {
  for (qsizetype i = from; i < s.size(); ++i) {
    const char16_t c = s[i].unicode();
    if (c == u'\n') return {i, 1};
    // A CR at the end of the view counts alone, so a CR LF split over two append() calls makes two
    // breaks.
    if (c == u'\r') return {i, i + 1 < s.size() && s[i + 1] == u'\n' ? 2 : 1};
  }
  return {s.size(), 0};
}

}  // namespace

LineStore::LineStore() { clear(); }

// Resets to one chunk holding one empty line, the smallest state; every lookup relies on at least
// one chunk and one line.
void LineStore::clear() {
  chunks_.clear();
  chunks_.emplace_back();
  chunks_.back().ends.push_back(0);
  lines_ = 1;
  length_ = 0;
}

const LineStore::Chunk& LineStore::chunkOfLine(qint64 line) const {
  // The last chunk whose first line is at or before line.
  auto it = std::upper_bound(chunks_.begin(), chunks_.end(), line,
                             [](qint64 l, const Chunk& c) { return l < c.firstLine; });
  return *(it - 1);
}

QString LineStore::line(qint64 line) const {
  if (line < 0 || line >= lines_) return {};
  const Chunk& c = chunkOfLine(line);
  const qint64 i = line - c.firstLine;
  const qint64 begin = c.lineBegin(i);
  const qint64 size = c.ends[static_cast<size_t>(i)] - begin;
  if (c.wide) {
    return QString(reinterpret_cast<const QChar*>(c.bytes.constData()) + begin, size);
  }
  return QString::fromLatin1(c.bytes.constData() + begin, size);
}

qint64 LineStore::lineLength(qint64 line) const {
  if (line < 0 || line >= lines_) return 0;
  const Chunk& c = chunkOfLine(line);
  const qint64 i = line - c.firstLine;
  return c.ends[static_cast<size_t>(i)] - c.lineBegin(i);
}

qint64 LineStore::lineStart(qint64 line) const {
  if (line <= 0) return 0;
  if (line >= lines_) return length_;
  const Chunk& c = chunkOfLine(line);
  const qint64 i = line - c.firstLine;
  return c.start + c.lineBegin(i) + 2 * i;
}

LineStore::Place LineStore::place(qint64 pos) const {
  if (pos <= 0) return {0, 0};
  if (pos >= length_) return end();
  // A position inside the break before a chunk's first line still lands in the previous chunk,
  // whose last line takes it.
  auto it = std::upper_bound(chunks_.begin(), chunks_.end(), pos,
                             [](qint64 p, const Chunk& c) { return p < c.start; });
  const Chunk& c = *(it - 1);
  const qint64 local = pos - c.start;
  // The last line of the chunk whose start (its ends plus two a break
  // before it) is at or before local.
  qint64 lo = 0;
  qint64 hi = static_cast<qint64>(c.ends.size()) - 1;
  while (lo < hi) {
    const qint64 mid = lo + (hi - lo + 1) / 2;
    if (c.lineBegin(mid) + 2 * mid <= local) {
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  const qint64 begin = c.lineBegin(lo);
  const qint64 column = std::min(local - 2 * lo - begin, c.ends[static_cast<size_t>(lo)] - begin);
  return {c.firstLine + lo, column};
}

QString LineStore::text(const Place& from, const Place& to) const {
  const qint64 a = position(from);
  const qint64 b = position(to);
  if (b <= a) return {};
  // Sized to exactly b - a, since each line adds its characters and each break between from and to
  // adds two.
  QString out(static_cast<qsizetype>(b - a), Qt::Uninitialized);
  QChar* d = out.data();
  auto chunk = std::upper_bound(chunks_.begin(), chunks_.end(), from.line,
                                [](qint64 l, const Chunk& c) { return l < c.firstLine; }) -
               1;
  for (qint64 line = from.line; line <= to.line; ++line) {
    // Lines run on in order, so when one passes the current chunk's last line, the next chunk
    // holds it.
    if (line - chunk->firstLine >= static_cast<qint64>(chunk->ends.size())) ++chunk;
    const qint64 i = line - chunk->firstLine;
    const qint64 begin = chunk->lineBegin(i);
    const qint64 lineEnd = chunk->ends[static_cast<size_t>(i)];
    const qint64 first = begin + (line == from.line ? from.column : 0);
    const qint64 last = line == to.line ? begin + to.column : lineEnd;
    if (chunk->wide) {
      const QChar* s = reinterpret_cast<const QChar*>(chunk->bytes.constData());
      d = std::copy(s + first, s + last, d);
    } else {
      const uchar* s = reinterpret_cast<const uchar*>(chunk->bytes.constData());
      for (qint64 k = first; k < last; ++k) *d++ = QChar(s[k]);
    }
    if (line != to.line) {
      *d++ = QLatin1Char('\r');
      *d++ = QLatin1Char('\n');
    }
  }
  return out;
}

void LineStore::widen(Chunk& c) {
  QByteArray wide(c.bytes.size() * 2, Qt::Uninitialized);
  auto* d = reinterpret_cast<char16_t*>(wide.data());
  // Each byte is read as unsigned, so Latin-1 characters from 0x80 up keep their code instead of
  // sign-extending.
  for (char b : std::as_const(c.bytes)) *d++ = static_cast<uchar>(b);
  c.bytes = wide;
  c.wide = true;
}

void LineStore::appendToLastLine(QStringView part) {
  if (part.isEmpty()) return;
  Chunk& c = chunks_.back();
  if (!c.wide && !fitsLatin1(part)) widen(c);
  const qsizetype old = c.bytes.size();
  if (c.wide) {
    c.bytes.resize(old + part.size() * 2);
    std::copy(part.begin(), part.end(), reinterpret_cast<QChar*>(c.bytes.data() + old));
  } else {
    if (c.bytes.capacity() < old + part.size()) {
      // A small chunk's first growth reserves kChunkChars bytes at once, so the many short appends
      // of a run don't reallocate; past that size it reserves only what is needed.
      c.bytes.reserve(std::max<qsizetype>(old + part.size(), old < kChunkChars ? kChunkChars : 0));
    }
    c.bytes.resize(old + part.size());
    char* d = c.bytes.data() + old;
    for (QChar ch : part) *d++ = static_cast<char>(ch.unicode());
  }
  c.ends.back() += static_cast<quint32>(part.size());
  length_ += part.size();
}

void LineStore::breakLine() {
  Chunk& c = chunks_.back();
  // A chunk closes only at a break, so a line never spans two chunks, and a chunk can hold more
  // than kChunkChars characters.
  if (c.chars() >= kChunkChars) {
    // Closed for good: give back what growing reserved.
    c.bytes.squeeze();
    c.ends.shrink_to_fit();
    Chunk next;
    next.firstLine = c.firstLine + static_cast<qint64>(c.ends.size());
    // The break's two characters sit between the old chunk's end and the new chunk's first line.
    next.start = length_ + 2;
    next.ends.reserve(512);
    next.ends.push_back(0);
    chunks_.push_back(std::move(next));
  } else {
    c.ends.push_back(c.ends.back());
  }
  ++lines_;
  length_ += 2;
}

void LineStore::append(QStringView text) {
  qsizetype from = 0;
  for (;;) {
    // For "ab\r\ncd" the loop appends "ab", breaks, appends "cd" and stops when no break is left;
    // empty text adds nothing.
    const auto [at, size] = nextBreak(text, from);
    appendToLastLine(text.mid(from, at - from));
    if (size == 0) return;
    breakLine();
    from = at + size;
  }
}

void LineStore::truncate(const Place& at) {
  auto it = std::upper_bound(chunks_.begin(), chunks_.end(), at.line,
                             [](qint64 l, const Chunk& c) { return l < c.firstLine; }) -
            1;
  chunks_.erase(it + 1, chunks_.end());
  Chunk& c = chunks_.back();
  const qint64 i = at.line - c.firstLine;
  const qint64 endChar = c.lineBegin(i) + at.column;
  c.ends.resize(static_cast<size_t>(i + 1));
  c.ends.back() = static_cast<quint32>(endChar);
  c.bytes.resize(endChar * (c.wide ? 2 : 1));
  lines_ = at.line + 1;
  length_ = c.start + endChar + 2 * i;
}

void LineStore::replace(const Place& from, const Place& to, QStringView text) {
  // The tail is copied before truncate() throws it away.
  const QString tail = this->text(to, end());
  truncate(from);
  append(text);
  // The tail's breaks are already CR LF; appended apart so that a CR at
  // the end of text never joins an LF of the tail.
  append(tail);
}

qint64 LineStore::heapBytes() const {
  qint64 bytes = static_cast<qint64>(chunks_.capacity() * sizeof(Chunk));
  for (const Chunk& c : chunks_) {
    bytes += c.bytes.capacity() + static_cast<qint64>(c.ends.capacity() * sizeof(quint32));
  }
  return bytes;
}

}  // namespace sonarello
