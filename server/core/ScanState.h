#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace tarvix::server {

// The one record that the server's threads share: the main thread (window, timers,
// TWAIN events) and every TCP and HTTP connection thread. Only reached through
// GuardedScanState, so every access holds ScanStateLock.
struct ScanState {
  bool serverRunning = false;
  bool scanBusy = false;
  double scanId = 0;  // days since 30 December 1899, local time
  bool imageReady = false;
  bool scanError = false;
  int scanResolution = 0;
  std::string scanArea;
  std::string scanMode;

  std::string imageExt;          // ".bmp" or ".jpg"
  std::uint8_t imageFormat = 0;  // 2 BMP, 4 JFIF
  std::string imagePath;         // relative to the working folder; what STARTTRANS sends
  std::string imageUrl;          // "tmp/<id>.jpg", relative to the browser page

  std::string description;
  int sourceIndex = -1;
  // The ProductName of the source at sourceIndex, set together with it, so that a
  // connection thread never has to reach into the TWAIN layer.
  std::string sourceProductName;
  double pageWidth = 0;
  double pageHeight = 0;
  std::vector<std::string> resolutionList;
  std::uint8_t layoutMode = 0;
};

// ScanState behind ScanStateLock. Whoever runs inside locked() takes no other lock and
// calls into no window, no socket and no TWAIN operation; a test and the change that
// depends on it belong in one call.
class GuardedScanState {
 public:
  template <class F>
  decltype(auto) locked(F&& f) {
    std::lock_guard<std::mutex> hold(ScanStateLock);
    return f(m_state);
  }

  // A copy of the whole record, for tests and read-only displays.
  ScanState snapshot() {
    return locked([](const ScanState& s) { return s; });
  }

 private:
  std::mutex ScanStateLock;
  ScanState m_state;
};

}  // namespace tarvix::server
