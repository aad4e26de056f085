#pragma once

// For the discovery dialog's tests: its list as text, and network namespaces to search:
// the test's main thread moved into one of them, a small bridged network of namespaces,
// and the built server program serving in one. The namespaces need root and iproute2
// (NetNamespace::available()).

#include <sys/types.h>

#include <QString>
#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QTemporaryDir>

#include "tests/support/NetNamespace.h"

namespace tarvix::client {
class TSearchF;
}

namespace tarvix::test {

// The rows of the dialog's list: address and description.
using SearchRows = std::vector<std::pair<QString, QString>>;
SearchRows Rows(const client::TSearchF& search);
// Runs the event loop until the list holds at least `count` rows (at most `timeout`);
// true when it holds exactly that many.
bool WaitForRows(const client::TSearchF& search, int count,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10));
// Sends the request again (the resend timer's step) until the list holds `count` rows:
// at most 20 times, one each half second; for servers that may not be listening yet.
bool SearchUntilRows(client::TSearchF& search, int count);

// Moves the calling thread into ns for the object's lifetime, and back afterwards. The
// sockets the thread makes meanwhile belong to ns and stay there; so do threads it starts.
// This lets a window on the main thread search a network of the test's own.
class InsideNamespace {
 public:
  explicit InsideNamespace(const NetNamespace& ns);
  ~InsideNamespace();
  InsideNamespace(const InsideNamespace&) = delete;
  InsideNamespace& operator=(const InsideNamespace&) = delete;
  bool ok() const { return m_ok; }

 private:
  int m_home = -1;  // the namespace the thread came from
  bool m_ok = false;
};

// A LAN of namespaces: the client's holds a bridge at 10.231.15.1/24 with its default
// route over it, so a broadcast to 255.255.255.255 reaches every host joined to it; each
// host is a namespace of its own with a veth port on the bridge.
class BridgedNetwork {
 public:
  static constexpr const char* ClientAddress = "10.231.15.1";

  BridgedNetwork();
  bool ok() const { return m_ok; }
  const NetNamespace& client() const { return m_client; }
  // A new host on the bridge at address (in 10.231.15.0/24); nullptr when it cannot be
  // set up.
  const NetNamespace* addHost(const std::string& address);

 private:
  NetNamespace m_client;
  std::vector<std::unique_ptr<NetNamespace>> m_hosts;
  bool m_ok = false;
};

// The built server program inside a namespace, with settings of its own (the sample
// scanner, the description, serving at start) and its own instance lock, so several can
// run side by side. Ended when the object goes.
//
// Started by posix_spawn rather than QProcess: QProcess starts a child by a vfork-like
// clone that ThreadSanitizer takes for a fork of the whole test process, after which the
// test could start no thread (the dialog's listener) once a thread was running.
class ServerProgram {
 public:
  ServerProgram(const NetNamespace& ns, const std::string& description);
  ~ServerProgram();
  ServerProgram(const ServerProgram&) = delete;
  ServerProgram& operator=(const ServerProgram&) = delete;

  // Waits (at most 30 s) until the server at address accepts on its command port, as
  // seen from the calling thread's namespace; its discovery port opens along with it.
  bool waitUntilServing(const std::string& address);
  // What the server wrote to its standard error, for a failure message.
  std::string errors();
  // Asks the server to end without waiting, so that several end together (a serving
  // server takes a few seconds to close); the destructor waits.
  void askToEnd();

 private:
  bool running();
  std::string errorsFile() const;

  QTemporaryDir m_home;
  pid_t m_pid = -1;
};

}  // namespace tarvix::test
