#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The help file: one HTML document whose topics are <section> elements,
// each keyed by its context number:
//
//   <section id="t420" data-context="420" data-parent="410"
//            data-keywords="timeout; waiting for a reply">
//     <h1>Timeout</h1> ...
//   </section>
//
// data-parent places the topic under another in the contents (absent or 0:
// top level); the first <h1> is its title; data-keywords (separated by
// ";") and the title make up the index. Links between topics are written
// href="#tN", so the file reads as one page in any web browser too.
// Sections do not nest.
namespace sonarello {

struct HelpTopic {
  int context = 0;
  int parent = 0;
  QString title;
  QStringList keywords;
  QString html;  // the section's inner HTML
};

struct HelpIndexEntry {
  QString keyword;
  int context = 0;
};

class HelpFile {
 public:
  // Reads and parses a file; on failure returns false and errorString()
  // says why. A file far larger than any help text is refused unread.
  bool load(const QString& path);
  void parse(const QString& html);

  const QList<HelpTopic>& topics() const { return topics_; }
  // The topic with this context number, nullptr when there is none.
  const HelpTopic* topic(int context) const;
  // Every keyword and title, sorted for the index.
  QList<HelpIndexEntry> index() const;
  // Format faults met while parsing (unterminated or unnumbered topics,
  // numbers used twice, topics without a title); the readable topics are
  // still kept.
  const QStringList& problems() const { return problems_; }
  const QString& errorString() const { return error_; }

  static constexpr qint64 kMaxFileSize = 16 * 1024 * 1024;

 private:
  QList<HelpTopic> topics_;
  QStringList problems_;
  QString error_;
};

}  // namespace sonarello
