#pragma once

// What the client's units need of its windows, one small interface per concern. The main
// window implements them; tests record them. Main thread.

#include <string>
#include <vector>

namespace tarvix::client {

struct BoxSize {
  int width = 0;
  int height = 0;
  friend bool operator==(const BoxSize&, const BoxSize&) = default;
};

// The preview frame Bevel1 and the preview picture TScanF.Image1.
class PreviewFrame {
 public:
  virtual ~PreviewFrame() = default;
  virtual BoxSize bevelSize() const = 0;
  virtual void setBevelSize(BoxSize size) = 0;
  virtual void setImageSize(BoxSize size) = 0;
};

// The resolution box ComboBox2: its items, and the selected one (-1: none).
class ResolutionBox {
 public:
  virtual ~ResolutionBox() = default;
  virtual void setResolutionItems(const std::vector<std::string>& items) = 0;
  virtual void selectResolution(int index) = 0;
};

// One request line to the server, with the reply acted on before it returns.
class ServerCommands {
 public:
  virtual ~ServerCommands() = default;
  virtual void sendCommand(const std::string& line) = 0;
};

// The progress animation of a scan run: start does nothing while one runs.
class ProgressAnimation {
 public:
  virtual ~ProgressAnimation() = default;
  virtual void startProgress() = 0;
  virtual void stopProgress() = 0;
};

// A modal message box with an OK button.
class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  virtual void showMessage(const std::string& text) = 0;
};

// Status panel 0, rewritten from the scanner state.
class ScannerStatusLine {
 public:
  virtual ~ScannerStatusLine() = default;
  virtual void UpdateScannerStatus() = 0;
};

}  // namespace tarvix::client
