#include "help/Help.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QUrl>
#include <QWindow>

#include "help/HelpConfig.h"
#include "help/HelpViewer.h"
#include "window/HelpContext.h"

namespace sonarello {

namespace {

constexpr char kHelpFileName[] = "snr.HLP";

// F1 anywhere in the program opens the topic of what has the focus.
class HelpKeyFilter final : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* receiver, QEvent* event) override {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) {
      return false;
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_F1 || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier ||
        !receiver->isWidgetType()) {
      return false;
    }
    if (event->type() == QEvent::ShortcutOverride) {
      // Keep F1 a key press for us, whatever shortcut someone binds to it.
      event->accept();
      return true;
    }
    const int context = helpContextForKey(receiver);
    // An open menu holds the keyboard and the mouse; the viewer could not
    // be used until it closed.
    for (int guard = 0; guard < 16 && QApplication::activePopupWidget(); ++guard) {
      QApplication::activePopupWidget()->close();
    }
    ShowHelpTopic(context);
    return true;
  }
};

struct HelpState {
  QPointer<QWidget> window;
  QString helpFile;
  QPointer<HelpViewer> viewer;
  QPointer<HelpKeyFilter> keyFilter;
  ShellOpenHandler shellHandler;
};

HelpState& state() {
  static HelpState s;
  return s;
}

HelpViewer* ensureViewer() {
  HelpState& s = state();
  if (!s.viewer) {
    s.viewer = new HelpViewer;
    s.viewer->setAttribute(Qt::WA_DeleteOnClose);
    s.viewer->setHelpFile(s.helpFile);
  }
  return s.viewer;
}

void present(HelpViewer* viewer) {
  // A modal dialog blocks every window that is not its own; while one is
  // up, the viewer becomes the dialog's transient so it can still be read
  // and scrolled. When the dialog goes, the viewer stands alone again.
  QWidget* modal = QApplication::activeModalWidget();
  if (modal && modal != viewer) {
    viewer->winId();
    modal->winId();
    QWindow* dialog = modal->windowHandle();
    QWindow* own = viewer->windowHandle();
    if (own->transientParent() != dialog) {
      own->setTransientParent(dialog);
      QObject::connect(dialog, &QWindow::visibleChanged, own, [own, dialog](bool visible) {
        if (!visible && own->transientParent() == dialog) own->setTransientParent(nullptr);
      });
    }
  }
  viewer->show();
  viewer->raise();
  viewer->activateWindow();
}

int menuContext(QAction* action, QMenu* menu) {
  if (action) {
    if (const int own = ownHelpContext(action)) return own;
  }
  return helpContextFor(menu);
}

}  // namespace

QString helpFilePathIn(const QString& programDir) {
  if (programDir.trimmed().endsWith(QLatin1Char('/'))) {
    return programDir + QLatin1String(kHelpFileName);
  }
  return programDir + QLatin1Char('/') + QLatin1String(kHelpFileName);
}

QString locateHelpFile(const QString& programDir) {
  const QString beside = helpFilePathIn(programDir);
  if (QFileInfo::exists(beside)) return beside;
  const QString installed[] = {
      QDir::cleanPath(programDir + QLatin1Char('/') + QLatin1String(kInstalledHelpRelDir)),
      QString::fromUtf8(kInstalledHelpDir)};
  for (const QString& dir : installed) {
    const QString candidate = helpFilePathIn(dir);
    if (QFileInfo::exists(candidate)) return candidate;
  }
  return beside;
}

void InitHelp(QWidget* window) {
  HelpState& s = state();
  s.window = window;
  setApplicationHelpFile(locateHelpFile(QCoreApplication::applicationDirPath()));
  if (!s.keyFilter && qApp) {
    s.keyFilter = new HelpKeyFilter(qApp);
    qApp->installEventFilter(s.keyFilter);
  }
}

QString applicationHelpFile() { return state().helpFile; }

void setApplicationHelpFile(const QString& path) {
  HelpState& s = state();
  s.helpFile = path;
  if (s.viewer) s.viewer->setHelpFile(path);
}

QWidget* helpWindow() { return state().window; }

HelpViewer* helpViewer() { return state().viewer; }

void ShowHelpContents() {
  HelpViewer* viewer = ensureViewer();
  viewer->showContents();
  present(viewer);
}

void ShowHelpTopic(int context) {
  if (context <= 0) {
    ShowHelpContents();
    return;
  }
  HelpViewer* viewer = ensureViewer();
  viewer->showTopic(context);
  present(viewer);
}

void CloseHelp() {
  HelpState& s = state();
  if (s.viewer) delete s.viewer.data();
}

int helpContextForKey(QObject* receiver) {
  if (QWidget* popup = QApplication::activePopupWidget()) {
    if (auto* menu = qobject_cast<QMenu*>(popup)) return menuContext(menu->activeAction(), menu);
    return helpContextFor(popup);
  }
  // A menu bar title highlighted from the keyboard, its menu not open.
  if (auto* bar = qobject_cast<QMenuBar*>(receiver)) {
    if (QAction* action = bar->activeAction()) {
      if (QMenu* menu = action->menu()) return menuContext(action, menu);
    }
  }
  if (receiver && receiver->isWidgetType()) return helpContextFor(static_cast<QWidget*>(receiver));
  return helpContextFor(QApplication::focusWidget());
}

void setShellOpenHandler(ShellOpenHandler handler) { state().shellHandler = std::move(handler); }

qint32 ShellOpen(const QString& file, const QString& parameters, qint32 showCmd,
                 const QString& directory, const QString& operation, qint32 hwnd) {
  Q_UNUSED(showCmd);
  Q_UNUSED(hwnd);
  if (state().shellHandler) return state().shellHandler(file);

  const bool explore = operation.compare(QLatin1String("explore"), Qt::CaseInsensitive) == 0;
  if (!operation.isEmpty() && !explore &&
      operation.compare(QLatin1String("open"), Qt::CaseInsensitive) != 0) {
    return kShellNoAssociation;
  }
  if (!parameters.isEmpty()) return kShellNoAssociation;
  if (file.trimmed().isEmpty()) return kShellFileNotFound;

  QUrl url(file, QUrl::StrictMode);
  // A scheme of one letter would be a drive, never a URL scheme worth
  // opening; everything else without a scheme is a path.
  if (!url.isValid() || url.scheme().size() < 2) {
    const QDir base(directory.isEmpty() ? QDir::currentPath() : directory);
    const QFileInfo info(base.absoluteFilePath(file));
    if (!info.exists()) return kShellFileNotFound;
    url = QUrl::fromLocalFile(explore && !info.isDir() ? info.absolutePath()
                                                       : info.absoluteFilePath());
  } else if (explore) {
    return kShellNoAssociation;
  }
  return QDesktopServices::openUrl(url) ? kShellOpenDone : kShellNoAssociation;
}

}  // namespace sonarello
