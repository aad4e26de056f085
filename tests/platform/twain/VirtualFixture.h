#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <memory>
#include <string>

#include "platform/twain/TwainManager.h"
#include "platform/twain/VirtualSource.h"
#include "tests/support/TestSupport.h"

namespace tarvix::test {

// A folder of virtual source descriptions and a manager over it.
class VirtualFixture : public ::testing::Test {
 protected:
  std::string folder() const { return m_dir.path().toStdString(); }
  void writeSource(const std::string& file, const std::string& text) {
    WriteFile(folder() + "/" + file, text);
  }
  // A manager over the folder with its source manager open.
  std::unique_ptr<twain::TTwainManager> openManager() {
    auto manager = std::make_unique<twain::TTwainManager>(twain::TwainDriverList{
        std::make_shared<twain::VirtualDriver>(std::vector<std::string>{folder()})});
    manager->setSourceManagerLoaded(true);
    return manager;
  }

 private:
  QTemporaryDir m_dir;
};

// Switches "no TWAIN" on for a scope.
class NoTwain {
 public:
  NoTwain() { twain::TTwainManager::setTwainInstalled(false); }
  ~NoTwain() { twain::TTwainManager::setTwainInstalled(true); }
};

}  // namespace tarvix::test
