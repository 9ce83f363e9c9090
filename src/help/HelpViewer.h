#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include "help/HelpFile.h"

class QLineEdit;
class QListWidget;
class QSplitter;
class QTabWidget;
class QTextBrowser;
class QToolButton;
class QTreeWidget;
class QUrl;

namespace sonarello {

// The help viewer: a window of its own beside the program's windows, with
// the help file's contents and index on the left and the topic on the
// right. It reports an unreadable file or an unknown topic on its page.
class HelpViewer final : public QWidget {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(HelpViewer)

 public:
  explicit HelpViewer(QWidget* parent = nullptr);

  // Reads the file (again); the page says so when it cannot be read.
  void setHelpFile(const QString& path);
  const QString& helpFilePath() const { return path_; }
  bool fileLoaded() const { return loaded_; }
  const HelpFile& file() const { return file_; }

  // Brings the contents list forward; shows the first topic when no topic
  // has been shown yet.
  void showContents();
  // Brings the index forward.
  void showIndex();
  // Opens the topic with this context number; false (and a page saying
  // so) when the file has none.
  bool showTopic(int context);
  // The context number last opened (0 before any); set even when the file
  // lacked the topic.
  int currentContext() const { return current_; }

  QTextBrowser* page() const { return page_; }
  QTabWidget* finder() const { return finder_; }
  QTreeWidget* contentsTree() const { return contents_; }
  QListWidget* indexList() const { return index_; }
  QLineEdit* indexFilter() const { return filter_; }

 private:
  void fillFinder();
  void fitFinder();
  void openTopic(int context, bool record);
  void followLink(const QUrl& url);
  void filterIndex(const QString& text);
  void openIndexItem();
  void goBack();
  void goForward();
  void updateHistoryButtons();
  void showProblemPage(const QString& heading, const QString& text);

  HelpFile file_;
  QString path_;
  bool loaded_ = false;
  int current_ = 0;
  QList<int> back_;
  QList<int> forward_;

  QTabWidget* finder_ = nullptr;
  QTreeWidget* contents_ = nullptr;
  QLineEdit* filter_ = nullptr;
  QListWidget* index_ = nullptr;
  QTextBrowser* page_ = nullptr;
  QSplitter* splitter_ = nullptr;
  QToolButton* backButton_ = nullptr;
  QToolButton* forwardButton_ = nullptr;
};

}  // namespace sonarello
