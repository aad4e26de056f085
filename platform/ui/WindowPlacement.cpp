#include "platform/ui/WindowPlacement.h"

#include <QWidget>

namespace tarvix::ui {

void CentreOnParent(QWidget* dialog) {
  const QWidget* owner = dialog->parentWidget();
  if (owner == nullptr)
    return;
  const QRect frame = owner->window()->frameGeometry();
  dialog->move(frame.center() - dialog->rect().center());
}

}  // namespace tarvix::ui
