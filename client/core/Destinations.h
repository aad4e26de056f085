#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The rules of the destination list: the folder part of a destination, the check before a
// scan or a quick save, and the stored list. Pure apart from looking at the file system;
// safe on any thread.
namespace tarvix::client {

// The folder part of a destination: the text up to its last "/", without that "/" unless
// it is the first character or follows another "/" ("/scans/page.jpg" gives "/scans",
// "/page.jpg" gives "/"); "" for a bare file name.
std::string DestinationFolder(std::string_view destination);

// Whether the file system holds a folder (not a file) under path; a link to a folder counts.
bool FolderExists(const std::string& path);

// The destination list draws a row red when its folder part is not empty and names no
// existing folder.
bool DestinationShownRed(std::string_view destination);

// What the check before a scan or a quick save found.
struct TargetCheck {
  enum class Outcome {
    Ok,
    NoDestination,  // no destination is chosen
    MissingFolder,  // the folder part names no folder
  };
  Outcome outcome = Outcome::Ok;
  std::string folder;  // the folder part, with MissingFolder

  bool ok() const { return outcome == Outcome::Ok; }
  // The language key of the message to show ("" with Ok).
  std::string_view messageKey() const;
  // The message: the key's text, and for a missing folder " : " and the folder.
  std::string message(std::string_view keyText) const;

  bool operator==(const TargetCheck&) const = default;
};

// The check of the current destination: none chosen, or a folder part that is not empty
// and names no folder, stops the command. A bare file name passes (it is relative to the
// current folder).
TargetCheck CheckTarget(std::string_view destination);

// The registry key of the stored list, under the user's root.
inline constexpr std::string_view kRecentFilesKey = "\\SOFTWARE\\Ostrel\\Tarvix\\RecentFiles";

// The stored list's rows from the key's values: "F0", "F1", ... read in turn until the
// first missing index, so values after a gap are dropped. readValue answers a value's
// text, or nothing when the key holds no value of that name.
std::vector<std::string> RecentTargetsFromValues(
    const std::function<std::optional<std::string>(const std::string& name)>& readValue);

// The values that store rows: "F" + i with the text of row i, in row order. The key is to
// be written whole with exactly these (an empty list leaves it empty).
std::vector<std::pair<std::string, std::string>> RecentTargetValues(
    const std::vector<std::string>& rows);

}  // namespace tarvix::client
