/*
 * Splits destinations as plain text, asks the file system whether the folder part exists, and
 * converts the recent list to and from named registry values. DestinationShownRed and CheckTarget
 * share the same two helpers, so a red row is also one that the check stops. Reading and writing
 * the list share RecentValueName, which keeps the stored names in step.
 */
#include "client/core/Destinations.h"

#include <sys/stat.h>

namespace tarvix::client {
namespace {

std::string RecentValueName(std::size_t row) {
  return "F" + std::to_string(row);
}

}  // namespace

std::string DestinationFolder(std::string_view destination) {
  const std::size_t slash = destination.rfind('/');
  if (slash == std::string_view::npos)
    return {};
  // The root, and a "/" doubled before the name, keep their last "/".
  const bool keepSlash = slash == 0 || destination[slash - 1] == '/';
  // "/a//b.jpg" has its last slash at 3 after another one and gives "/a//"; "/scans/page.jpg"
  // gives "/scans".
  return std::string(destination.substr(0, keepSlash ? slash + 1 : slash));
}

bool FolderExists(const std::string& path) {
  struct stat st {};
  // stat follows links. Every failure counts as no folder, including a path that may not be
  // searched.
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool DestinationShownRed(std::string_view destination) {
  const std::string folder = DestinationFolder(destination);
  return !folder.empty() && !FolderExists(folder);
}

std::string_view TargetCheck::messageKey() const {
  switch (outcome) {
    case Outcome::NoDestination:
      return "m024";
    case Outcome::MissingFolder:
      return "m035";
    case Outcome::Ok:
      break;
  }
  return {};
}

std::string TargetCheck::message(std::string_view keyText) const {
  std::string text(keyText);
  if (outcome == Outcome::MissingFolder)
    text.append(" : ").append(folder);
  return text;
}

TargetCheck CheckTarget(std::string_view destination) {
  if (destination.empty())
    return {TargetCheck::Outcome::NoDestination, {}};
  std::string folder = DestinationFolder(destination);
  if (folder.empty() || FolderExists(folder))
    return {};
  return {TargetCheck::Outcome::MissingFolder, std::move(folder)};
}

std::vector<std::string> RecentTargetsFromValues(
    const std::function<std::optional<std::string>(const std::string& name)>& readValue) {
  std::vector<std::string> rows;
  // The row count doubles as the next index. The loop tests for presence, not content, so an empty
  // stored text is still a row.
  while (std::optional<std::string> value = readValue(RecentValueName(rows.size())))
    rows.push_back(std::move(*value));
  return rows;
}

std::vector<std::pair<std::string, std::string>> RecentTargetValues(
    const std::vector<std::string>& rows) {
  std::vector<std::pair<std::string, std::string>> values;
  values.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i)
    values.emplace_back(RecentValueName(i), rows[i]);
  return values;
}

}  // namespace tarvix::client
