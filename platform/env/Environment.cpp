/*
 * Finds the folders the program works with, from environment variables first and from the system
 * where these give nothing usable. A temporary folder is sought in the variables, then as a
 * per-user folder that is created and checked, and last beside the program itself. Failures come
 * back as an empty string, an empty optional or false, with a reason where the caller passed an
 * error string.
 */
#include "platform/env/Environment.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace tarvix::env {
namespace {

bool IsAbsolute(const std::string& path) {
  return !path.empty() && path.front() == '/';
}

void SetError(std::string* error, std::string text) {
  if (error)
    *error = std::move(text);
}

// The home folder of the user's account, for a session without $HOME.
std::string AccountHome() {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // A user with no entry is not an error to getpwuid_r: it returns 0 and leaves found null, so
  // both are tested.
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
      !found->pw_dir)
    return {};
  // pw_dir points into the local buffer; the conversion to std::string copies it before the buffer
  // goes.
  return found->pw_dir;
}

}  // namespace

std::string ReadEnvVar(const std::string& name) {
  // getenv is safe to call from several threads as long as nobody changes the
  // environment meanwhile; the programs only read it.
  const char* value = std::getenv(name.c_str());
  return value ? std::string(value) : std::string();
}

std::string ProgramFolder() {
  std::vector<char> buffer(4096);
  for (;;) {
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0)
      return {};
    // readlink cuts a long path without saying so and adds no terminator. A completely filled
    // buffer may thus hold a cut path, so it is doubled and read again.
    if (static_cast<std::size_t>(n) < buffer.size()) {
      const std::string path(buffer.data(), static_cast<std::size_t>(n));
      const auto slash = path.rfind('/');
      if (slash == std::string::npos)
        return {};
      // A program in "/" keeps its folder as "/" rather than "".
      return slash == 0 ? std::string("/") : path.substr(0, slash);
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::string ConfigHome() {
  const std::string config = ReadEnvVar("XDG_CONFIG_HOME");
  // A relative value is ignored as if unset.
  if (IsAbsolute(config))
    return config;
  std::string home = ReadEnvVar("HOME");
  if (home.empty())
    home = AccountHome();
  return home + "/.config";
}

bool EnsurePrivateFolder(const std::string& path, std::string* error) {
  // An existing entry is no failure yet; the checks below decide whether it can be used.
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    SetError(error, "cannot create " + path + ": " + std::strerror(errno));
    return false;
  }
  struct stat st {};
  // lstat does not follow a link, so a symbolic link to a folder is refused as not being a folder.
  if (lstat(path.c_str(), &st) != 0) {
    SetError(error, "cannot inspect " + path + ": " + std::strerror(errno));
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    SetError(error, path + " is not a folder");
    return false;
  }
  if (st.st_uid != geteuid()) {
    SetError(error, path + " belongs to another user");
    return false;
  }
  // The mode must match exactly, special bits included: 0755 and 0500 both fail, and no chmod is
  // tried.
  if ((st.st_mode & 07777) != 0700) {
    SetError(error, path + " is open to other users (mode is not 0700)");
    return false;
  }
  return true;
}

std::optional<std::string> PrivateTmpFolder(const std::string& tmpRoot, std::string* error) {
  // The user id in the name gives each user a separate folder under a shared root.
  std::string folder = tmpRoot + "/tarvix-" + std::to_string(geteuid());
  if (!EnsurePrivateFolder(folder, error))
    return std::nullopt;
  return folder;
}

std::string TempFolder(const std::string& tmpRoot) {
  // Windows matches names without regard to case; TMPDIR is this platform's own name.
  static constexpr std::array<std::string_view, 5> kNames = {"temp", "TEMP", "tmp", "TMP",
                                                             "TMPDIR"};
  // The order matters: the first variable holding an absolute path wins, and relative or empty
  // ones are passed over.
  for (const auto name : kNames) {
    std::string value = ReadEnvVar(std::string(name));
    if (IsAbsolute(value))
      return value;
  }
  // No error string is passed, so the reason for a failure is lost here.
  if (auto folder = PrivateTmpFolder(tmpRoot))
    return *folder;
  return ProgramFolder();
}

std::string TempFilePath(const std::string& fileName) {
  return TempFolder() + "/" + fileName;
}

}  // namespace tarvix::env
