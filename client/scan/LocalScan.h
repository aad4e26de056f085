#pragma once

// The client's source set-up and job start, apart from its main window: the window
// passes its state and implements ScanWindowSeams. Main thread.

#include <cstdint>
#include <string>
#include <vector>

#include "common/ScanSetup.h"
#include "platform/twain/TwainManager.h"

namespace tarvix::client {

struct BoxSize {
  int width = 0;
  int height = 0;
  friend bool operator==(const BoxSize&, const BoxSize&) = default;
};

// Fits a page of width x height into maxWidth x maxHeight: maxWidth wide and
// maxWidth * height / width high, or, when that passes maxHeight, maxHeight high and
// maxHeight * width / height wide; rounded to nearest, ties to even. Pure.
BoxSize FitToBox(int maxWidth, int maxHeight, long double width, long double height);

// The main window's state that the set-up reads and writes.
struct LocalScanState {
  int SourceIndex = -1;
  bool LocalMode = false;
  long double PageWidth = 0;
  long double PageHeight = 0;
  std::uint8_t LayoutMode = 0;
};

// What the main window provides.
class ScanWindowSeams {
 public:
  virtual ~ScanWindowSeams() = default;
  // Bevel1 (the preview frame) and TScanF.Image1.
  virtual BoxSize bevelSize() const = 0;
  virtual void setBevelSize(BoxSize size) = 0;
  virtual void setImageSize(BoxSize size) = 0;
  // ComboBox2: its items and the selection (-1: none).
  virtual void setResolutionItems(const std::vector<std::string>& items) = 0;
  virtual void selectResolution(int index) = 0;
  // The remote branch: sends one command line through the protocol client.
  virtual void sendCommand(const std::string& line) = 0;
  // The progress animation: start does nothing while one runs.
  virtual void startProgress() = 0;
  virtual void stopProgress() = 0;
  // A message box with a language text.
  virtual std::string languageText(const std::string& key) = 0;
  virtual void showMessage(const std::string& text) = 0;
};

// The preview frame's box.
inline constexpr int kPreviewMaxWidth = 300;
inline constexpr int kPreviewMaxHeight = 400;

// SetupLocalSource: page size, preview frame, resolution list, layout mode of the source
// at state.SourceIndex; nothing for -1. The source is left closed.
void SetupLocalSource(LocalScanState& state, twain::TTwainManager& manager, ScanWindowSeams& window,
                      char decimalSeparator);

// The STARTSCAN line: "STARTSCAN;" + resolution digits + ";" + area + ";" + mode.
std::string StartScanLine(long double resolution, const std::string& area, const std::string& mode);

// StartScanJob: the remote branch sends STARTSCAN; the local branch runs the scan set-up
// and, when the source is not enabled, stops the animation and shows m021.
// Returns the set-up outcome (Enabled for the remote branch).
ScanSetupOutcome StartScanJob(const LocalScanState& state, twain::TTwainManager& manager,
                              ScanWindowSeams& window, const std::string& area,
                              const std::string& mode, long double resolution,
                              char decimalSeparator);

}  // namespace tarvix::client
