#include "window/MessageBox.h"

#include <QMessageBox>

namespace sonarello {

namespace {
MessageBoxHandler& handlerSlot() {
  static MessageBoxHandler handler;
  return handler;
}
}  // namespace

void showMessage(QWidget* parent, const QString& text, MessageIcon icon, const QString& caption) {
  if (handlerSlot()) {
    handlerSlot()(MessageBoxCall{parent, text, icon, caption});
    return;
  }
  QMessageBox box(icon == MessageIcon::Critical ? QMessageBox::Critical : QMessageBox::Warning,
                  caption, text, QMessageBox::Ok, parent);
  box.exec();
}

void setMessageBoxHandler(MessageBoxHandler handler) { handlerSlot() = std::move(handler); }

}  // namespace sonarello
