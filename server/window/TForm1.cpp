#include "server/window/TForm1.h"

#include <QShowEvent>

#include "platform/ui/MessageBox.h"

namespace tarvix::server {

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
  setObjectName("Form1");
}

void TForm1::FormShow() {
  setWindowTitle("Tarvix Server v3.0");
}

void TForm1::AppMessage() {
  ui::BringToFront(this);
}

void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Only the window's own showing, not a restore the window system reports.
  if (!event->spontaneous())
    FormShow();
}

}  // namespace tarvix::server
