/*
 * Carries each picture of a local acquisition to its result and decides whether the run goes on. A
 * file transfer is set up in advance, and its file is then converted if need be and finished; a
 * native bitmap goes straight to one of three receivers chosen by the run's modes. Both paths end
 * in pictureDone on success and in endRun on failure. These two share m_runEnded, which
 * jobStarting has to clear before the next acquisition.
 */
#include "client/core/LocalResults.h"

#include <exception>
#include <filesystem>

#include "client/core/TransferDone.h"
#include "common/ScanSetup.h"
#include "platform/env/Environment.h"
#include "platform/jpeg/BmpToJpeg.h"

namespace tarvix::client {
namespace {

PictureSeams PictureSeamsOf(const LocalResultSeams& seams) {
  return {seams.pictures, seams.progress, seams.messages};
}

}  // namespace

TransferFile SetupTransferFile(twain::TTwainSource* source, char decimalSeparator) {
  TransferFile file;
  if (source != nullptr)
    file.format = ChooseTransferFormat(*source, decimalSeparator);
  // The format has to be settled before this line, since the extension follows from it: a null
  // source keeps tfBMP and gets "temp.bmp".
  file.path = env::TempFilePath(kTransferFileStem + TransferExtension(file.format));
  if (source != nullptr)
    source->setupFileTransfer(file.path, file.format);
  return file;
}

void ConvertBmpToJpeg(const std::string& BmpPath, const std::string& JpegPath) {
  jpeg::BmpConversion options;
  options.quality = kBmpConversionQuality;
  options.dotsPerInch = 0;  // the encoder's default header: no unit, 1 by 1
  jpeg::ConvertBmpToJpeg(BmpPath, JpegPath, options);
}

bool LocalAcquisition::fileTransferred(std::string& path, twain::TTwainFormat format,
                                       const ScanRun& run, const std::string& destination,
                                       const LocalResultSeams& seams) {
  if (format == twain::tfBMP) {
    const std::string jpegPath = std::filesystem::path(path).replace_extension(".jpg");
    try {
      ConvertBmpToJpeg(path, jpegPath);
    } catch (const std::exception& e) {
      EndRunWithError(PictureSeamsOf(seams), e.what());
      return endRun(seams);
    }
    // Assigned only once the conversion has succeeded, so after a failure the caller's path still
    // names the BMP.
    path = jpegPath;
  }
  if (!FinishPicture(path, run, destination, PictureSeamsOf(seams)))
    return endRun(seams);
  pictureDone(run, seams);
  return true;
}

bool LocalAcquisition::bitmapTransferred(const image::Bitmap& bitmap, const ScanRun& run,
                                         const LocalResultSeams& seams) {
  try {
    // PrintMode counts only together with PreviewMode: a run with PrintMode alone is saved as a
    // final scan.
    if (!run.PreviewMode)
      seams.bitmaps.SaveScannedBitmap(bitmap);
    else if (run.PrintMode)
      seams.bitmaps.printPageBitmap(bitmap, run.ScanResolution);
    else
      seams.bitmaps.showPreviewBitmap(bitmap);
  } catch (const std::exception& e) {
    EndRunWithError(PictureSeamsOf(seams), e.what());
    return endRun(seams);
  }
  pictureDone(run, seams);
  return true;
}

void LocalAcquisition::failed(const LanguageTable& language, const LocalResultSeams& seams) {
  seams.progress.stopProgress();
  seams.messages.showMessage(language.text("m021"));
  endRun(seams);
}

void LocalAcquisition::cancelled(const LocalResultSeams& seams) {
  seams.progress.stopProgress();
  endRun(seams);
}

// The preview branch does not look at m_runEnded, so a preview page that follows an error is still
// redrawn. The final-scan branch leaves the animation running, because more pages or jobs may
// follow.
void LocalAcquisition::pictureDone(const ScanRun& run, const LocalResultSeams& seams) {
  if (run.PreviewMode) {
    seams.progress.stopProgress();
    seams.redraw.switchTimer1On();
  } else if (!m_runEnded) {
    seams.jobs.startNextJobAfterTransfers();
  }
}

// The result is false in every case, so that a failing transfer can end the run and report it in
// one return statement.
bool LocalAcquisition::endRun(const LocalResultSeams& seams) {
  m_runEnded = true;
  seams.jobs.dropNextJob();
  return false;
}

}  // namespace tarvix::client
