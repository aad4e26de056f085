/*
 * Shows message boxes through one entry point, show, which first looks in a process-wide slot for
 * a handler and builds a QMessageBox only when that slot is empty. ScopedHandler swaps the slot's
 * content, and the recorder holds one, so ShowErrorBox is diverted along with direct calls. The
 * slot and the stored title are statics without a lock.
 */
#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QStringList>
#include <QWidget>
#include <optional>

namespace tarvix::ui {
namespace {

// Main-thread state only: the windows that use them live there.
MessageBox::Handler& CurrentHandler() {
  static MessageBox::Handler handler;
  return handler;
}

std::optional<QString>& StoredTitle() {
  // Optional, so that a title set to an empty text still counts as set and does not fall back to
  // the display name.
  static std::optional<QString> title;
  return title;
}

QMessageBox::Icon IconOf(MessageKind kind) {
  switch (kind) {
    case MessageKind::Warning:
      return QMessageBox::Warning;
    case MessageKind::Error:
      return QMessageBox::Critical;
    case MessageKind::Question:
      return QMessageBox::Question;
    // Leaves the switch for the return below, which also serves a value outside the enum.
    case MessageKind::Information:
      break;
  }
  return QMessageBox::Information;
}

}  // namespace

void SetApplicationTitle(const QString& title) {
  StoredTitle() = title;
}

QString ApplicationTitle() {
  return StoredTitle().value_or(QGuiApplication::applicationDisplayName());
}

MessageAnswer MessageBox::show(QWidget* parent, const QString& text, MessageKind kind) {
  if (const Handler& handler = CurrentHandler())
    return handler(parent, text, kind);
  const bool question = kind == MessageKind::Question;
  QMessageBox box(IconOf(kind), ApplicationTitle(), text,
                  question ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, parent);
  const int result = box.exec();
  if (!question)
    return MessageAnswer::Ok;
  // Anything but Yes counts as No, including a question dismissed with Escape.
  return result == QMessageBox::Yes ? MessageAnswer::Yes : MessageAnswer::No;
}

MessageBox::ScopedHandler::ScopedHandler(Handler handler)
    : ScopedSlot(CurrentHandler(), std::move(handler)) {}

// m_handler is the last member, so it is installed once m_boxes exists and removed before m_boxes
// is destroyed. The lambda keeps this, so the object has to stay where it was built.
RecordedMessageBoxes::RecordedMessageBoxes(MessageAnswer questionAnswer)
    : m_questionAnswer(questionAnswer),
      m_handler([this](QWidget*, const QString& text, MessageKind kind) {
        m_boxes.push_back({text, kind});
        return kind == MessageKind::Question ? m_questionAnswer : MessageAnswer::Ok;
      }) {}

QStringList RecordedMessageBoxes::texts() const {
  QStringList out;
  for (const Box& box : m_boxes)
    out << box.text;
  return out;
}

void ShowErrorBox(QWidget* parent, const std::exception& error) {
  MessageBox::show(parent, QString::fromUtf8(error.what()), MessageKind::Error);
}

void BringToFront(QWidget* window) {
  if (!window)
    return;
  // Clears just the minimised bit, so a window that was maximised before comes back maximised.
  if (window->isMinimized())
    window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  window->show();
  window->raise();
  window->activateWindow();
}

}  // namespace tarvix::ui
