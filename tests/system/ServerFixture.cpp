#include "tests/system/ServerFixture.h"

#include "platform/registry/Registry.h"

namespace tarvix::test {

ServerInNamespace::ServerInNamespace(std::string serverAddress, std::string clientAddress,
                                     std::string description)
    : m_serverAddress(std::move(serverAddress)),
      m_clientAddress(std::move(clientAddress)),
      m_description(std::move(description)) {}

void ServerInNamespace::SetUp() {
  if (!NetNamespace::available())
    GTEST_SKIP() << "needs root and ip netns";
  ASSERT_TRUE(m_serverNs.ok() && m_clientNs.ok());
  ASSERT_TRUE(ConnectVeth(m_serverNs, m_serverAddress, m_clientNs, m_clientAddress));
  setSetting("Scanner", kSampleScanner);
  setSetting("Description", m_description);
  setSetting("AutoStart", "1");
}

void ServerInNamespace::setSetting(const std::string& name, const std::string& value) {
  registry::Registry settings(registry::RootKey::HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(settings.openKey("\\SOFTWARE\\Ostrel\\TarvixServer", true));
  settings.writeString(name, value);
  settings.closeKey();
}

void ServerInNamespace::start(QProcess& process, const QString& shellPrefix) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.remove("TARVIX_SOURCES_DIR");  // the sample scanner shipped beside the program
  env.insert("TARVIX_SANE", "off");  // SANE's stock configuration probes the network
  process.setProcessEnvironment(env);
  QStringList args = m_serverNs.execPrefix();
  const QString program = args.takeFirst();
  if (shellPrefix.isEmpty())
    args << TARVIX_SERVER_EXE;
  else
    args << "sh"
         << "-c" << shellPrefix + "exec \"$0\"" << TARVIX_SERVER_EXE;
  process.start(program, args);
  ASSERT_TRUE(process.waitForStarted(10000));
}

}  // namespace tarvix::test
