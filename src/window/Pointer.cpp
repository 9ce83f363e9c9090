/*
 * Keeps at most one level of the application's override cursor, so a single setDefault() call
 * always brings back the normal pointer.
 */
#include "window/Pointer.h"

#include <QCursor>
#include <QGuiApplication>

namespace sonarello::pointer {

void setBusy() {
  if (QGuiApplication::overrideCursor() == nullptr) {
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
  }
}

void setDefault() {
  // Loops so that any stacked override levels are all removed.
  while (QGuiApplication::overrideCursor() != nullptr) {
    QGuiApplication::restoreOverrideCursor();
  }
}

bool isBusy() { return QGuiApplication::overrideCursor() != nullptr; }

}  // namespace sonarello::pointer
