#include "platform/env/Environment.h"

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace tarvix::env {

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

std::string TempFolder() {
  // Windows matches names without regard to case; TMPDIR is this platform's own name.
  static constexpr std::array<std::string_view, 5> kNames = {"temp", "TEMP", "tmp", "TMP",
                                                             "TMPDIR"};
  for (const auto name : kNames) {
    std::string value = ReadEnvVar(std::string(name));
    if (!value.empty())
      return value;
  }
  return ProgramFolder();
}

std::string TempFilePath(const std::string& fileName) {
  return TempFolder() + "/" + fileName;
}

}  // namespace tarvix::env
