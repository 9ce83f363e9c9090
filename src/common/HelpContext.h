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
// container's, else 0.
int helpContextFor(const QWidget* widget);

}  // namespace sonarello
