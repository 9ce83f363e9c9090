#pragma once

#include <functional>

class QComboBox;
class QLabel;
class QPushButton;
class QWidget;

namespace sonarello {

class OutputPane;
class StatisticsStrip;

// The main window's controls that the ping and trace controllers drive.
// The window fills it in; the controllers keep it by value and never own
// what it points to.
struct WindowParts {
  QWidget* window = nullptr;          // the main window: parent of message boxes
  OutputPane* PingOutput = nullptr;   // the output pane
  QComboBox* PingHostname = nullptr;  // the host box (editable, with the history)
  QPushButton* Command1 = nullptr;    // "Pin&g" / "&Stop"
  QPushButton* Command4 = nullptr;    // "&Trace" / "Stop"
  QPushButton* Command2 = nullptr;    // "Setup"
  StatisticsStrip* strip = nullptr;   // Label2 ... Label9
  QLabel* statusText = nullptr;       // the status bar's one text
  // True once the window has unloaded: code that is still on the stack
  // then (a handler inside processEvents, a loop of its own) must return
  // without touching anything more.
  std::function<bool()> unloaded;
};

}  // namespace sonarello
