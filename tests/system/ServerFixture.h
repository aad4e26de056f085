#pragma once

#include <gtest/gtest.h>

#include <QProcess>
#include <QString>
#include <string>

#include "tests/support/NetNamespace.h"
#include "tests/support/TestSupport.h"

namespace tarvix::test {

inline constexpr const char* kSampleScanner = "Tarvix Sample Scanner";

// The built server as a user runs it: stored settings (the sample scanner, a description,
// serving from the start), in a network namespace of its own, and a second namespace for
// its peers, the two joined by a veth pair. Skips without root and ip netns.
class ServerInNamespace : public ::testing::Test {
 protected:
  ServerInNamespace(std::string serverAddress, std::string clientAddress, std::string description);

  void SetUp() override;
  // Stores one more value of the server's settings.
  void setSetting(const std::string& name, const std::string& value);
  // Starts the server inside its namespace; shellPrefix runs before it in the same shell
  // ("ulimit -n 256 && ").
  void start(QProcess& process, const QString& shellPrefix = {});
  static void stop(QProcess& process) { StopProcess(process); }

  const std::string m_serverAddress;
  const std::string m_clientAddress;
  const std::string m_description;
  IsolatedConfig m_config;
  NetNamespace m_serverNs;
  NetNamespace m_clientNs;
};

}  // namespace tarvix::test
