/*
 * Builds the windows, links them to each other and hands the set to the main window. The raw ScanF
 * pointers stay valid after the return, since moving the unique_ptr leaves the window where it is.
 */
#include "client/window/ClientWindows.h"

#include "client/window/TLanguageF.h"
#include "client/window/TScanchF.h"
#include "client/window/TSearchF.h"
#include "client/window/TViewF.h"
#include "client/window/TaboutF.h"

namespace tarvix::client {

std::unique_ptr<TScanF> CreateClientWindows(TScanFOptions options, DiscoveryEndpoints discovery) {
  auto ScanF = std::make_unique<TScanF>(std::move(options));
  TScanF::Windows windows;
  windows.ViewF =
      new TViewF(ScanF->savedPictures(), ScanF->SharedJpeg, ScanF->printers(), ScanF.get());
  windows.ScanchF =
      new TScanchF(ScanF->state(), ScanF->TwainManager1(), ScanF->languageTable(), ScanF.get());
  windows.LanguageF = new TLanguageF(*ScanF, ScanF.get());
  windows.aboutF = new TaboutF(ScanF.get());
  windows.SearchF = new TSearchF(std::move(discovery), ScanF.get());
  // Linked only now because each needs the other: ScanchF gets SearchF, and SearchF gets the box
  // Edit2.
  windows.ScanchF->setSearchWindow(windows.SearchF);
  windows.SearchF->setAddressBox(windows.ScanchF->Edit2);
  ScanF->setWindows(windows);
  return ScanF;
}

}  // namespace tarvix::client
