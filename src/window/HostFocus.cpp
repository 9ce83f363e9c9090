#include "window/HostFocus.h"

#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "window/OutputPane.h"

namespace sonarello {

HostFocus::HostFocus(const WindowParts& parts, QObject* parent) : QObject(parent), parts_(parts) {
  if (parts_.PingOutput) parts_.PingOutput->editor()->viewport()->installEventFilter(this);
}

void HostFocus::runStarted() { paneClicked_ = false; }

void HostFocus::runEnded() {
  if (userChosePlace()) return;
  QComboBox* box = parts_.PingHostname;
  box->setFocus(Qt::OtherFocusReason);
  // The box may have had the focus already, so no focus event selects it.
  if (QLineEdit* edit = box->lineEdit()) edit->selectAll();
}

bool HostFocus::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
    paneClicked_ = true;
  }
  return QObject::eventFilter(watched, event);
}

bool HostFocus::userChosePlace() const {
  const QWidget* focus = parts_.window ? parts_.window->focusWidget() : nullptr;
  if (focus == nullptr || !focus->isEnabled()) return false;
  const auto within = [focus](const QWidget* w) {
    return w && (focus == w || w->isAncestorOf(focus));
  };
  // The pane is where the program's own disabling put the focus: it counts
  // as the user's place only once the user clicked or selected there.
  if (within(parts_.PingOutput)) return paneClicked_ || parts_.PingOutput->selLength() > 0;
  // The button that ended the run, or the host box itself.
  if (within(parts_.PingHostname) || within(parts_.Command1) || within(parts_.Command4)) {
    return false;
  }
  return true;
}

}  // namespace sonarello
