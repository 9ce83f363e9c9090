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
  QString all = QString::fromUtf8(text);
  if (all.startsWith(QChar(0xfeff))) all.remove(0, 1);
  Section* current = nullptr;
  const auto lines = QStringView(all).split(QLatin1Char('\n'));
  for (QStringView lineView : lines) {
    const QString line = lineView.trimmed().toString();
    if (line.isEmpty() || line.front() == QLatin1Char(';') || line.front() == QLatin1Char('#')) {
      continue;
    }
    if (line.front() == QLatin1Char('[') && line.back() == QLatin1Char(']')) {
      const QString name = line.mid(1, line.size() - 2).trimmed();
      current = doc.find(name);
      if (!current) {
        doc.sections_.append(Section{name, {}});
        current = &doc.sections_.last();
      }
      continue;
    }
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq < 0) continue;
    const QString key = line.left(eq).trimmed();
    if (key.isEmpty()) continue;
    const QString value = decodeValue(line.mid(eq + 1).trimmed());
    if (!current) {
      doc.sections_.append(Section{QString(), {}});
      current = &doc.sections_.last();
    }
    // Pointers into sections_ stay valid: no section is added before the
    // next header or the first key.
    bool replaced = false;
    for (Entry& e : current->entries) {
      if (e.key == key) {
        e.value = value;
        replaced = true;
        break;
      }
    }
    if (!replaced) current->entries.append(Entry{key, value});
  }
  return doc;
}

QByteArray IniDocument::toText() const {
  QString out;
  bool first = true;
  for (const Section& s : sections_) {
    if (!first) out += QLatin1Char('\n');
    first = false;
    if (!s.name.isEmpty() || &s != &sections_.front()) {
      out += QLatin1Char('[') + s.name + QLatin1String("]\n");
    }
    for (const Entry& e : s.entries) {
      out += e.key + QLatin1Char('=') + (needsQuotes(e.value) ? quote(e.value) : e.value) +
             QLatin1Char('\n');
    }
  }
  return out.toUtf8();
}

IniDocument::Section* IniDocument::find(const QString& section) {
  for (Section& s : sections_) {
    if (s.name == section) return &s;
  }
  return nullptr;
}

const IniDocument::Section* IniDocument::find(const QString& section) const {
  for (const Section& s : sections_) {
    if (s.name == section) return &s;
  }
  return nullptr;
}

bool IniDocument::contains(const QString& section, const QString& key) const {
  if (const Section* s = find(section)) {
    for (const Entry& e : s->entries) {
      if (e.key == key) return true;
    }
  }
  return false;
}

QString IniDocument::value(const QString& section, const QString& key,
                           const QString& defaultValue) const {
  if (const Section* s = find(section)) {
    for (const Entry& e : s->entries) {
      if (e.key == key) return e.value;
    }
  }
  return defaultValue;
}

void IniDocument::setValue(const QString& section, const QString& key, const QString& value) {
  Section* s = find(section);
  if (!s) {
    sections_.append(Section{section, {}});
    s = &sections_.last();
  }
  for (Entry& e : s->entries) {
    if (e.key == key) {
      e.value = value;
      return;
    }
  }
  s->entries.append(Entry{key, value});
}

bool IniDocument::removeSection(const QString& section) {
  for (qsizetype i = 0; i < sections_.size(); ++i) {
    if (sections_[i].name == section) {
      sections_.removeAt(i);
      return true;
    }
  }
  return false;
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
