#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/support/NetNamespace.h"
#include "tests/support/ServerProgram.h"
#include "tests/support/TestSupport.h"

namespace tarvix::test {

// The built server as a user runs it: stored settings (the sample scanner, a description,
// serving from the start), in a network namespace of its own, and a second namespace for
// its peers, the two joined by a veth pair. Skips without root and ip netns.
class ServerInNamespace : public ::testing::Test {
 protected:
  ServerInNamespace(std::string serverAddress, std::string clientAddress, std::string description);

  void SetUp() override;

  const std::string m_serverAddress;
  const std::string m_clientAddress;
  const std::string m_description;
  ServerHome m_home;
  NetNamespace m_serverNs;
  NetNamespace m_clientNs;
};

}  // namespace tarvix::test
