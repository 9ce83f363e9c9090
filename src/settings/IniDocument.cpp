#include "settings/IniDocument.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace sonarello {

namespace {

bool isControl(QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; }

bool needsQuotes(const QString& v) {
  if (v.isEmpty()) return false;
  if (v.front().isSpace() || v.back().isSpace() || v.front() == QLatin1Char('"')) return true;
  for (QChar c : v) {
    if (isControl(c)) return true;
  }
  return false;
}

QString quote(const QString& v) {
  QString out;
  out.reserve(v.size() + 2);
  out += QLatin1Char('"');
  for (QChar c : v) {
    switch (c.unicode()) {
      case '"': out += QLatin1String("\\\""); break;
      case '\\': out += QLatin1String("\\\\"); break;
      case '\n': out += QLatin1String("\\n"); break;
      case '\r': out += QLatin1String("\\r"); break;
      case '\t': out += QLatin1String("\\t"); break;
      default:
        if (isControl(c)) {
          out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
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
      case 'x': {
        const int hi = i + 2 < inner.size() ? hexDigit(inner[i + 2]) : -1;
        const int lo = i + 3 < inner.size() ? hexDigit(inner[i + 3]) : -1;
        if (hi >= 0 && lo >= 0) {
          out += QChar(char16_t(hi * 16 + lo));
          i += 3;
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

}  // namespace

IniDocument IniDocument::parse(const QByteArray& text) {
  IniDocument doc;
  doc.bom_ = text.startsWith("\xef\xbb\xbf");
  QString all = QString::fromUtf8(doc.bom_ ? text.mid(3) : text);
  QStringList lines = all.split(QLatin1Char('\n'));
  // The text after the last LF is a line only when it is not empty.
  doc.finalBreak_ = lines.last().isEmpty();
  if (doc.finalBreak_) lines.removeLast();
  doc.crlf_ = !lines.isEmpty() && lines.front().endsWith(QLatin1Char('\r'));

  doc.sections_.append(Section{});  // the lines before the first header
  for (const QString& raw : std::as_const(lines)) {
    Section& current = doc.sections_.last();
    Line line{raw, QString(), QString()};
    const QString trimmed = raw.trimmed();
    if (trimmed.startsWith(QLatin1Char('[')) && trimmed.endsWith(QLatin1Char(']'))) {
      doc.sections_.append(Section{trimmed.mid(1, trimmed.size() - 2).trimmed(), true, raw, {}});
      continue;
    }
    const bool comment =
        trimmed.startsWith(QLatin1Char(';')) || trimmed.startsWith(QLatin1Char('#'));
    const qsizetype eq = trimmed.indexOf(QLatin1Char('='));
    if (!comment && eq > 0) {
      line.key = trimmed.left(eq).trimmed();
      line.value = decodeValue(trimmed.mid(eq + 1).trimmed());
    }
    current.lines.append(line);
  }
  return doc;
}

QByteArray IniDocument::toText() const {
  QString out;
  if (bom_) out += QChar(0xfeff);
  const QChar lf = QLatin1Char('\n');
  for (const Section& s : sections_) {
    if (s.hasHeader) out += s.header + lf;
    for (const Line& l : s.lines) out += l.text + lf;
  }
  if (!finalBreak_ && out.endsWith(lf)) out.chop(1);
  return out.toUtf8();
}

IniDocument::Line IniDocument::newLine(const QString& text) const {
  return Line{crlf_ ? text + QLatin1Char('\r') : text, QString(), QString()};
}

IniDocument::Line* IniDocument::findLine(const QString& section, const QString& key) {
  return const_cast<Line*>(std::as_const(*this).findLine(section, key));
}

// The key's last line in the section's last part that holds it: the one a
// reader takes.
const IniDocument::Line* IniDocument::findLine(const QString& section, const QString& key) const {
  for (auto s = sections_.crbegin(); s != sections_.crend(); ++s) {
    if (s->name != section || (!s->hasHeader && !section.isEmpty())) continue;
    for (auto l = s->lines.crbegin(); l != s->lines.crend(); ++l) {
      if (!l->key.isEmpty() && l->key == key) return &*l;
    }
  }
  return nullptr;
}

bool IniDocument::contains(const QString& section, const QString& key) const {
  return findLine(section, key) != nullptr;
}

QString IniDocument::value(const QString& section, const QString& key,
                           const QString& defaultValue) const {
  const Line* l = findLine(section, key);
  return l ? l->value : defaultValue;
}

void IniDocument::setValue(const QString& section, const QString& key, const QString& value,
                           const QString& afterKey) {
  const QString encoded = needsQuotes(value) ? quote(value) : value;
  if (Line* l = findLine(section, key)) {
    if (l->value == value) return;  // the line stays as the user wrote it
    // Keep the key as spelt and the blanks up to the value, and a CR.
    const qsizetype eq = l->text.indexOf(QLatin1Char('='));
    qsizetype start = eq + 1;
    while (start < l->text.size() && l->text[start].isSpace() &&
           l->text[start] != QLatin1Char('\r')) {
      ++start;
    }
    const bool cr = l->text.endsWith(QLatin1Char('\r'));
    l->text = l->text.left(start) + encoded + (cr ? QStringLiteral("\r") : QString());
    l->value = value;
    return;
  }

  Section* target = nullptr;
  for (auto s = sections_.rbegin(); s != sections_.rend(); ++s) {
    if (s->name == section && (s->hasHeader || section.isEmpty())) {
      target = &*s;
      break;
    }
  }
  if (!target) {
    // A new section goes at the end, after a blank line.
    Section* last = nullptr;
    for (Section& s : sections_) {
      if (s.hasHeader || !s.lines.isEmpty()) last = &s;
    }
    if (last &&
        !(last->lines.isEmpty() ? last->header : last->lines.last().text).trimmed().isEmpty()) {
      last->lines.append(newLine(QString()));
    }
    sections_.append(
        Section{section, true, newLine(QLatin1Char('[') + section + QLatin1Char(']')).text, {}});
    target = &sections_.last();
  }
  // Right after afterKey when the section has it; else after its last key;
  // in a section without keys, after its last line that is not blank.
  qsizetype after = -1, lastKey = -1, lastText = -1;
  for (qsizetype i = 0; i < target->lines.size(); ++i) {
    const Line& l = target->lines[i];
    if (!l.key.isEmpty()) {
      lastKey = i;
      if (!afterKey.isEmpty() && l.key == afterKey) after = i;
    }
    if (!l.text.trimmed().isEmpty()) lastText = i;
  }
  const qsizetype at = (after >= 0 ? after : lastKey >= 0 ? lastKey : lastText) + 1;
  Line line = newLine(key + QLatin1Char('=') + encoded);
  line.key = key;
  line.value = value;
  target->lines.insert(at, line);
  finalBreak_ = true;  // a line without a break could end up in the middle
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

bool IniDocument::load(const QString& path, IniDocument* out, QString* error) {
  *out = IniDocument();
  QFile file(path);
  if (!file.exists()) return true;
  if (!file.open(QIODevice::ReadOnly)) {
    if (error) *error = file.errorString();
    return false;
  }
  *out = parse(file.readAll());
  return true;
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
