#pragma once

#include <QString>
#include <functional>

#include "common/AppName.h"

class QWidget;

// Message boxes go through here so tests can answer them without a
// human: a test installs a handler that records the box instead.
namespace sonarello {

enum class MessageIcon { Exclamation, Critical };

struct MessageBoxCall {
  QWidget* parent = nullptr;
  QString text;
  MessageIcon icon = MessageIcon::Exclamation;
  QString caption;
};

// Shows a modal message box with an OK button; caption defaults to the
// program's title.
void showMessage(QWidget* parent, const QString& text, MessageIcon icon,
                 const QString& caption = kAppTitle);

using MessageBoxHandler = std::function<void(const MessageBoxCall&)>;
// Replaces the real box (for tests); an empty handler restores it.
void setMessageBoxHandler(MessageBoxHandler handler);

// Asks a modal question with Yes and No (No the default, as Escape
// answers); true for Yes.
bool askYesNo(QWidget* parent, const QString& text, const QString& caption = kAppTitle);

using QuestionHandler = std::function<bool(const MessageBoxCall&)>;
// Answers the questions instead of a box (for tests); empty restores it.
void setQuestionHandler(QuestionHandler handler);

}  // namespace sonarello
