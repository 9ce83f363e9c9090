/*
 * Routes each input box through the installed handler when there is one, else through a modal
 * QInputDialog.
 */
#include "window/InputBox.h"

#include <QInputDialog>

namespace sonarello {

namespace {
InputBoxHandler& handlerSlot() {
  static InputBoxHandler handler;
  return handler;
}
}  // namespace

QString inputBox(QWidget* parent, const QString& prompt, const QString& title,
                 const QString& defaultText) {
  if (handlerSlot()) return handlerSlot()(InputBoxCall{parent, prompt, title, defaultText});
  bool ok = false;
  const QString text =
      QInputDialog::getText(parent, title, prompt, QLineEdit::Normal, defaultText, &ok);
  // A cancel and an accepted empty text both come back as an empty string.
  return ok ? text : QString();
}

void setInputBoxHandler(InputBoxHandler handler) { handlerSlot() = std::move(handler); }

}  // namespace sonarello
