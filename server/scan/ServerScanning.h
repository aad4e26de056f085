#pragma once

// The server's TWAIN side: choosing a source, reading its parameters for GETPAR, the scan
// trigger, one acquisition per accepted scan, the image files under "docroot/tmp/", the
// image drop and failed scans reported through ScanError. Everything here runs on the
// main thread; connection threads reach it only through MainThreadHandoff.

#include <QObject>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/image/Bitmap.h"
#include "platform/twain/TwainManager.h"
#include "server/core/ScanState.h"
#include "server/core/ServerSettings.h"

class QTimer;

namespace tarvix::server {

// The folders of the image files, relative to the working folder.
inline constexpr const char* kDocRoot = "docroot";
inline constexpr const char* kImageFolder = "docroot/tmp/";
inline constexpr const char* kImageUrlFolder = "tmp/";

// The scan trigger (Timer1, one shot) and the image drop (Timer2).
inline constexpr std::chrono::milliseconds kScanTriggerInterval{1000};
inline constexpr std::chrono::milliseconds kImageDropInterval{15000};
// A scan whose source shows no progress (no page, no data) for this long is given up:
// ScanError := 1, so a waiting client hears ERRS instead of WAIT for ever.
inline constexpr std::chrono::milliseconds kScanTimeLimit{std::chrono::minutes(5)};

// Creates "docroot" and "docroot/tmp" under the working folder when they are missing.
// True when both exist afterwards.
bool EnsureImageFolders();

// What the server window gives the TWAIN side. Each is called on the main thread.
struct ServerScanningHooks {
  std::function<void(const std::string& text)> addLog;     // AddLog
  std::function<void(const std::string& text)> setStatus;  // status panel 0
  // Writes one of the server's settings (the key created when missing); a key that cannot
  // be opened writes nothing.
  std::function<void(Setting setting, const std::string& value)> writeSetting;
};

// The TWAIN side of the server window TForm1. A main-thread QObject that owns Timer1
// (the scan trigger) and Timer2 (the image drop), works on the window's TwainManager1
// and binds its acquisition events on construction (one per manager: destruction unbinds
// them). ScanState is written only under the lock, and no TWAIN, window or log call is
// made while holding it.
//
// Where a scan could find no folder, hang or meet another scan:
// - "docroot" and "docroot/tmp" are created at construction and before each scan.
// - A cancelled acquisition or a source's close request ends the scan as failed
//   (ScanError := 1) while no image is stored yet.
// - A scan whose source shows no progress for scanTimeLimit() is given up the same way
//   (the source is closed, a log line says so).
// - A file set-up that the source refuses fails the scan and ends the acquisition, and a
//   file transfer marks the scan ready only for the file this scan set up, once it exists.
// - Accepting a scan switches the image drop off; it runs only for a scan marked ready.
// - The first image ends the acquisition (Cancel is set), so ImagePath always names one
//   complete JPEG file and no later page replaces a file a client may be downloading.
// - The acquisition events act for the scan that enabled the source: an image or failure
//   that arrives after another scan has been accepted leaves that scan's flags alone.
class ServerScanning : public QObject {
  Q_OBJECT

 public:
  ServerScanning(twain::TTwainManager& twainManager, GuardedScanState& state,
                 ServerScanningHooks hooks, char decimalSeparator, QObject* parent = nullptr);
  ~ServerScanning() override;

  // Timer1: 1000 ms, single shot, off at start. Timer2: 15000 ms, off at start. Their
  // intervals may be changed (tests, benchmarks).
  QTimer* Timer1() const { return m_timer1; }
  QTimer* Timer2() const { return m_timer2; }

  void setScanTimeLimit(std::chrono::milliseconds limit);
  std::chrono::milliseconds scanTimeLimit() const;

  // MainThreadWork::startScanTrigger and stopImageDrop. Switching a running trigger on
  // does not restart its count; switching the trigger on (a scan was accepted) switches
  // the image drop off.
  void startScanTrigger();
  void stopImageDrop();

  // Ends every acquisition under way (the window's close, before it deletes the last
  // image file). Waits for a source at most briefly.
  void endAcquisition();

  // The button "Select a Twain Source".
  void ToolButton1Click();
  // Page size, resolution list and layout mode of the source SourceIndex, replaced
  // together under the lock. Nothing happens while no source is chosen.
  void ReadSourceParameters();
  // Appends the server form of a resolution capability of the source to list; true when
  // its container was read.
  bool FillResolutionList(twain::TTwainSource& source, std::uint16_t capability,
                          std::vector<std::string>& list);
  // The layout mode of a source, with the log line "Twain driver", "WIA driver" or
  // "WIA 2 driver". Returns the mode; the caller stores it.
  std::uint8_t DetectLayoutMode(const twain::TTwainSource& source);

  void Timer1Timer();
  void Timer2Timer();
  void StartTwainScan(const std::string& area, const std::string& mode, double resolution);

  // The acquisition events of TwainManager1.
  void TwainManager1SourceSetupFileXfer(twain::TTwainManager& sender, int index);
  void TwainManager1SourceFileTransfer(twain::TTwainManager& sender, int index,
                                       const std::string& fileName, twain::TTwainFormat format,
                                       bool& cancel);
  void TwainManager1TwainAcquire(twain::TTwainManager& sender, int index,
                                 const image::Bitmap& image, bool& cancel);
  void TwainManager1AcquireError(twain::TTwainManager& sender, int index, std::uint16_t errorCode,
                                 std::uint16_t additional);
  void TwainManager1AcquireCancel(twain::TTwainManager& sender, int index);

  // jpeg::ConvertBmpToJpeg at quality 90 with ScanResolution as the density (its low 16
  // bits); false when it failed. The BMP file is gone afterwards either way.
  bool ConvertBmpToJpeg(const std::string& bmpPath, const std::string& jpegPath);

 private:
  void log(const std::string& text);
  std::string idText(double scanId) const;
  // Marks the acquisition's scan failed, when it is still the current one.
  void failScan();
  // Stores the finished JPEG path and marks the scan ready, then starts Timer2.
  void imageStored(const std::string& jpegPath);
  void acquisitionOver();
  void scanTimedOut();

  twain::TTwainManager& m_twain;
  GuardedScanState& m_state;
  ServerScanningHooks m_hooks;
  char m_decimalSeparator;
  QTimer* m_timer1;
  QTimer* m_timer2;
  QTimer* m_timeLimit;
  // The scan whose acquisition runs (the ScanId read when the source was enabled) and
  // the source it runs on; -1 / 0 when none.
  bool m_acquiring = false;
  double m_acquiringId = 0;
  int m_acquiringSource = -1;
  double m_dropId = 0;  // the scan Timer2 counts for
  std::chrono::milliseconds m_scanTimeLimit = kScanTimeLimit;
};

}  // namespace tarvix::server
