/*
 * Turns the help document into numbered topics and an index. load reads the file under a size
 * bound and passes the text to parse. parse strips comments, then walks the <section> elements in
 * order, filling a HelpTopic from each one's attributes, body and first <h1>, and records format
 * faults in problems_ instead of stopping. topic and index work only on what the last load or
 * parse kept.
 */
#include "help/HelpFile.h"

#include <QCollator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTextDocumentFragment>

#include <algorithm>

namespace sonarello {

namespace {

// Renders the fragment as text, so tags and entities go, and collapses runs of whitespace into
// single spaces.
QString htmlToPlain(const QString& html) {
  return QTextDocumentFragment::fromHtml(html).toPlainText().simplified();
}

// Each "<!--" up to the next "-->" goes; an unterminated comment stays as
// written. A plain scan, not a pattern: a pattern engine gives up past its
// match limit on a long comment and would leave the comment in place.
QString withoutComments(const QString& html) {
  const QLatin1String open("<!--"), close("-->");
  QString out;
  qsizetype from = 0;
  for (;;) {
    const qsizetype start = html.indexOf(open, from);
    const qsizetype end = start < 0 ? -1 : html.indexOf(close, start + open.size());
    if (end < 0) break;
    out += QStringView(html).mid(from, start - from);
    from = end + close.size();
  }
  // from stays 0 only when no comment was closed, so the input comes back unchanged. Example:
  // "a<!--x-->b" keeps "a", resumes after "-->" and appends "b", giving "ab".
  if (from == 0) return html;
  out += QStringView(html).mid(from);
  return out;
}

}  // namespace

bool HelpFile::load(const QString& path) {
  topics_.clear();
  problems_.clear();
  error_.clear();
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    error_ = file.errorString();
    return false;
  }
  // The size is checked before anything is read, and the read itself stops one byte past the
  // limit.
  if (file.size() > kMaxFileSize) {
    error_ = QStringLiteral("The file is too large to be a help file.");
    return false;
  }
  const QByteArray bytes = file.read(kMaxFileSize + 1);
  if (file.error() != QFileDevice::NoError) {
    error_ = file.errorString();
    return false;
  }
  // A file that parses with problems still counts as loaded; only open and read failures return
  // false.
  parse(QString::fromUtf8(bytes));
  return true;
}

void HelpFile::parse(const QString& html) {
  topics_.clear();
  problems_.clear();
  // Comments may mention sections; they are no part of any topic.
  const QString text = withoutComments(html);
  static const QRegularExpression start(QStringLiteral("<section\\b([^>]*)>"),
                                        QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression end(QStringLiteral("</section\\s*>"),
                                      QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression attribute(
      QStringLiteral("([A-Za-z_:][-A-Za-z0-9_:.]*)\\s*=\\s*\"([^\"]*)\""));
  static const QRegularExpression heading(
      QStringLiteral("<h1\\b[^>]*>(.*?)</h1\\s*>"),
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);

  QSet<int> seen;
  qsizetype pos = 0;
  // ordinal counts every opening tag, skipped sections included, so messages name a section by its
  // place in the file.
  for (int ordinal = 1;; ++ordinal) {
    const QRegularExpressionMatch open = start.match(text, pos);
    if (!open.hasMatch()) break;
    const QRegularExpressionMatch close = end.match(text, open.capturedEnd());
    // Parsing stops here, so any sections after an unclosed one are lost.
    if (!close.hasMatch()) {
      problems_ << QStringLiteral("Section %1 has no end.").arg(ordinal);
      break;
    }
    pos = close.capturedEnd();

    HelpTopic topic;
    bool numbered = false;
    auto attributes = attribute.globalMatch(open.captured(1));
    while (attributes.hasNext()) {
      const QRegularExpressionMatch a = attributes.next();
      const QString name = a.captured(1).toLower();
      const QString value = a.captured(2);
      if (name == QLatin1String("data-context")) {
        topic.context = value.trimmed().toInt(&numbered);
      } else if (name == QLatin1String("data-parent")) {
        // A missing or non-numeric parent reads as 0.
        topic.parent = value.trimmed().toInt();
      } else if (name == QLatin1String("data-keywords")) {
        // Entities first: "&amp;" holds the separator.
        for (const QString& k : htmlToPlain(value).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
          if (const QString keyword = k.trimmed(); !keyword.isEmpty()) topic.keywords << keyword;
        }
      }
    }
    // Drops the section when data-context is absent, not a number or not positive, e.g. "abc" or
    // "0".
    if (!numbered || topic.context <= 0) {
      problems_ << QStringLiteral("Section %1 has no context number.").arg(ordinal);
      continue;
    }
    // The first section with a number keeps it; later sections with the same number are dropped.
    if (seen.contains(topic.context)) {
      problems_ << QStringLiteral("Context number %1 is used twice.").arg(topic.context);
      continue;
    }
    seen.insert(topic.context);

    topic.html = text.mid(open.capturedEnd(), close.capturedStart() - open.capturedEnd());
    const QRegularExpressionMatch h = heading.match(topic.html);
    if (h.hasMatch()) topic.title = htmlToPlain(h.captured(1));
    if (topic.title.isEmpty()) {
      problems_ << QStringLiteral("Topic %1 has no title.").arg(topic.context);
      topic.title = QStringLiteral("Topic %1").arg(topic.context);
    }
    topics_ << topic;
  }
}

// Linear search in file order. The pointer points into topics_ and holds only until the next load
// or parse.
const HelpTopic* HelpFile::topic(int context) const {
  for (const HelpTopic& t : topics_) {
    if (t.context == context) return &t;
  }
  return nullptr;
}

QList<HelpIndexEntry> HelpFile::index() const {
  QList<HelpIndexEntry> entries;
  for (const HelpTopic& t : topics_) {
    entries << HelpIndexEntry{t.title, t.context};
    for (const QString& k : t.keywords) {
      // A keyword equal to the title up to case would repeat the title's entry.
      if (k.compare(t.title, Qt::CaseInsensitive) != 0) entries << HelpIndexEntry{k, t.context};
    }
  }
  QCollator collator;
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  // Numeric mode orders digit runs by value, so "Port 2" comes before "Port 10". The stable sort
  // keeps equal keywords in topic order.
  collator.setNumericMode(true);
  std::stable_sort(entries.begin(), entries.end(),
                   [&](const HelpIndexEntry& a, const HelpIndexEntry& b) {
                     return collator.compare(a.keyword, b.keyword) < 0;
                   });
  return entries;
}

}  // namespace sonarello
