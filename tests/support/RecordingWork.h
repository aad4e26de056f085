#pragma once

// Records the window work that connection threads hand to the main thread, as the main
// thread runs it. Header-only; link tarvix_server_core.

#include <string>
#include <vector>

#include "server/core/MainThreadHandoff.h"

namespace tarvix::test {

class RecordingWork : public server::MainThreadWork {
 public:
  void addLog(const std::string& text) override {
    logs.push_back(text);
    events.push_back("log " + text);
  }
  void startScanTrigger() override { timer("Timer1 on"); }
  void stopImageDrop() override { timer("Timer2 off"); }

  void clear() {
    logs.clear();
    timers.clear();
    events.clear();
  }

  std::vector<std::string> logs;    // the log lines
  std::vector<std::string> timers;  // "Timer1 on", "Timer2 off"
  std::vector<std::string> events;  // both in their order, a log line as "log <text>"

 private:
  void timer(const char* what) {
    timers.push_back(what);
    events.push_back(what);
  }
};

}  // namespace tarvix::test
