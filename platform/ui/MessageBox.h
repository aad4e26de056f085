#pragma once

#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/ui/ScopedSlot.h"

class QWidget;

namespace tarvix::ui {

enum class MessageKind { Information, Warning, Error, Question };

// The button that closed the box: Ok for the plain kinds, Yes or No for a Question.
enum class MessageAnswer { Ok, Yes, No };

// The title of every message box: set once by the program entry; until then the
// application's display name. Main thread.
void SetApplicationTitle(const QString& title);
QString ApplicationTitle();

// The one way every window shows a message box. Normally a modal QMessageBox titled with
// the application's title; while a handler is installed (a test), the handler answers
// instead and nothing is shown. Main thread only.
class MessageBox {
 public:
  using Handler =
      std::function<MessageAnswer(QWidget* parent, const QString& text, MessageKind kind)>;

  static MessageAnswer show(QWidget* parent, const QString& text,
                            MessageKind kind = MessageKind::Information);

  // Installs a handler for its lifetime; the one before it comes back afterwards.
  class ScopedHandler : ScopedSlot<Handler> {
   public:
    explicit ScopedHandler(Handler handler);
  };
};

// A handler for tests: records every box and gives the same answer to each (Ok for the
// plain kinds, the question answer for questions).
class RecordedMessageBoxes {
 public:
  struct Box {
    QString text;
    MessageKind kind;
  };

  explicit RecordedMessageBoxes(MessageAnswer questionAnswer = MessageAnswer::Yes);

  const std::vector<Box>& boxes() const { return m_boxes; }
  QStringList texts() const;
  void clear() { m_boxes.clear(); }

 private:
  std::vector<Box> m_boxes;
  MessageAnswer m_questionAnswer;
  MessageBox::ScopedHandler m_handler;
};

// The application's standard error box: the exception's message in an error box.
void ShowErrorBox(QWidget* parent, const std::exception& error);

// Runs work at a handler boundary: an exception it throws ends the work and is shown in
// the standard error box, so none crosses Qt's event loop. true when work completed.
template <class Work>
bool RunGuarded(QWidget* parent, Work&& work) {
  try {
    std::forward<Work>(work)();
    return true;
  } catch (const std::exception& e) {
    ShowErrorBox(parent, e);
  } catch (...) {
    ShowErrorBox(parent, std::runtime_error("Unknown error"));
  }
  return false;
}

// Restores a minimised window and brings it to the front, activated: what a window does
// when a second start of its program asks for it. Main thread.
void BringToFront(QWidget* window);

}  // namespace tarvix::ui
