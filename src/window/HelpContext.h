#pragma once

class QObject;
class QWidget;

// Help context numbers: attached to windows and controls, looked up for
// F1 from the focused control through its containers to its window.
namespace sonarello {

void setHelpContext(QObject* object, int contextId);
// The object's own number, 0 when it has none.
int ownHelpContext(const QObject* object);
// The number F1 opens for a widget: its own, else its nearest
// container's up to its window, else 0. A dialog's lookup ends at the
// dialog, never at the window that owns it; a pop-up (a menu, a drop-down
// list) belongs to the window it opened from.
int helpContextFor(const QWidget* widget);

}  // namespace sonarello
