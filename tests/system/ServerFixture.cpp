/*
 * Keeps the addresses and description a derived test passes in, and SetUp joins the two namespaces
 * with them; starting the server is left to the test body.
 */
#include "tests/system/ServerFixture.h"

namespace tarvix::test {

// m_home is built from m_description, so the class must declare m_description before it.
ServerInNamespace::ServerInNamespace(std::string serverAddress, std::string clientAddress,
                                     std::string description)
    : m_serverAddress(std::move(serverAddress)),
      m_clientAddress(std::move(clientAddress)),
      m_description(std::move(description)),
      m_home(m_description) {}

void ServerInNamespace::SetUp() {
  if (!NetNamespace::available())
    GTEST_SKIP() << "needs root and ip netns";
  ASSERT_TRUE(m_serverNs.ok() && m_clientNs.ok());
  ASSERT_TRUE(ConnectVeth(m_serverNs, m_serverAddress, m_clientNs, m_clientAddress));
}

}  // namespace tarvix::test
