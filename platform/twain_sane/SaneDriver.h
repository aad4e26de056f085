#pragma once

// The SANE driver of our TWAIN layer: every device libsane lists becomes a source of the
// manager (identity from its vendor and model; resolution, mode and geometry options as
// the TWAIN capabilities; pages read with sane_start / sane_read).
//
// Threads: as for every driver, the calls come from the main thread, a page read from the
// source's worker thread, never two at a time for one device. libsane is initialised when
// the first driver lists devices and left (sane_exit) when the last driver and device
// that use it are gone; in a program that is at shutdown.
//
// The environment variable TARVIX_SANE=off keeps the driver from loading libsane at all
// (it then lists nothing). Which back ends libsane loads is chosen by its own
// configuration: SANE_CONFIG_DIR names the folder of dll.conf.

#include <memory>
#include <string>
#include <vector>

#include "platform/twain/TwainDriver.h"

namespace tarvix::twain {
class TTwainManager;
}

namespace tarvix::twain_sane {

class SaneSession;

class SaneDriver : public twain::TwainDriver {
 public:
  SaneDriver();
  ~SaneDriver() override;

  std::string name() const override { return "sane"; }
  // The devices libsane finds now (sane_get_devices). Empty when libsane cannot be
  // initialised, finds nothing, or is switched off; never throws.
  std::vector<std::unique_ptr<twain::TwainDevice>> devices() override;

 private:
  std::shared_ptr<SaneSession> m_session;
};

// Adds a SANE driver to the manager's drivers (after those it has). Main thread.
void AddSaneDriver(twain::TTwainManager& manager);

// Whether libsane is initialised in this process now. Any thread.
bool SaneLoaded();

}  // namespace tarvix::twain_sane
