#include <QApplication>
#include <memory>

#include "platform/instance/InstanceGuard.h"
#include "platform/twain/VirtualSource.h"
#include "platform/twain_sane/SaneDriver.h"
#include "platform/ui/CloseOnTermination.h"
#include "platform/ui/MessageBox.h"
#include "server/window/TForm1.h"

namespace tarvix::server {

// The server's program entry. No arguments are read; Qt takes its own platform options.
int ServerMain(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("TarvixServer");
  // The title goes to the message boxes; it is not made the display name, which the
  // window system would append to every window caption.
  ui::SetApplicationTitle("TarvixServer v3.0");

  instance::InstanceGuard guard("MutexTarvixServer", "TarvixServer");
  if (!guard.acquire())
    return 0;

  int result = 0;
  {
    // The virtual sources (beside the program and in the user's configuration), then the
    // scanners SANE finds; the wire ports 395 / 395 / 396; the HTTP port from the port box.
    TForm1Options options;
    twain::TwainDriverList drivers = twain::DefaultDrivers();
    drivers.push_back(std::make_shared<twain_sane::SaneDriver>());
    options.drivers = std::move(drivers);
    TForm1 Form1(std::move(options));
    QObject::connect(&guard, &instance::InstanceGuard::activationRequested, &Form1,
                     &TForm1::AppMessage);
    Form1.show();
    ui::CloseOnTermination closeOnTermination(&Form1);
    result = QApplication::exec();
  }
  guard.release();
  return result;
}

}  // namespace tarvix::server

int main(int argc, char** argv) {
  return tarvix::server::ServerMain(argc, argv);
}
