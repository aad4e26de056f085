#pragma once

// What the client does with the pictures its local TWAIN source delivers, inside the
// layer's acquisition events: where the source writes a file transfer, the file it wrote (a
// BMP converted to JPEG first), the bitmap of a native transfer, and the acquisition's
// errors and cancels. Each picture becomes one of the run's three results through
// FinishPicture, as a download from a server does; every failure ends the run. Main thread.

#include <string>

#include "client/core/ClientSeams.h"
#include "client/core/LanguageTable.h"
#include "client/core/ScanRun.h"
#include "platform/image/Bitmap.h"
#include "platform/twain/TwainSource.h"

namespace tarvix::client {

// The transfer file: "temp" with the format's extension, in the temporary folder.
inline constexpr const char* kTransferFileStem = "temp";
// The quality of a BMP transfer file converted to JPEG.
inline constexpr int kBmpConversionQuality = 90;

// Where the source writes its next file transfer, and in which format.
struct TransferFile {
  std::string path;                           // TransferFilePath
  twain::TTwainFormat format = twain::tfBMP;  // TransferFormat
};

// The file-transfer set-up: JFIF when the source offers it (ChooseTransferFormat), else
// BMP; the file "temp.jpg" or "temp.bmp" in the temporary folder; the source is told both,
// and its answer is not looked at. A null source (none chosen) gets BMP and is told nothing.
TransferFile SetupTransferFile(twain::TTwainSource* source, char decimalSeparator);

// ConvertBmpToJpeg: the BMP as a baseline JPEG of quality 90 with three components (also
// for a grey BMP) and no density (units 0, 1 by 1), written to JpegPath; the BMP is
// deleted in every case. Throws jpeg::JpegError with the reason.
void ConvertBmpToJpeg(const std::string& BmpPath, const std::string& JpegPath);

struct LocalResultSeams {
  FinishedPictures& pictures;
  ScannedBitmaps& bitmaps;
  ProgressAnimation& progress;
  ScanJobs& jobs;
  MessageBoxes& messages;
  PreviewRedraw& redraw;
};

// One local job's acquisition as its events arrive. After a picture: a preview or a printed
// page stops the animation and switches Timer1 on; a final scan asks for the next job once
// the source's pages are all delivered. An error (m021), a cancel (no message) or a failed
// picture ends the run: the animation stops, the remaining jobs stay queued, and the pages
// that come after an error are still shown or saved but start no next job.
class LocalAcquisition {
 public:
  // A local job is about to enable its source: a new acquisition.
  void jobStarting() { m_runEnded = false; }

  // The source has written the file that the set-up gave it (a BMP is converted first, and
  // path then names the ".jpg"). False when that failed and the run has ended: the caller
  // discards the pending pages.
  bool fileTransferred(std::string& path, twain::TTwainFormat format, const ScanRun& run,
                       const std::string& destination, const LocalResultSeams& seams);
  // A native transfer's bitmap, used before the call returns. False as above.
  bool bitmapTransferred(const image::Bitmap& bitmap, const ScanRun& run,
                         const LocalResultSeams& seams);
  // An acquisition error: the animation stops, then m021 in a message box.
  void failed(const LanguageTable& language, const LocalResultSeams& seams);
  // A cancelled acquisition: the animation stops, without a message.
  void cancelled(const LocalResultSeams& seams);

  bool runEnded() const { return m_runEnded; }

 private:
  void pictureDone(const ScanRun& run, const LocalResultSeams& seams);
  bool endRun(const LocalResultSeams& seams);

  bool m_runEnded = false;
};

}  // namespace tarvix::client
