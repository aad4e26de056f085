/*
 * Reads the search dialog's grid as text, waits for its rows, and builds a network of namespaces
 * through ip commands, where exit status zero means success. The constructor sets up the client's
 * bridge and addHost() joins one host per call. Hosts need that bridge, so ok() comes first.
 */
#include "tests/client/window/DiscoverySupport.h"

#include <QTableWidget>
#include <chrono>
#include <cstdlib>

#include "client/window/TSearchF.h"
#include "tests/support/TestSupport.h"

namespace tarvix::test {
namespace {

using namespace std::chrono_literals;

bool Run(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace

SearchRows Rows(const client::TSearchF& search) {
  SearchRows rows;
  for (int row = 0; row < search.NextGrid1->rowCount(); ++row)
    rows.emplace_back(search.NextGrid1->item(row, 0)->text(),
                      search.NextGrid1->item(row, 1)->text());
  return rows;
}

bool WaitForRows(const client::TSearchF& search, int count, std::chrono::milliseconds timeout) {
  // The wait ends at count rows or more, so the count is read again: 3 rows where 2 were asked for
  // give false.
  WaitUntil([&] { return search.NextGrid1->rowCount() >= count; }, timeout);
  return search.NextGrid1->rowCount() == count;
}

bool SearchUntilRows(client::TSearchF& search, int count) {
  for (int tries = 0; tries < 20 && search.NextGrid1->rowCount() < count; ++tries) {
    search.Timer1Timer();
    WaitUntil([&] { return search.NextGrid1->rowCount() >= count; }, 500ms);
  }
  return search.NextGrid1->rowCount() == count;
}

BridgedNetwork::BridgedNetwork() {
  const std::string in = "ip -n " + m_client.name() + " ";
  // The chain stops at the first failure and leaves m_ok false. The bridge is up before the route
  // is added, since the kernel refuses a route over a link that is down.
  m_ok = m_client.ok() && Run(in + "link add br0 type bridge") &&
         Run(in + "addr add " + ClientAddress + "/24 dev br0") && Run(in + "link set br0 up") &&
         Run(in + "route add default dev br0");
}

const NetNamespace* BridgedNetwork::addHost(const std::string& address) {
  auto host = std::make_unique<NetNamespace>();
  const std::string port = "port" + std::to_string(m_hosts.size());
  const std::string inClient = "ip -n " + m_client.name() + " ";
  const std::string inHost = "ip -n " + host->name() + " ";
  const bool joined = host->ok() &&
                      Run("ip link add eth0 netns " + host->name() + " type veth peer name " +
                          port + " netns " + m_client.name()) &&
                      Run(inClient + "link set " + port + " master br0") &&
                      Run(inClient + "link set " + port + " up") &&
                      Run(inHost + "addr add " + address + "/24 dev eth0") &&
                      Run(inHost + "link set eth0 up") &&
                      Run(inHost + "route add default dev eth0");
  if (!joined)
    return nullptr;
  // Owned through a pointer, so the returned address stays valid when later hosts make the vector
  // grow.
  m_hosts.push_back(std::move(host));
  return m_hosts.back().get();
}

}  // namespace tarvix::test
