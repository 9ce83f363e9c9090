#pragma once

#include <QString>
#include <functional>

class QWidget;

// Input boxes go through here so tests can answer them without a human.
namespace sonarello {

struct InputBoxCall {
  QWidget* parent = nullptr;
  QString prompt;
  QString title;
  QString defaultText;
};

// Shows a modal input box; returns the typed text, or an empty string when
// the box is cancelled.
QString inputBox(QWidget* parent, const QString& prompt, const QString& title,
                 const QString& defaultText = QString());

using InputBoxHandler = std::function<QString(const InputBoxCall&)>;
// Replaces the real box (for tests); an empty handler restores it.
void setInputBoxHandler(InputBoxHandler handler);

}  // namespace sonarello
