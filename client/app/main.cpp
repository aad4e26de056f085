#include <QApplication>

#include "client/window/TScanF.h"
#include "platform/instance/InstanceGuard.h"
#include "platform/ui/CloseOnTermination.h"
#include "platform/ui/MessageBox.h"

namespace tarvix::client {

// The client's program entry. No arguments are read; Qt takes its own platform options.
int ClientMain(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Tarvix");
  QApplication::setApplicationDisplayName("Tarvix");
  ui::SetApplicationTitle("Tarvix");

  // Before any window: a second start only asks the running one to come forward.
  instance::InstanceGuard guard("MutexTarvix", "Tarvix");
  if (!guard.acquire())
    return 0;

  int result = 0;
  {
    TScanF ScanF;
    QObject::connect(&guard, &instance::InstanceGuard::activationRequested, &ScanF,
                     &TScanF::AppMessage);
    ScanF.show();
    ui::CloseOnTermination closeOnTermination(&ScanF);
    result = QApplication::exec();
  }
  guard.release();
  return result;
}

}  // namespace tarvix::client

int main(int argc, char** argv) {
  return tarvix::client::ClientMain(argc, argv);
}
