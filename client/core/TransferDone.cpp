#include "client/core/TransferDone.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <exception>

#include "client/core/UniqueFileName.h"
#include "platform/files/FileWrite.h"

namespace tarvix::client {
namespace {

void ReportFailedDownload(const DownloadResult& download, const std::string& host,
                          const LanguageTable& language, const TransferSeams& seams) {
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
  const std::string name = MakeUniqueFileName(destination);
  try {
    files::MoveFile(path, name);
  } catch (const files::FileError& e) {
    std::string text = e.what();
    if (const std::optional<std::string> kept = KeepUnsavedPicture(path))
      text += "\nThe picture is kept as " + *kept;
    EndRunWithError(seams, text);
    return false;
  }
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
  if (!run.ScanQueue.empty())
    seams.jobs.startNextJob();
  else
    seams.progress.stopProgress();
}

std::optional<std::string> KeepUnsavedPicture(const std::string& path) {
  // A few tries: another program may take the free name between the test and the rename.
  for (int attempt = 0; attempt < 10; ++attempt) {
    const std::string kept = MakeUniqueFileName(path);
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, kept.c_str(), RENAME_NOREPLACE) == 0)
      return kept;
    if (errno != EEXIST)
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace tarvix::client
