#pragma once

// What the client does with a finished picture file, from a server's download or a local
// source's transfer: a preview is shown, a full page printed, a final scan moved to the next
// free destination name and listed; then the next job starts, or the run ends. Main
// thread.

#include <cstdint>
#include <optional>
#include <string>

#include "client/core/ClientSeams.h"
#include "client/core/LanguageTable.h"
#include "client/core/ScanRun.h"

namespace tarvix::client {

// The fixed name of the download in the temporary folder.
inline constexpr const char* kDownloadFileName = "tempc.jpg";

// How a download ended.
struct DownloadResult {
  enum class End {
    Closed,        // the server closed the connection after the last byte: the image is whole
    NoFile,        // the file could not be created or written
    NoConnection,  // the server could not be reached
    Broken,        // the connection failed before the server closed it
    TimedOut,      // no byte came for the download's time-out
  };
  std::string DownloadPath;  // the file the bytes went to
  End end = End::Broken;
  std::string error;  // why it failed, for the message; empty with Closed
  std::uint64_t bytes = 0;

  bool complete() const { return end == End::Closed; }
};

// What a finished picture reaches.
struct PictureSeams {
  FinishedPictures& pictures;
  ProgressAnimation& progress;
  MessageBoxes& messages;
};

// Ends a run on a failure: the animation stops first, then the error box shows text.
void EndRunWithError(const PictureSeams& seams, const std::string& text);

// The picture file at path as the run says: a preview is shown, a full page printed at the
// run's resolution, a final scan moved to MakeUniqueFileName(destination) (never over a
// file another program put there meanwhile: PlaceUnderUniqueName) and listed. False
// when that failed and the run has ended (EndRunWithError): a picture that cannot be loaded
// or printed gives the library's message; a final scan that cannot be moved gives the
// system's reason, is not listed, and its file is renamed beside itself
// (KeepUnsavedPicture) so that the next transfer to path does not replace it.
bool FinishPicture(const std::string& path, const ScanRun& run, const std::string& destination,
                   const PictureSeams& seams);

struct TransferSeams {
  FinishedPictures& pictures;
  ProgressAnimation& progress;
  ScanJobs& jobs;
  MessageBoxes& messages;
};

// getimg.TransferDone. A complete download is finished by FinishPicture; then the next job
// starts when the queue holds one, else the animation stops.
// Every failure ends the run instead: the animation stops first, then the message, and the
// remaining jobs stay queued. A download that failed is neither shown nor listed (m022 with
// the host when the connection failed, the file error when the file could not be made).
void TransferDone(const DownloadResult& download, const ScanRun& run,
                  const std::string& destination, const std::string& host,
                  const LanguageTable& language, const TransferSeams& seams);

// Renames a picture that could not be moved into place to the next free numbered name
// beside it ("tempc.jpg" becomes "tempc_1.jpg"), never over an existing name. The new
// name, or nothing when that rename failed too.
std::optional<std::string> KeepUnsavedPicture(const std::string& path);

}  // namespace tarvix::client
