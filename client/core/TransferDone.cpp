/*
 * Takes a picture file to its end: TransferDone sorts out failed downloads, passes a whole one to
 * FinishPicture, and turns to the queue only when that returns true. A false return means the
 * animation has been stopped and the message shown, so the caller does neither again. Both the
 * save and the rename after a failed save use a move that refuses a taken name.
 */
#include "client/core/TransferDone.h"

#include <exception>

#include "client/core/UniqueFileName.h"
#include "platform/files/FileWrite.h"

namespace tarvix::client {
namespace {

void ReportFailedDownload(const DownloadResult& download, const std::string& host,
                          const LanguageTable& language, const TransferSeams& seams) {
  // Only a file failure shows its own error text; the other failed ends share m022 with the host,
  // and their download.error is not shown.
  if (download.end == DownloadResult::End::NoFile) {
    EndRunWithError({seams.pictures, seams.progress, seams.messages}, download.error);
    return;
  }
  seams.progress.stopProgress();
  seams.messages.showMessage(language.text("m022") + " ( " + host + " )");
}

// Moves the final scan into place and lists it; false when the move failed and the run
// has ended with its message.
bool SavePicture(const std::string& path, const std::string& destination,
                 const PictureSeams& seams) {
  std::string name;
  try {
    // A move that returns false means the name was taken meanwhile, and the next free one is
    // tried; a FileError ends the tries.
    name = PlaceUnderUniqueName(destination, [&](const std::string& free) {
      return files::MoveFileUnlessTaken(path, free);
    });
  } catch (const files::FileError& e) {
    std::string text = e.what();
    // The rename comes before the error box, so that the message can say where the picture is.
    if (const std::optional<std::string> kept = KeepUnsavedPicture(path))
      text += "\nThe picture is kept as " + *kept;
    EndRunWithError(seams, text);
    return false;
  }
  // Lists the name the file really got, which may be a numbered one instead of destination.
  seams.pictures.AddSavedPicture(name);
  return true;
}

}  // namespace

void EndRunWithError(const PictureSeams& seams, const std::string& text) {
  seams.progress.stopProgress();
  seams.messages.showError(text);
}

bool FinishPicture(const std::string& path, const ScanRun& run, const std::string& destination,
                   const PictureSeams& seams) {
  if (!run.PreviewMode)
    return SavePicture(path, destination, seams);
  try {
    if (run.PrintMode)
      seams.pictures.printPage(path, run.ScanResolution);
    else
      seams.pictures.showPreview(path);
  } catch (const std::exception& e) {
    EndRunWithError(seams, e.what());
    return false;
  }
  return true;
}

void TransferDone(const DownloadResult& download, const ScanRun& run,
                  const std::string& destination, const std::string& host,
                  const LanguageTable& language, const TransferSeams& seams) {
  if (!download.complete()) {
    ReportFailedDownload(download, host, language, seams);
    return;
  }
  if (!FinishPicture(download.DownloadPath, run, destination,
                     {seams.pictures, seams.progress, seams.messages}))
    return;
  // Between queued jobs the animation is left running.
  if (!run.ScanQueue.empty())
    seams.jobs.startNextJob();
  else
    seams.progress.stopProgress();
}

std::optional<std::string> KeepUnsavedPicture(const std::string& path) {
  try {
    return PlaceUnderUniqueName(
        path, [&](const std::string& free) { return files::MoveFileUnlessTaken(path, free); });
  } catch (const files::FileError&) {
    return std::nullopt;
  }
}

}  // namespace tarvix::client
