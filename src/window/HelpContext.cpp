/*
 * Stores each object's help number as a dynamic property and, for F1, walks from a widget up its
 * parents to the first one that has a number set.
 */
#include "window/HelpContext.h"

#include <QVariant>
#include <QWidget>

namespace sonarello {

namespace {
constexpr char kProperty[] = "sonarelloHelpContext";
}

void setHelpContext(QObject* object, int contextId) { object->setProperty(kProperty, contextId); }

int ownHelpContext(const QObject* object) {
  return object ? object->property(kProperty).toInt() : 0;
}

int helpContextFor(const QWidget* widget) {
  for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
    if (const int id = ownHelpContext(w); id != 0) return id;
    // A pop-up is a window too, but the walk goes on into its parent.
    if (w->isWindow() && w->windowType() != Qt::Popup) break;
  }
  return 0;
}

}  // namespace sonarello
