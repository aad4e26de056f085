#pragma once

// What the client's units need of its windows, one small interface per concern. The main
// window implements them; tests record them. Main thread.

#include <string>
#include <vector>

#include "platform/image/Bitmap.h"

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

// Modal message boxes with an OK button: the program's messages, and the standard error
// box that shows a library's own message.
class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  virtual void showMessage(const std::string& text) = 0;
  virtual void showError(const std::string& text) = 0;
};

// The job queue's timer: the next job starts from it, never from inside the handler that
// finished the last one.
class ScanJobs {
 public:
  virtual ~ScanJobs() = default;
  virtual void startNextJob() = 0;
  // After a local final scan: the next job starts once the source has delivered the pages
  // it still holds (a feeder's), since that job closes and reopens the source.
  virtual void startNextJobAfterTransfers() = 0;
  // The run has ended: a next job asked for by startNextJobAfterTransfers does not start.
  // One that a command asked for stays.
  virtual void dropNextJob() = 0;
};

// The steps of a remote scan after its STARTSCAN: the poll timer, and the download of the
// finished image on a thread of its own.
class RemoteScanSteps {
 public:
  virtual ~RemoteScanSteps() = default;
  // Switches the poll on; its GETIMAGE goes out one poll interval later.
  virtual void startPoll() = 0;
  virtual void startDownload() = 0;
};

// Where a finished picture goes: the preview, the printer, or the saved-pictures list.
class FinishedPictures {
 public:
  virtual ~FinishedPictures() = default;
  // Both throw, with the library's message, when the file cannot be loaded or printed.
  virtual void showPreview(const std::string& path) = 0;
  virtual void printPage(const std::string& path, int dpi) = 0;
  // Lists a picture just written under name and selects it without opening it.
  virtual void AddSavedPicture(const std::string& name) = 0;
};

// Where a native transfer's bitmap goes, the same three ways. Each throws, with the
// library's message, when it fails.
class ScannedBitmaps {
 public:
  virtual ~ScannedBitmaps() = default;
  virtual void showPreviewBitmap(const image::Bitmap& bitmap) = 0;
  virtual void printPageBitmap(const image::Bitmap& bitmap, int dpi) = 0;
  // Encoded and saved under the next free destination name, then listed.
  virtual void SaveScannedBitmap(const image::Bitmap& bitmap) = 0;
};

// The preview's one-shot redraw of the region outlines over a new local picture (Timer1).
class PreviewRedraw {
 public:
  virtual ~PreviewRedraw() = default;
  virtual void switchTimer1On() = 0;
};

// Status panel 0, rewritten from the scanner state.
class ScannerStatusLine {
 public:
  virtual ~ScannerStatusLine() = default;
  virtual void UpdateScannerStatus() = 0;
};

}  // namespace tarvix::client
