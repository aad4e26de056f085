#include "client/window/TScanF.h"

#include "platform/ui/MessageBox.h"

namespace tarvix::client {

TScanF::TScanF(QWidget* parent) : QMainWindow(parent) {
  setObjectName("ScanF");
  setWindowTitle("Tarvix");
}

void TScanF::AppMessage() {
  ui::BringToFront(this);
}

}  // namespace tarvix::client
