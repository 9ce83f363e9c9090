/*
 * A window showing one HelpFile: a contents tree and a filterable index beside the topic page,
 * with back and forward history. setHelpFile loads the file and refills both lists. Every way of
 * choosing a topic (tree, index, link, history, showTopic) ends in openTopic, which keeps
 * current_, back_ and forward_ in step and renders the page. Tree and list items carry their
 * context number under kContextRole.
 */
#include "help/HelpViewer.h"

#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QShortcut>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QTextBrowser>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "help/Help.h"

namespace sonarello {

namespace {

constexpr int kContextRole = Qt::UserRole;
const QString kViewerTitle = QStringLiteral("Sonarello Help");
constexpr int kFinderWidth = 240;
constexpr int kPageWidth = 520;
constexpr int kWindowWidth = 780;
constexpr int kWindowHeight = 540;

// Topic links are written "#tN" so the file also works as a web page.
int topicFromFragment(const QString& fragment) {
  // Example: "t420" gives 420, while "top" and "t0" give 0, which callers treat as no topic.
  if (!fragment.startsWith(QLatin1Char('t'))) return 0;
  bool ok = false;
  const int context = fragment.mid(1).toInt(&ok);
  return ok && context > 0 ? context : 0;
}

}  // namespace

// Qt::Window makes the viewer a separate top-level window, though its parent still owns it.
HelpViewer::HelpViewer(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("HelpViewer"));
  setWindowTitle(kViewerTitle);
  // Closing the main window ends the program even while help is open.
  setAttribute(Qt::WA_QuitOnClose, false);
  // A help window closes from the keyboard as other viewers do.
  for (const QKeySequence& keys :
       {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
    auto* close = new QShortcut(keys, this);
    // WindowShortcut lets the keys work from any child of the viewer, such as the page or the
    // filter field.
    close->setContext(Qt::WindowShortcut);
    connect(close, &QShortcut::activated, this, &QWidget::close);
  }

  backButton_ = new QToolButton(this);
  backButton_->setText(QStringLiteral("&Back"));
  backButton_->setIcon(style()->standardIcon(QStyle::SP_ArrowBack));
  backButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  forwardButton_ = new QToolButton(this);
  forwardButton_->setText(QStringLiteral("&Forward"));
  forwardButton_->setIcon(style()->standardIcon(QStyle::SP_ArrowForward));
  forwardButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  connect(backButton_, &QToolButton::clicked, this, &HelpViewer::goBack);
  connect(forwardButton_, &QToolButton::clicked, this, &HelpViewer::goForward);

  contents_ = new QTreeWidget;
  contents_->setHeaderHidden(true);
  // Topic names are shown whole; a list too wide for its pane scrolls.
  contents_->header()->setStretchLastSection(false);
  contents_->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  connect(contents_, &QTreeWidget::itemActivated, this,
          [this](QTreeWidgetItem* item) { openTopic(item->data(0, kContextRole).toInt(), true); });
  // A click can also activate the item. The second openTopic call then finds current_ equal to the
  // context and adds no history entry.
  connect(contents_, &QTreeWidget::itemClicked, this,
          [this](QTreeWidgetItem* item) { openTopic(item->data(0, kContextRole).toInt(), true); });

  auto* indexPage = new QWidget;
  auto* indexLayout = new QVBoxLayout(indexPage);
  auto* filterLabel = new QLabel(QStringLiteral("&Type the first letters of a word:"));
  filter_ = new QLineEdit;
  filterLabel->setBuddy(filter_);
  index_ = new QListWidget;
  indexLayout->addWidget(filterLabel);
  indexLayout->addWidget(filter_);
  indexLayout->addWidget(index_);
  connect(filter_, &QLineEdit::textChanged, this, &HelpViewer::filterIndex);
  // Return opens the index's current row, which filterIndex sets to the first visible match.
  connect(filter_, &QLineEdit::returnPressed, this, &HelpViewer::openIndexItem);
  connect(index_, &QListWidget::itemActivated, this, &HelpViewer::openIndexItem);

  finder_ = new QTabWidget;
  finder_->addTab(contents_, QStringLiteral("&Contents"));
  finder_->addTab(indexPage, QStringLiteral("&Index"));

  page_ = new QTextBrowser;
  // The browser follows no link itself; anchorClicked hands each one to followLink.
  page_->setOpenLinks(false);
  page_->document()->setDefaultStyleSheet(
      QStringLiteral("h1 { font-size: x-large; } h2 { font-size: large; } "
                     "code, pre { font-family: monospace; }"));
  connect(page_, &QTextBrowser::anchorClicked, this, &HelpViewer::followLink);

  splitter_ = new QSplitter;
  splitter_->addWidget(finder_);
  splitter_->addWidget(page_);
  splitter_->setStretchFactor(0, 0);
  splitter_->setStretchFactor(1, 1);
  splitter_->setSizes({kFinderWidth, kPageWidth});

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(backButton_);
  buttons->addWidget(forwardButton_);
  buttons->addStretch();

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(buttons);
  layout->addWidget(splitter_, 1);
  resize(kWindowWidth, kWindowHeight);
  updateHistoryButtons();
}

void HelpViewer::setHelpFile(const QString& path) {
  path_ = path;
  // fillFinder runs even on failure; the lists then come out empty because load cleared the
  // topics.
  loaded_ = file_.load(path);
  fillFinder();
  if (!loaded_) {
    showProblemPage(QStringLiteral("Help is not available"),
                    QStringLiteral("The help file %1 could not be read: %2")
                        .arg(path.toHtmlEscaped(), file_.errorString().toHtmlEscaped()));
  }
}

void HelpViewer::fillFinder() {
  contents_->clear();
  index_->clear();
  QHash<int, QTreeWidgetItem*> items;
  for (const HelpTopic& t : file_.topics()) {
    auto* item = new QTreeWidgetItem(QStringList{t.title});
    item->setData(0, kContextRole, t.context);
    items.insert(t.context, item);
  }
  // A second pass, after every item exists, lets a topic name a parent that comes later in the
  // file. A parent equal to itself or to no topic leaves it at the top level.
  for (const HelpTopic& t : file_.topics()) {
    QTreeWidgetItem* item = items.value(t.context);
    if (QTreeWidgetItem* parent = t.parent != t.context ? items.value(t.parent) : nullptr) {
      parent->addChild(item);
    } else {
      contents_->addTopLevelItem(item);
    }
  }
  contents_->expandAll();

  const QList<HelpIndexEntry> entries = file_.index();
  QHash<QString, int> uses;
  for (const HelpIndexEntry& e : entries) ++uses[e.keyword.toCaseFolded()];
  for (const HelpIndexEntry& e : entries) {
    QString text = e.keyword;
    // A word found in several topics names the topic on each of its rows.
    if (uses.value(e.keyword.toCaseFolded()) > 1) {
      if (const HelpTopic* t = file_.topic(e.context); t && t->title != e.keyword) {
        text += QStringLiteral(" (%1)").arg(t->title);
      }
    }
    auto* item = new QListWidgetItem(text, index_);
    item->setData(kContextRole, e.context);
  }
  filterIndex(filter_->text());
  fitFinder();
}

void HelpViewer::fitFinder() {
  // Before it first shows, the finder is made wide enough for the longest
  // topic name; later the user's layout stays and a wider list scrolls.
  if (isVisible()) return;
  contents_->resizeColumnToContents(0);
  const int wanted = contents_->columnWidth(0) + 2 * contents_->frameWidth() +
                     contents_->verticalScrollBar()->sizeHint().width() + 8;
  // Example: a wanted width of 300 makes the finder 300 and the window 780 + 60 = 840 wide.
  // Anything under 240 keeps the default sizes.
  const int finder = qMax(kFinderWidth, wanted);
  splitter_->setSizes({finder, kPageWidth});
  resize(kWindowWidth + finder - kFinderWidth, kWindowHeight);
}

void HelpViewer::showContents() {
  // A file that failed to load is read again, so help works once the file is in place.
  if (!loaded_ && !path_.isEmpty()) setHelpFile(path_);
  finder_->setCurrentIndex(0);
  if (current_ == 0 && loaded_ && !file_.topics().isEmpty()) {
    openTopic(file_.topics().first().context, true);
  }
}

void HelpViewer::showIndex() {
  if (!loaded_ && !path_.isEmpty()) setHelpFile(path_);
  finder_->setCurrentIndex(1);
  filter_->setFocus();
}

bool HelpViewer::showTopic(int context) {
  if (!loaded_ && !path_.isEmpty()) setHelpFile(path_);
  openTopic(context, true);
  // For a missing topic, openTopic has already recorded the number and shown a page saying so.
  return loaded_ && file_.topic(context) != nullptr;
}

void HelpViewer::openTopic(int context, bool record) {
  if (context <= 0) return;
  // Only record=true changes history, and only for a different topic; back and forward pass false
  // and move the entries themselves. Opening a new topic empties forward_.
  if (record && current_ != 0 && current_ != context) {
    back_ << current_;
    forward_.clear();
  }
  current_ = context;
  updateHistoryButtons();
  // current_ is set even when nothing can be shown, so currentContext reports the request.
  if (!loaded_) return;  // the page already says why

  const HelpTopic* topic = file_.topic(context);
  if (!topic) {
    showProblemPage(QStringLiteral("No such topic"),
                    QStringLiteral("The help file %1 has no topic numbered %2.")
                        .arg(path_.toHtmlEscaped())
                        .arg(context));
    contents_->setCurrentItem(nullptr);
    return;
  }
  page_->setHtml(topic->html);
  // The contents page is named like the window itself.
  setWindowTitle(topic->title == kViewerTitle
                     ? kViewerTitle
                     : kViewerTitle + QStringLiteral(" - ") + topic->title);
  // Searches the whole tree for the item with this number. setCurrentItem emits neither
  // itemClicked nor itemActivated, so no second openTopic follows.
  for (QTreeWidgetItemIterator it(contents_); *it; ++it) {
    if ((*it)->data(0, kContextRole).toInt() == context) {
      contents_->setCurrentItem(*it);
      break;
    }
  }
}

void HelpViewer::followLink(const QUrl& url) {
  // A link with neither scheme nor path, such as href="#t420", stays in the viewer, and a fragment
  // not of the form tN does nothing. Web and mailto links and other files go to the desktop
  // through ShellOpen.
  if (url.scheme().isEmpty() && url.path().isEmpty()) {
    if (const int context = topicFromFragment(url.fragment())) openTopic(context, true);
    return;
  }
  ShellOpen(url.toString());
}

void HelpViewer::filterIndex(const QString& text) {
  const QString wanted = text.trimmed();
  QListWidgetItem* first = nullptr;
  for (int i = 0; i < index_->count(); ++i) {
    QListWidgetItem* item = index_->item(i);
    // Matches the start of the shown text, "(title)" suffix included. An empty filter matches
    // every row.
    const bool match = item->text().startsWith(wanted, Qt::CaseInsensitive);
    item->setHidden(!match);
    if (match && !first) first = item;
  }
  // The first visible row becomes current, or no row when nothing matches, so Return then opens
  // nothing.
  index_->setCurrentItem(first);
}

void HelpViewer::openIndexItem() {
  if (QListWidgetItem* item = index_->currentItem(); item && !item->isHidden()) {
    openTopic(item->data(kContextRole).toInt(), true);
  }
}

void HelpViewer::goBack() {
  if (back_.isEmpty()) return;
  // Example: back_ [10, 20] with topic 30 shown leaves back_ [10], forward_ starting with 30, and
  // topic 20 shown. goForward reverses this.
  forward_.prepend(current_);
  openTopic(back_.takeLast(), false);
}

void HelpViewer::goForward() {
  if (forward_.isEmpty()) return;
  back_ << current_;
  openTopic(forward_.takeFirst(), false);
}

void HelpViewer::updateHistoryButtons() {
  backButton_->setEnabled(!back_.isEmpty());
  forwardButton_->setEnabled(!forward_.isEmpty());
}

void HelpViewer::showProblemPage(const QString& heading, const QString& text) {
  // Only the heading is escaped; text goes in as HTML, so callers escape what they put into it.
  page_->setHtml(QStringLiteral("<h1>%1</h1><p>%2</p>").arg(heading.toHtmlEscaped(), text));
  setWindowTitle(kViewerTitle);
}

}  // namespace sonarello
