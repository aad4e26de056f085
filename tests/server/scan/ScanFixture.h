#pragma once

// A server's TWAIN side in a temporary working folder: virtual sources described in
// files, a scripted test device, recorded log lines, status texts and settings.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/image/Bitmap.h"
#include "platform/twain/TwainManager.h"
#include "platform/twain/VirtualSource.h"
#include "server/core/ScanState.h"
#include "server/core/ScanSteps.h"
#include "server/scan/ServerScanning.h"

namespace tarvix::test {

// The page every image-based virtual source scans: 8.5 x 11 inches at kPageDpi, red
// rising to the right, green downwards, blue a diagonal wave, so that any region is
// told apart from its neighbours.
inline constexpr int kPageDpi = 20;
void PageColour(double xInches, double yInches, std::uint8_t rgb[3]);
image::Bitmap MakePage();

// A test device (tests/support's FakeDevice) whose page transfer is scripted: it hands out
// fixed JFIF bytes (for a file transfer in JFIF) or a small bitmap at every read, or it
// never answers until cancelled.
struct ScriptedDeviceScript {
  std::string name = "Scripted";
  std::vector<std::uint8_t> jfif;  // offered as TWFF_JFIF when not empty
  bool hang = false;               // acquirePage waits for the cancel
  // When set, acquirePage hands out its page only once this turns true (or on a cancel).
  std::shared_ptr<std::atomic<bool>> gate;
  std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
  // When set and true, every file set-up (DAT_SETUPFILEXFER) is refused.
  std::shared_ptr<std::atomic<bool>> refuseFileSetup;
};
std::shared_ptr<twain::TwainDriver> MakeScriptedDriver(ScriptedDeviceScript script);

class ScanFixture : public ::testing::Test {
 protected:
  ScanFixture();
  ~ScanFixture() override;

  // Writes "<name>.tvs" into the sources folder; `extra` holds further "key = value"
  // lines. The page is MakePage() unless extra names an image.
  void addVirtualSource(const std::string& fileName, const std::string& productName,
                        const std::string& extra);
  // Builds the manager (over the sources folder and any extra drivers) and the scanning
  // object with the given decimal separator; call after adding sources.
  void start(char decimalSeparator = '.');
  // Chooses the source of that product name through the button.
  void choose(const std::string& productName);

  // The accept step as a connection would run it, then the queued trigger.
  std::string acceptScan(const std::string& resolution, const std::string& area,
                         const std::string& mode);
  // Runs the event loop until the scan is ready or failed, then polls it.
  server::PollOutcome waitForOutcome(const std::string& id);

  std::vector<std::string> imageFolderFiles() const;
  bool logged(const std::string& line) const;

  std::filesystem::path m_oldCwd;
  QTemporaryDir m_dir;
  std::string m_sources;
  char m_separator = '.';
  std::vector<std::shared_ptr<twain::TwainDriver>> m_extraDrivers;
  server::GuardedScanState m_state;
  std::vector<std::string> m_log;
  std::vector<std::string> m_status;
  std::vector<std::pair<std::string, std::string>> m_settings;
  std::unique_ptr<twain::TTwainManager> m_twain;
  std::unique_ptr<server::ServerScanning> m_scanning;
};

}  // namespace tarvix::test
