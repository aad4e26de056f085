/*
 * Gives a window test a temporary program folder, described virtual scanners and stored settings,
 * then builds a server window over them. addSource() writes into the same m_sources folder that
 * create() hands to the virtual driver, which is how the two meet. The setting and Run value
 * helpers each open the registry afresh, so they share no open key.
 */
#include "tests/server/window/WindowFixture.h"

#include "platform/registry/Registry.h"
#include "platform/twain/TwainManager.h"
#include "platform/twain/VirtualSource.h"

namespace tarvix::test {

WindowFixture::WindowFixture() : m_oldCwd(std::filesystem::current_path()) {
  m_sources = m_programDir.filePath("sources").toStdString();
  std::filesystem::create_directories(m_sources);
  twain::TTwainManager::setTwainInstalled(true);
}

WindowFixture::~WindowFixture() {
  // The installed flag is static and the working directory belongs to the process, so a change
  // made by one test would leak into the next. This body runs before m_programDir is destroyed, so
  // the process has left that folder by then.
  twain::TTwainManager::setTwainInstalled(true);
  std::filesystem::current_path(m_oldCwd);
}

void WindowFixture::addSource(const std::string& fileName, const std::string& productName) {
  WriteFile(m_sources + "/" + fileName + ".tvs",
            "manufacturer = Tests\nfamily = " + fileName + "\nname = " + productName +
                "\npage_size = 8.5 11\nresolution = enumeration fix32 100 200 300\n"
                "image = none\n");
}

void WindowFixture::setSetting(const std::string& name, const std::string& value) {
  registry::Registry reg(registry::RootKey::HKEY_LOCAL_MACHINE);
  // A failed ASSERT returns from this helper only: the write is skipped, but the calling test goes
  // on.
  ASSERT_TRUE(reg.openKey(server::kSettingsKey, true));
  ASSERT_TRUE(reg.writeString(name, value));
}

std::optional<std::string> WindowFixture::setting(const std::string& name) {
  registry::Registry reg(registry::RootKey::HKEY_LOCAL_MACHINE);
  // A missing key and a missing value both give nullopt.
  if (!reg.openKey(server::kSettingsKey, false) || !reg.valueExists(name))
    return std::nullopt;
  return reg.readString(name);
}

void WindowFixture::setRunValue(const std::string& value) {
  registry::Registry reg(registry::RootKey::HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(reg.openKey(server::kRunKey, true));
  ASSERT_TRUE(reg.writeString(server::kRunValue, value));
}

std::optional<std::string> WindowFixture::runValue() {
  registry::Registry reg(registry::RootKey::HKEY_LOCAL_MACHINE);
  if (!reg.openKey(server::kRunKey, false) || !reg.valueExists(server::kRunValue))
    return std::nullopt;
  return reg.readString(server::kRunValue);
}

std::unique_ptr<server::TForm1> WindowFixture::create() {
  server::TForm1Options options;
  options.drivers = twain::TwainDriverList{
      std::make_shared<twain::VirtualDriver>(std::vector<std::string>{m_sources})};
  options.programPath = programPath();
  options.programFolder = programFolder();
  options.net.bindAddress = "127.0.0.1";
  options.net.commandPort = 0;
  options.net.discoveryPort = 0;
  options.net.discoveryReplyPort = 0;
  options.net.decimalSeparator = '.';
  options.selectSourceDialog = false;
  // The flag is read here, so changing it later does not affect a window already built. The
  // callback holds this fixture, so the window must not outlive it.
  if (!m_sleepOnClose)
    options.closeWait = [this](std::chrono::milliseconds wait) { m_closeWaits.push_back(wait); };
  return std::make_unique<server::TForm1>(std::move(options));
}

}  // namespace tarvix::test
