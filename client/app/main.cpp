#include <QApplication>
#include <memory>

#include "client/window/ClientWindows.h"
#include "platform/instance/InstanceGuard.h"
#include "platform/twain/VirtualSource.h"
#include "platform/twain_sane/SaneDriver.h"
#include "platform/ui/CloseOnTermination.h"
#include "platform/ui/MessageBox.h"

namespace tarvix::client {

// The client's program entry. No arguments are read; Qt takes its own platform options.
int ClientMain(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Tarvix");
  // The title goes to the message boxes; it is not made the display name, which the
  // window system would append to every window caption.
  ui::SetApplicationTitle("Tarvix");

  // Before any window: a second start only asks the running one to come forward.
  instance::InstanceGuard guard("MutexTarvix", "Tarvix");
  if (!guard.acquire())
    return 0;

  int result = 0;
  {
    // The virtual sources (beside the program and in the user's configuration), then the
    // scanners SANE finds.
    TScanFOptions options;
    twain::TwainDriverList drivers = twain::DefaultDrivers();
    drivers.push_back(std::make_shared<twain_sane::SaneDriver>());
    options.drivers = std::move(drivers);
    std::unique_ptr<TScanF> ScanF = CreateClientWindows(std::move(options));
    QObject::connect(&guard, &instance::InstanceGuard::activationRequested, ScanF.get(),
                     &TScanF::AppMessage);
    ScanF->show();
    ui::CloseOnTermination closeOnTermination(ScanF.get());
    result = QApplication::exec();
  }
  guard.release();
  return result;
}

}  // namespace tarvix::client

int main(int argc, char** argv) {
  return tarvix::client::ClientMain(argc, argv);
}
