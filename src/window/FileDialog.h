#pragma once

#include <QString>
#include <functional>

class QWidget;

// The modal save-file dialog goes through here so tests can answer it
// without a human: a test installs a handler that returns the chosen
// path (or an empty string for a cancel) instead of showing the dialog.
namespace sonarello {

struct SaveDialogRequest {
  QString title;
  QString filter;                // one entry, e.g. "Text (*.txt)"
  QString proposedName;          // file name shown when the dialog opens
  bool confirmOverwrite = true;  // an existing file must be confirmed
  bool pathMustExist = true;     // only names in existing folders
  bool noReadOnlyTarget = true;  // refuse read-only files and folders
};

// Shows the dialog; returns the chosen path, or an empty string when
// the user cancelled.
QString askSaveFileName(QWidget* parent, const SaveDialogRequest& request);

using SaveDialogHandler = std::function<QString(const SaveDialogRequest&)>;
// Replaces the real dialog (for tests); an empty handler restores it.
void setSaveDialogHandler(SaveDialogHandler handler);

// Why the dialog refuses a chosen path under the request's rules, as
// the text shown to the user; empty when the path is acceptable.
QString refusedSaveTarget(const QString& path, const SaveDialogRequest& request);

}  // namespace sonarello
