#pragma once

// The built server program as a user runs it, for the tests that start it: settings of
// its own stored before it starts (as its window stores them), its own instance lock, and
// a network namespace the test made. The namespaces need root and iproute2
// (NetNamespace::available()).

#include <sys/types.h>

#include <QTemporaryDir>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/NetNamespace.h"

namespace tarvix::test {

inline constexpr const char* kSampleScanner = "Tarvix Sample Scanner";

// The folders a server keeps its settings and its instance lock in: its XDG_CONFIG_HOME
// and XDG_RUNTIME_DIR. They start with the sample scanner, the description and serving
// from the start stored. Several programs started on one home share them: a second one
// finds the first one's lock.
class ServerHome {
 public:
  explicit ServerHome(const std::string& description);
  ServerHome(const ServerHome&) = delete;
  ServerHome& operator=(const ServerHome&) = delete;

  // Stores one more value of the server's settings ("WebClient", "1").
  void setSetting(const std::string& name, const std::string& value);
  std::string configFolder() const;
  std::string runtimeFolder() const;

 private:
  QTemporaryDir m_dir;
};

// How a server is started beyond its home.
struct ServerStart {
  // Environment variables for the program after the test's own: a value sets one, none
  // removes it. Without an entry for it, TARVIX_SANE is "off" (SANE's stock configuration
  // probes the network) and TARVIX_SOURCES_DIR is removed (the sample scanner beside the
  // program is the one listed).
  std::vector<std::pair<std::string, std::optional<std::string>>> environment;
  // The program's limit of open descriptors (ulimit -n); 0 keeps the test's.
  int descriptorLimit = 0;
};

// One start of the built server inside a namespace, on the offscreen platform, its
// standard error kept in a file, from a program folder of its own (its stored scans are
// its own). Ended when the object goes: asked first, killed when it does not end within
// 10 s.
//
// Started by posix_spawn rather than QProcess: QProcess starts a child by a vfork-like
// clone that ThreadSanitizer takes for a fork of the whole test process, after which the
// test could start no thread once a thread was running.
class ServerProgram {
 public:
  // With a home of its own holding the sample scanner and the description.
  ServerProgram(const NetNamespace& ns, const std::string& description);
  ServerProgram(const NetNamespace& ns, const ServerHome& home, const ServerStart& start = {});
  ~ServerProgram();
  ServerProgram(const ServerProgram&) = delete;
  ServerProgram& operator=(const ServerProgram&) = delete;

  // The process id (ip netns exec becomes the program), -1 when it could not start.
  pid_t pid() const { return m_pid; }
  bool running();
  // Waits (at most 30 s) until the server at address accepts on its command port, as
  // seen from the calling thread's namespace; its discovery port opens along with it.
  bool waitUntilServing(const std::string& address);
  // What the server wrote to its standard error so far.
  std::string errors() const;

  // Asks the server to end (SIGTERM) without waiting, so that several end together (a
  // serving server takes a few seconds to close).
  void askToEnd();
  // Waits at most `timeout` for the program to end; true when it has ended.
  bool waitForEnd(std::chrono::milliseconds timeout);
  // The status the program exited with; nothing while it runs or when a signal ended it.
  std::optional<int> exitCode() const { return m_exitCode; }
  // Asks it to end and waits, killing it after 10 s.
  void end();
  // Kills it at once and waits for it.
  void kill();

 private:
  void spawn(const NetNamespace& ns, const ServerHome& home, const ServerStart& start);
  void reap(int status);

  std::unique_ptr<ServerHome> m_ownHome;
  std::unique_ptr<QTemporaryDir> m_programFolder;
  QTemporaryDir m_output;
  pid_t m_pid = -1;
  std::optional<int> m_exitCode;
};

// Whether a program's error output holds a report of a sanitizer build: a fault it found.
bool SanitizerReported(const std::string& errors);

}  // namespace tarvix::test
