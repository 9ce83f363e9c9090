#pragma once

#include <QObject>

#include "window/WindowParts.h"

namespace sonarello {

// Where the keyboard goes when a ping run or a trace ends. The host box is
// disabled while one is on, so the focus falls to the next control (the
// pane); left there, the next host the user types would go nowhere. At the
// end the host box takes the focus back with its text selected, as when
// the window is activated, unless the user chose a place meanwhile: the
// focus is in the pane and the user clicked or selected text there, or it
// is on another control that is still enabled. A click on Stop is no such
// choice.
class HostFocus final : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(HostFocus)

 public:
  // parts must outlive this object; it watches the pane for clicks.
  explicit HostFocus(const WindowParts& parts, QObject* parent = nullptr);

  // A run or a trace begins: what the user did before does not count.
  void runStarted();
  // It has ended: the host box gets the focus unless the user chose a place.
  void runEnded();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool userChosePlace() const;

  WindowParts parts_;
  bool paneClicked_ = false;
};

}  // namespace sonarello
