/*
 * Sends message boxes and yes/no questions to the installed handler when there is one, else shows
 * a modal QMessageBox.
 */
#include "window/MessageBox.h"

#include <QMessageBox>

namespace sonarello {

namespace {
MessageBoxHandler& handlerSlot() {
  // A function-local static, so the handler stays empty until one is set.
  static MessageBoxHandler handler;
  return handler;
}
}  // namespace

void showMessage(QWidget* parent, const QString& text, MessageIcon icon, const QString& caption) {
  if (handlerSlot()) {
    handlerSlot()(MessageBoxCall{parent, text, icon, caption});
    return;
  }
  // Any icon other than Critical shows as a warning.
  QMessageBox box(icon == MessageIcon::Critical ? QMessageBox::Critical : QMessageBox::Warning,
                  caption, text, QMessageBox::Ok, parent);
  box.exec();
}

void setMessageBoxHandler(MessageBoxHandler handler) { handlerSlot() = std::move(handler); }

namespace {
QuestionHandler& questionSlot() {
  static QuestionHandler handler;
  return handler;
}
}  // namespace

bool askYesNo(QWidget* parent, const QString& text, const QString& caption) {
  // A question handler always gets Exclamation as its icon.
  if (questionSlot())
    return questionSlot()(MessageBoxCall{parent, text, MessageIcon::Exclamation, caption});
  QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No, parent);
  box.setDefaultButton(QMessageBox::No);
  // Escape answers No, the same as the default button.
  box.setEscapeButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

void setQuestionHandler(QuestionHandler handler) { questionSlot() = std::move(handler); }

}  // namespace sonarello
