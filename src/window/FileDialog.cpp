#include "window/FileDialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include "window/MessageBox.h"

namespace sonarello {

namespace {

SaveDialogHandler& handlerSlot() {
  static SaveDialogHandler handler;
  return handler;
}

// Qt's own dialog, so the folder and read-only rules hold on every
// desktop: they are checked before the dialog's overwrite question, and
// a refused name keeps the dialog open for another choice.
class SaveDialog final : public QFileDialog {
 public:
  SaveDialog(QWidget* parent, const SaveDialogRequest& request)
      : QFileDialog(parent, request.title), m_request(request) {}

  void accept() override {
    const QStringList files = selectedFiles();
    if (!files.isEmpty() && !QFileInfo(files.first()).isDir()) {
      const QString reason = refusedSaveTarget(files.first(), m_request);
      if (!reason.isEmpty()) {
        showMessage(this, reason, MessageIcon::Exclamation, windowTitle());
        return;
      }
    }
    QFileDialog::accept();
  }

 private:
  SaveDialogRequest m_request;
};

// The extension a name typed without one receives: the filter's own.
QString filterSuffix(const QString& filter) {
  static const QRegularExpression pattern(QStringLiteral(R"(\(\*\.(\w+)\))"));
  const QRegularExpressionMatch match = pattern.match(filter);
  return match.hasMatch() ? match.captured(1) : QString();
}

QString startFolder() {
  const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (!docs.isEmpty() && QFileInfo(docs).isDir()) return docs;
  return QDir::homePath();
}

}  // namespace

QString refusedSaveTarget(const QString& path, const SaveDialogRequest& request) {
  const QFileInfo target(path);
  const QFileInfo folder(target.absolutePath());
  if (request.pathMustExist && !folder.isDir()) {
    return QStringLiteral("%1\nThe folder does not exist.\nCheck the path and try again.")
        .arg(QDir::toNativeSeparators(target.absoluteFilePath()));
  }
  if (request.noReadOnlyTarget) {
    // A file without its owner's write bit counts as read-only even for
    // a user whom the system would let write it.
    if (target.exists() &&
        (!target.isWritable() || !(target.permissions() & QFileDevice::WriteOwner))) {
      return QStringLiteral(
                 "%1\nThis file is set to read-only.\nTry again with a different file "
                 "name.")
          .arg(QDir::toNativeSeparators(target.absoluteFilePath()));
    }
    if (folder.isDir() && !folder.isWritable()) {
      return QStringLiteral(
                 "%1\nThe folder is write-protected.\nTry again with a different "
                 "folder.")
          .arg(QDir::toNativeSeparators(target.absoluteFilePath()));
    }
  }
  return QString();
}

QString askSaveFileName(QWidget* parent, const SaveDialogRequest& request) {
  if (handlerSlot()) return handlerSlot()(request);

  SaveDialog dialog(parent, request);
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.confirmOverwrite);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilter(request.filter);
  dialog.setDefaultSuffix(filterSuffix(request.filter));
  dialog.setDirectory(startFolder());
  dialog.selectFile(request.proposedName);
  if (dialog.exec() != QDialog::Accepted) return QString();
  const QStringList files = dialog.selectedFiles();
  return files.isEmpty() ? QString() : files.first();
}

void setSaveDialogHandler(SaveDialogHandler handler) { handlerSlot() = std::move(handler); }

}  // namespace sonarello
