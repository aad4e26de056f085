#include "client/core/UniqueFileName.h"

#include <sys/stat.h>

#include "platform/files/FileWrite.h"

namespace tarvix::client {
namespace {

// lstat, so that a link counts as taken even when it points nowhere: writing under its
// name would otherwise land wherever the link points.
bool NameTaken(const std::string& name) {
  struct stat st {};
  return ::lstat(name.c_str(), &st) == 0;
}

}  // namespace

std::string MakeUniqueFileName(const std::string& target) {
  if (!NameTaken(target))
    return target;
  const std::size_t slash = target.rfind('/');
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const std::string folder = target.substr(0, nameStart);
  const std::string fileName = target.substr(nameStart);
  const std::string stem = fileName.substr(0, fileName.find('.'));
  for (unsigned long long n = 1;; ++n) {
    std::string candidate = folder + stem + "_" + std::to_string(n) + ".jpg";
    if (!NameTaken(candidate))
      return candidate;
  }
}

std::string PlaceUnderUniqueName(const std::string& target,
                                 const std::function<bool(const std::string&)>& placeUnlessTaken) {
  // A few tries: only a program saving at the same moment takes a name found free.
  constexpr int kTries = 20;
  for (int attempt = 0; attempt < kTries; ++attempt) {
    std::string name = MakeUniqueFileName(target);
    if (placeUnlessTaken(name))
      return name;
  }
  throw files::FileError("Cannot save " + target +
                         ": every free name was taken by another program meanwhile");
}

}  // namespace tarvix::client
