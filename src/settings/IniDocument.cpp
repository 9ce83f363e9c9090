#include "settings/IniDocument.h"

#include <errno.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QVarLengthArray>
#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace sonarello {

namespace {

const QByteArray kBom = QByteArrayLiteral("\xef\xbb\xbf");

bool isControl(QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; }

bool isAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A surrogate without its other half: UTF-8 has no form for it.
bool hasLoneSurrogate(const QString& s) {
  for (qsizetype i = 0; i < s.size(); ++i) {
    const QChar c = s[i];
    if (c.isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
      ++i;
    } else if (c.isSurrogate()) {
      return true;
    }
  }
  return false;
}

bool hasControl(const QString& s) {
  for (QChar c : s)
    if (isControl(c)) return true;
  return false;
}

bool needsQuotes(const QString& v) {
  if (v.isEmpty()) return false;
  if (v.front().isSpace() || v.back().isSpace() || v.front() == QLatin1Char('"')) return true;
  return hasControl(v) || hasLoneSurrogate(v);
}

QString quote(const QString& v) {
  QString out;
  out.reserve(v.size() + 2);
  out += QLatin1Char('"');
  for (qsizetype i = 0; i < v.size(); ++i) {
    const QChar c = v[i];
    switch (c.unicode()) {
      case '"': out += QLatin1String("\\\""); break;
      case '\\': out += QLatin1String("\\\\"); break;
      case '\n': out += QLatin1String("\\n"); break;
      case '\r': out += QLatin1String("\\r"); break;
      case '\t': out += QLatin1String("\\t"); break;
      default:
        if (isControl(c)) {
          out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        } else if (c.isHighSurrogate() && i + 1 < v.size() && v[i + 1].isLowSurrogate()) {
          out += c;
          out += v[++i];
        } else if (c.isSurrogate()) {
          out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        } else {
          out += c;
        }
    }
  }
  out += QLatin1Char('"');
  return out;
}

int hexDigit(QChar c) {
  const char16_t u = c.unicode();
  if (u >= '0' && u <= '9') return u - '0';
  if (u >= 'a' && u <= 'f') return u - 'a' + 10;
  if (u >= 'A' && u <= 'F') return u - 'A' + 10;
  return -1;
}

// The value of `digits` hex digits at inner[at], or -1.
int hexAt(QStringView inner, qsizetype at, int digits) {
  if (at + digits > inner.size()) return -1;
  int value = 0;
  for (int k = 0; k < digits; ++k) {
    const int d = hexDigit(inner[at + k]);
    if (d < 0) return -1;
    value = value * 16 + d;
  }
  return value;
}

// Undoes quote() on the text between the quotes; an unknown or broken
// escape keeps its characters as written.
QString unquote(QStringView inner) {
  QString out;
  out.reserve(inner.size());
  for (qsizetype i = 0; i < inner.size(); ++i) {
    const QChar c = inner[i];
    if (c != QLatin1Char('\\') || i + 1 >= inner.size()) {
      out += c;
      continue;
    }
    const QChar e = inner[i + 1];
    switch (e.unicode()) {
      case '"':
        out += QLatin1Char('"');
        ++i;
        break;
      case '\\':
        out += QLatin1Char('\\');
        ++i;
        break;
      case 'n':
        out += QLatin1Char('\n');
        ++i;
        break;
      case 'r':
        out += QLatin1Char('\r');
        ++i;
        break;
      case 't':
        out += QLatin1Char('\t');
        ++i;
        break;
      case 'x':
      case 'u': {
        const int digits = e == QLatin1Char('x') ? 2 : 4;
        const int value = hexAt(inner, i + 2, digits);
        if (value >= 0) {
          out += QChar(char16_t(value));
          i += 1 + digits;
        } else {
          out += c;
        }
        break;
      }
      default: out += c;
    }
  }
  return out;
}

QString decodeValue(const QString& raw) {
  if (raw.size() >= 2 && raw.front() == QLatin1Char('"') && raw.back() == QLatin1Char('"')) {
    return unquote(QStringView(raw).mid(1, raw.size() - 2));
  }
  return raw;
}

// Decoding room on the stack for the usual short line.
using DecodeBuffer = QVarLengthArray<QChar, 256>;

// The text of `bytes` in `buffer`: as QString::fromUtf8() gives it, but
// keeping a leading U+FEFF (only the file's first bytes can be its byte
// order mark, and a value may begin with that character).
QStringView decodeInto(QByteArrayView bytes, DecodeBuffer& buffer) {
  buffer.resize(bytes.size());  // never more UTF-16 units than bytes
  QStringDecoder decoder(QStringDecoder::Utf8,
                         QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
  const QChar* end = decoder.appendToBuffer(buffer.data(), bytes);
  return QStringView(buffer.constData(), end - buffer.constData());
}

bool isBlank(QByteArrayView text) {
  for (char c : text) {
    if (isAsciiSpace(c)) continue;
    if (static_cast<unsigned char>(c) < 0x80) return false;
    DecodeBuffer buffer;  // other blanks are not ASCII
    return decodeInto(text, buffer).trimmed().isEmpty();
  }
  return true;
}

QByteArrayView trimAscii(QByteArrayView v) {
  qsizetype b = 0, e = v.size();
  while (b < e && isAsciiSpace(v[b])) ++b;
  while (e > b && isAsciiSpace(v[e - 1])) --e;
  return v.sliced(b, e - b);
}

// What a line is, as a reader sees it.
struct LineKind {
  enum { Other, Header, Key } kind = Other;
  QStringView name;        // Header: the section; Key: the key (in the buffer)
  qsizetype valueAt = -1;  // Key: the byte after the first '='
};

LineKind classify(QByteArrayView raw, DecodeBuffer& buffer) {
  LineKind k;
  // A header needs a '[', a key an '='; other lines need no decoding.
  if (raw.contains('[')) {
    const QStringView trimmed = decodeInto(raw, buffer).trimmed();
    if (trimmed.startsWith(QLatin1Char('[')) && trimmed.endsWith(QLatin1Char(']'))) {
      k.kind = LineKind::Header;
      k.name = trimmed.sliced(1, trimmed.size() - 2).trimmed();
      return k;
    }
  }
  // An '=' byte is never part of a longer UTF-8 sequence, nor swallowed by
  // a broken one: the first '=' byte is the first '=' of the text. What
  // comes before it holds the line's first character unless that is the
  // '=' itself, so the comment test can be made there.
  const qsizetype eq = raw.indexOf('=');
  if (eq < 0) return k;
  const QStringView key = decodeInto(raw.first(eq), buffer).trimmed();
  if (key.isEmpty() || key.startsWith(QLatin1Char(';')) || key.startsWith(QLatin1Char('#'))) {
    return k;
  }
  k.kind = LineKind::Key;
  k.name = key;
  k.valueAt = eq + 1;
  return k;
}

bool isAscii(char c) { return static_cast<unsigned char>(c) < 0x80; }

// The same as classify() without decoding, names coming back as bytes,
// for a line whose name and line edges are ASCII: only there could a blank
// of another script be trimmed. Returns false for any other line.
bool classifyBytes(QByteArrayView raw, int* kind, QByteArrayView* name) {
  const QByteArrayView t = trimAscii(raw);
  *kind = LineKind::Other;
  if (t.isEmpty()) return true;
  if (!isAscii(t.front()) || !isAscii(t.back())) return false;
  if (t.size() >= 2 && t.startsWith('[') && t.endsWith(']')) {
    const QByteArrayView inner = trimAscii(t.sliced(1, t.size() - 2));
    if (!inner.isEmpty() && (!isAscii(inner.front()) || !isAscii(inner.back()))) return false;
    *kind = LineKind::Header;
    *name = inner;
  } else if (!t.startsWith(';') && !t.startsWith('#')) {
    const qsizetype eq = t.indexOf('=');
    if (eq > 0) {
      const QByteArrayView key = trimAscii(t.first(eq));  // starts where t does
      if (!isAscii(key.back())) return false;
      *kind = LineKind::Key;
      *name = key;
    }
  }
  return true;
}

// Looks through a file too large to keep for the lines of the wanted
// keys: for each, the last line that holds it, within its section. Fed
// the file's bytes in pieces; lines longer than the limit are skipped.
class Salvager {
 public:
  Salvager(const QList<IniDocument::Wanted>& wanted, qsizetype maxLine) : maxLine_(maxLine) {
    for (const IniDocument::Wanted& w : wanted) {
      Part p;
      p.section = w.section;
      p.keyTexts = w.keys;
      p.name = w.section.toUtf8();
      for (const QString& k : w.keys) p.keys << k.toUtf8();
      // Bytes that are not UTF-8 read as U+FFFD: such a name is compared
      // decoded.
      const QChar replacement(QChar::ReplacementCharacter);
      if (w.section.contains(replacement) || w.keys.join(QString()).contains(replacement)) {
        bytesMatch_ = false;
      }
      p.lines.resize(p.keys.size());
      p.order.reserve(p.keys.size());
      parts_ << p;
    }
    current_ = partOf(QByteArray());
  }

  void feed(QByteArrayView bytes) {
    if (first_) {
      first_ = false;
      if (bytes.startsWith(kBom)) {
        bom_ = true;
        bytes = bytes.sliced(kBom.size());
      }
    }
    while (!bytes.isEmpty()) {
      const qsizetype lf = bytes.indexOf('\n');
      const QByteArrayView piece = lf < 0 ? bytes : bytes.first(lf);
      if (!skipping_) {
        if (carry_.size() + piece.size() > maxLine_) {
          skipping_ = true;
          carry_.clear();
        } else if (lf >= 0 && carry_.isEmpty()) {
          line(piece);
        } else {
          carry_ += piece;
          if (lf >= 0) {
            line(carry_);
            carry_.clear();
          }
        }
      }
      if (lf < 0) break;
      skipping_ = false;
      bytes = bytes.sliced(lf + 1);
    }
  }

  // The text of a document holding what was found.
  QByteArray finish() {
    if (!skipping_ && !carry_.isEmpty()) line(carry_);
    carry_.clear();
    QByteArray out;
    if (bom_) out += kBom;
    // Sections in the order first seen, keys in the order first seen.
    std::vector<qsizetype> sections(parts_.size());
    for (qsizetype i = 0; i < parts_.size(); ++i) sections[i] = i;
    std::stable_sort(sections.begin(), sections.end(), [&](qsizetype a, qsizetype b) {
      return parts_[a].firstSeen < parts_[b].firstSeen;
    });
    for (qsizetype i : sections) {
      const Part& p = parts_[i];
      if (p.order.empty()) continue;
      if (!p.header.isNull()) out += p.header + '\n';
      for (qsizetype k : p.order) out += p.lines[k] + '\n';
    }
    return out;
  }

 private:
  struct Part {
    QString section;
    QStringList keyTexts;
    QByteArray name;                // UTF-8 of section
    QList<QByteArray> keys;         // UTF-8 of keyTexts
    QByteArray header;              // as first seen; null for the lines before any header
    std::vector<QByteArray> lines;  // per key: its last line
    std::vector<qsizetype> order;   // keys found, in the order first seen
    qint64 firstSeen = std::numeric_limits<qint64>::max();
  };

  // The wanted part for a section; the lines before any header belong to
  // the part named "", as do those after a header "[]".
  qsizetype partOf(QByteArrayView name) const {
    for (qsizetype i = 0; i < parts_.size(); ++i)
      if (parts_[i].name == name) return i;
    return -1;
  }

  void line(QByteArrayView raw) {
    ++lineNo_;
    if (raw.isEmpty()) return;
    int kind = LineKind::Other;
    QByteArrayView bytesName;
    if (bytesMatch_ && classifyBytes(raw, &kind, &bytesName)) {
      if (kind == LineKind::Header) {
        header(raw, [&](const Part& p) { return p.name == bytesName; });
      } else if (kind == LineKind::Key) {
        key(raw, [&](const Part& p, qsizetype k) { return p.keys[k] == bytesName; });
      }
      return;
    }
    const LineKind k = classify(raw, buffer_);
    if (k.kind == LineKind::Header) {
      header(raw, [&](const Part& p) { return p.section == k.name; });
    } else if (k.kind == LineKind::Key) {
      key(raw, [&](const Part& p, qsizetype i) { return p.keyTexts[i] == k.name; });
    }
  }

  template <typename Same>
  void header(QByteArrayView raw, Same same) {
    current_ = -1;
    for (qsizetype i = 0; i < parts_.size() && current_ < 0; ++i)
      if (same(std::as_const(parts_)[i])) current_ = i;
    if (current_ >= 0 && parts_[current_].header.isNull()) {
      parts_[current_].header = raw.toByteArray();
    }
  }

  template <typename Same>
  void key(QByteArrayView raw, Same same) {
    if (current_ < 0) return;
    const Part& part = std::as_const(parts_)[current_];
    for (qsizetype k = 0; k < part.keys.size(); ++k) {
      if (!same(part, k)) continue;
      Part& p = parts_[current_];
      if (p.lines[k].isNull()) p.order.push_back(k);
      p.lines[k] = raw.toByteArray();
      if (p.firstSeen > lineNo_) p.firstSeen = lineNo_;
      return;
    }
  }

  QList<Part> parts_;
  qsizetype maxLine_;
  qsizetype current_ = -1;
  qint64 lineNo_ = 0;
  QByteArray carry_;
  bool skipping_ = false;
  bool first_ = true;
  bool bom_ = false;
  bool bytesMatch_ = true;
  DecodeBuffer buffer_;
};

}  // namespace

IniDocument::IniDocument() : sections_{Section{}} {}

IniDocument IniDocument::parse(const QByteArray& text) {
  IniDocument doc;
  doc.bom_ = text.startsWith(kBom);
  const QByteArrayView body = QByteArrayView(text).sliced(doc.bom_ ? kBom.size() : 0);
  qsizetype start = 0;
  bool firstLine = true;
  DecodeBuffer buffer;
  auto add = [&](QByteArrayView raw) {
    if (firstLine) {
      doc.crlf_ = raw.endsWith('\r');
      firstLine = false;
    }
    const LineKind k = classify(raw, buffer);
    if (k.kind == LineKind::Header) {
      doc.sections_.append(Section{k.name.toString(), true, raw.toByteArray(), {}});
      return;
    }
    Line line{raw.toByteArray(), QString(), -1};
    if (k.kind == LineKind::Key) {
      line.key = k.name.toString();
      line.valueAt = k.valueAt;
    }
    doc.sections_.last().lines.append(std::move(line));
  };
  for (qsizetype lf; (lf = body.indexOf('\n', start)) >= 0; start = lf + 1) {
    add(body.sliced(start, lf - start));
  }
  // The text after the last LF is a line only when it is not empty.
  doc.finalBreak_ = start == body.size();
  if (!doc.finalBreak_) add(body.sliced(start));
  return doc;
}

QByteArray IniDocument::toText() const {
  QByteArray out;
  qsizetype size = bom_ ? kBom.size() : 0;
  for (const Section& s : sections_) {
    size += s.header.size() + 1;
    for (const Line& l : s.lines) size += l.text.size() + 1;
  }
  out.reserve(size);
  if (bom_) out += kBom;
  for (const Section& s : sections_) {
    if (s.hasHeader) out += s.header + '\n';
    for (const Line& l : s.lines) {
      out += l.text;
      out += '\n';
    }
  }
  if (!finalBreak_ && out.endsWith('\n')) out.chop(1);
  return out;
}

IniDocument::Line IniDocument::newLine(const QByteArray& text) const {
  return Line{crlf_ ? text + '\r' : text, QString(), -1};
}

QString IniDocument::lineValue(const Line& line) {
  DecodeBuffer buffer;
  return decodeValue(
      decodeInto(QByteArrayView(line.text).sliced(line.valueAt), buffer).trimmed().toString());
}

// The key's last line in the section's last part that holds it: the one a
// reader takes. Indices, not a pointer, so that a caller that changes the
// line goes through the non-const list and detaches it from any copy.
IniDocument::Place IniDocument::findLine(const QString& section, const QString& key) const {
  for (qsizetype s = sections_.size() - 1; s >= 0; --s) {
    const Section& sec = sections_[s];
    if (sec.name != section || (!sec.hasHeader && !section.isEmpty())) continue;
    for (qsizetype l = sec.lines.size() - 1; l >= 0; --l) {
      if (!sec.lines[l].key.isEmpty() && sec.lines[l].key == key) return Place{s, l};
    }
  }
  return Place{};
}

bool IniDocument::contains(const QString& section, const QString& key) const {
  return findLine(section, key).section >= 0;
}

QString IniDocument::value(const QString& section, const QString& key,
                           const QString& defaultValue) const {
  const Place p = findLine(section, key);
  return p.section >= 0 ? lineValue(sections_[p.section].lines[p.line]) : defaultValue;
}

bool IniDocument::isWritableName(const QString& section, const QString& key) {
  if (section != section.trimmed() || hasControl(section) || hasLoneSurrogate(section)) {
    return false;
  }
  if (key.isEmpty() || key != key.trimmed() || hasControl(key) || hasLoneSurrogate(key)) {
    return false;
  }
  // As the file's first line it would read as a byte order mark and a key.
  if (key.front() == QChar(QChar::ByteOrderMark)) return false;
  return !key.contains(QLatin1Char('=')) && !key.startsWith(QLatin1Char(';')) &&
         !key.startsWith(QLatin1Char('#'));
}

bool IniDocument::setValue(const QString& section, const QString& key, const QString& value,
                           const QString& afterKey) {
  if (!isWritableName(section, key)) return false;
  // "[k=v]" would read as a section header.
  const bool headerLike = key.startsWith(QLatin1Char('[')) && value.endsWith(QLatin1Char(']'));
  const QByteArray encoded = (headerLike || needsQuotes(value) ? quote(value) : value).toUtf8();
  if (const Place p = findLine(section, key); p.section >= 0) {
    Line& l = sections_[p.section].lines[p.line];
    if (lineValue(l) == value) return true;  // the line stays as the user wrote it
    // Keep the key as spelt and the blanks up to the value, and a CR.
    qsizetype start = l.valueAt;
    while (start < l.text.size() && isAsciiSpace(l.text[start]) && l.text[start] != '\r') {
      ++start;
    }
    const bool cr = l.text.endsWith('\r');
    l.text = l.text.left(start) + encoded + (cr ? QByteArray("\r") : QByteArray());
    return true;
  }

  qsizetype target = -1;
  for (qsizetype s = sections_.size() - 1; s >= 0; --s) {
    if (sections_[s].name == section && (sections_[s].hasHeader || section.isEmpty())) {
      target = s;
      break;
    }
  }
  if (target < 0) {
    // A new section goes at the end, after a blank line.
    Section* last = nullptr;
    for (Section& s : sections_) {
      if (s.hasHeader || !s.lines.isEmpty()) last = &s;
    }
    if (last && !isBlank(last->lines.isEmpty() ? last->header : last->lines.last().text)) {
      last->lines.append(newLine(QByteArray()));
    }
    sections_.append(Section{section, true, newLine('[' + section.toUtf8() + ']').text, {}});
    target = sections_.size() - 1;
  }
  // Right after afterKey when the section has it; else after its last key;
  // in a section without keys, after its last line that is not blank.
  QList<Line>& lines = sections_[target].lines;
  qsizetype after = -1, lastKey = -1, lastText = -1;
  for (qsizetype i = lines.size() - 1; i >= 0 && lastText < 0; --i) {
    if (!isBlank(std::as_const(lines)[i].text)) lastText = i;
  }
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const Line& l = std::as_const(lines)[i];
    if (!l.key.isEmpty()) {
      lastKey = i;
      if (!afterKey.isEmpty() && l.key == afterKey) after = i;
    }
  }
  const qsizetype at = (after >= 0 ? after : lastKey >= 0 ? lastKey : lastText) + 1;
  const QByteArray keyBytes = key.toUtf8();
  Line line = newLine(keyBytes + '=' + encoded);
  line.key = key;
  line.valueAt = keyBytes.size() + 1;
  lines.insert(at, line);
  finalBreak_ = true;  // a line without a break could end up in the middle
  return true;
}

