/*
 * Centres windows by working out the top-left corner that puts one rectangle's centre on
 * another's.
 */
#include "platform/ui/WindowPlacement.h"

#include <QScreen>
#include <QWidget>

namespace tarvix::ui {

void CentreOnParent(QWidget* dialog) {
  const QWidget* owner = dialog->parentWidget();
  if (owner == nullptr)
    return;
  // The parent may be a widget inside a window; window() finds the top-level one, whose frame is
  // in screen coordinates.
  const QRect frame = owner->window()->frameGeometry();
  dialog->move(frame.center() - dialog->rect().center());
}

void CentreOnScreen(QWidget* window) {
  const QScreen* screen = window->screen();
  if (screen == nullptr)
    return;
  // A frame at (10, 10) with its centre at (110, 60), on an area centred at (500, 400), moves to
  // (400, 350).
  const QRect frame = window->frameGeometry();
  // move() places the frame's top-left corner.
  window->move(screen->availableGeometry().center() - frame.center() + frame.topLeft());
}

}  // namespace tarvix::ui
