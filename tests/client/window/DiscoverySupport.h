#pragma once

// For the discovery dialog's tests: its list as text, and a small bridged network of
// namespaces to search (the built servers in tests/support/ServerProgram.h serve in its
// hosts). The namespaces need root and iproute2 (NetNamespace::available()).

#include <QString>
#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/NetNamespace.h"
#include "tests/support/ServerProgram.h"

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

}  // namespace tarvix::test