bool IniDocument::removeSection(const QString& section) {
  bool found = false;
  for (qsizetype i = sections_.size() - 1; i >= 0; --i) {
    if (sections_[i].hasHeader && sections_[i].name == section) {
      sections_.removeAt(i);
      found = true;
    }
  }
  return found;
}

IniDocument::LoadResult IniDocument::load(const QString& path, IniDocument* out,
                                          const QList<Wanted>& wanted, const Limits& limits) {
  *out = IniDocument();
  LoadResult r;
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
    if (errno == ENOENT) return r;  // Missing
    r.status = LoadStatus::Failed;
    r.error = QString::fromLocal8Bit(std::strerror(errno));
    return r;
  }
  r.size = st.st_size;
  r.status = LoadStatus::Failed;
  // A pipe or a device could block the start or never end.
  if (!S_ISREG(st.st_mode)) {
    r.error = QStringLiteral("It is not a regular file.");
    return r;
  }
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    r.error = file.errorString();
    return r;
  }
  QByteArray bytes;
  if (st.st_size <= limits.maxBytes) {
    // In pieces, up to one byte past the limit (the file may have grown):
    // a single read of the limit would allocate all of it for a small file.
    bytes.reserve(qsizetype(st.st_size) + 1);
    char piece[16 * 1024];
    while (bytes.size() <= limits.maxBytes) {
      const qint64 n =
          file.read(piece, qMin<qint64>(sizeof piece, limits.maxBytes + 1 - bytes.size()));
      if (n < 0) {
        r.error = file.errorString();
        return r;
      }
      if (n == 0) break;
      bytes.append(piece, qsizetype(n));
    }
    if (bytes.size() <= limits.maxBytes) {
      const qsizetype lines = bytes.count('\n') + (bytes.endsWith('\n') || bytes.isEmpty() ? 0 : 1);
      if (lines <= limits.maxLines) {
        *out = parse(bytes);
        r.status = LoadStatus::Read;
        return r;
      }
    }
  }

  // Too large to keep: only the wanted keys are looked for.
  Salvager salvager(wanted, limits.maxLineBytes);
  if (bytes.size() <= limits.maxBytes && !bytes.isEmpty()) {
    salvager.feed(bytes);  // all of it is here already
  } else {
    bytes.clear();
    if (!file.seek(0)) {
      r.error = file.errorString();
      return r;
    }
    const qint64 kChunk = qBound(qint64(4096), r.size + 1, qint64(1024 * 1024));
    QByteArray chunk(kChunk, Qt::Uninitialized);
    for (qint64 scanned = 0; scanned < limits.maxScanBytes;) {
      const qint64 n = file.read(chunk.data(), qMin(kChunk, limits.maxScanBytes - scanned));
      if (n < 0) {
        r.error = file.errorString();
        return r;
      }
      if (n == 0) break;
      salvager.feed(QByteArrayView(chunk.constData(), n));
      scanned += n;
    }
  }
  *out = parse(salvager.finish());
  r.status = LoadStatus::TooLarge;
  return r;
}

bool IniDocument::save(const QString& path, QString* error) const {
  const QString folder = QFileInfo(path).absolutePath();
  if (!QDir().mkpath(folder)) {
    if (error) *error = QStringLiteral("Cannot create the folder %1").arg(folder);
    return false;
  }
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    if (error) *error = file.errorString();
    return false;
  }
  const QByteArray text = toText();
  // Flush before commit(): commit() does not notice a failed flush of its
  // buffer (a full disk, a size limit) and would put a truncated file in
  // place of the old one.
  if (file.write(text) != text.size() || !file.flush() || file.error() != QFileDevice::NoError) {
    if (error) *error = file.errorString();
    file.cancelWriting();
    return false;
  }
  if (!file.commit()) {
    if (error) *error = file.errorString();
    return false;
  }
  return true;
}

}  // namespace sonarello
