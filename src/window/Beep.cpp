/*
 * Sounds QApplication's beep, or, when a handler is set, calls that handler in its place.
 */
#include "window/Beep.h"

#include <QApplication>

namespace sonarello {

namespace {
// A function-local static is built on first use, whatever the order in which statics are
// initialised.
std::function<void()>& handlerSlot() {
  static std::function<void()> handler;
  return handler;
}
}  // namespace

void beep() {
  if (handlerSlot()) {
    handlerSlot()();
    return;
  }
  QApplication::beep();
}

void setBeepHandler(std::function<void()> handler) { handlerSlot() = std::move(handler); }

}  // namespace sonarello
