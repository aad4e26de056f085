#pragma once

// For the tests that load libsane: its "test" back end only, through a private
// SANE_CONFIG_DIR (the stock configuration probes the network), and a watchdog for the back
// end's known hang. Header-only.

#include <unistd.h>

#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/TestSupport.h"

namespace tarvix::test {

// The test back end's options, as its stock test.conf has them, but with a white page
// and geometry without steps (so 1 inch is exactly 25.4 mm).
inline const std::vector<std::pair<std::string, std::string>> kSaneTestConfig = {
    {"number_of_devices", "2"},
    {"mode", "Gray"},
    {"depth", "8"},
    {"hand-scanner", "false"},
    {"three-pass", "false"},
    {"three-pass-order", "RGB"},
    {"resolution_min", "1.0"},
    {"resolution_max", "1200.0"},
    {"resolution_quant", "1.0"},
    {"resolution", "50.0"},
    {"test-picture", "\"Solid white\""},
    {"invert-endianess", "false"},
    {"read-limit", "false"},
    {"read-limit-size", "1"},
    {"read-delay", "false"},
    {"read-delay-duration", "1000"},
    {"read-status-code", "\"Default\""},
    {"fuzzy-parameters", "false"},
    {"ppl-loss", "0"},
    {"non-blocking", "false"},
    {"select-fd", "false"},
    {"enable-test-options", "false"},
    {"geometry_min", "0.0"},
    {"geometry_max", "200.0"},
    {"geometry_quant", "0.0"},
    {"tl_x", "0.0"},
    {"tl_y", "0.0"},
    {"br_x", "80.0"},
    {"br_y", "100.0"},
};

// libsane keeps the configuration folder it found first for the rest of the process (it
// re-reads the files in it at every sane_init): one folder serves every test of this
// program, set before anything loads libsane.
inline const std::string& SaneConfigFolder() {
  static QTemporaryDir folder;
  static const std::string path = [] {
    const std::string p = folder.path().toStdString();
    WriteFile(p + "/dll.conf", "test\n");
    setenv("SANE_CONFIG_DIR", p.c_str(), 1);
    return p;
  }();
  return path;
}

// Writes the private configuration: dll.conf as given, and test.conf from kSaneTestConfig
// with the overrides. Call before libsane is initialised (it reads both at sane_init).
inline void WriteSaneTestConfig(const std::map<std::string, std::string>& overrides = {},
                                const std::string& dll = "test\n") {
  WriteFile(SaneConfigFolder() + "/dll.conf", dll);
  std::string conf;
  for (const auto& [key, value] : kSaneTestConfig) {
    const auto o = overrides.find(key);
    conf += key + " " + (o == overrides.end() ? value : o->second) + "\n";
  }
  WriteFile(SaneConfigFolder() + "/test.conf", conf);
}

// libsane's test back end ends its reader thread with an asynchronous pthread_cancel in
// sane_cancel. Now and then that thread is inside malloc or free at that moment; it dies
// holding the allocator's lock, and sane_cancel, or any later allocation of that size,
// then waits for ever (seen in gdb, inside libsane-test). Such a run proves nothing
// either way, so a watchdog ends it as skipped (exit code 77) instead of letting it hang
// until CTest's time-out. It watches the whole process, the exit included, so it is a
// thread of its own that is never joined and touches nothing but an atomic.
// LeakSanitizer's check at exit stops every thread (the watchdog too) and takes the
// allocator's locks, so after such a death it would hang there; and the only leaks it
// finds in such a program are the back end's own reader buffers. Each program that loads
// libsane's test back end turns it off by defining, in one of its files:
//   extern "C" int __lsan_is_turned_off() { return 1; }
class BackEndHangWatchdog {
 public:
  static void progress() {
    static const bool started = [] {
      std::thread([] {
        for (;;) {
          std::this_thread::sleep_for(std::chrono::seconds(1));
          if (Now() - s_lastProgress.load() > kLimitSeconds) {
            static const char message[] =
                "libsane's test back end hung (a reader thread died holding the allocator's "
                "lock); skipping this run\n";
            [[maybe_unused]] const ssize_t n = ::write(2, message, sizeof message - 1);
            std::_Exit(77);
          }
        }
      }).detach();
      return true;
    }();
    (void)started;
    s_lastProgress = Now();
  }

 private:
  static constexpr std::int64_t kLimitSeconds = 45;
  static std::int64_t Now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  static inline std::atomic<std::int64_t> s_lastProgress{0};
};

}  // namespace tarvix::test
