#pragma once

// A server window in a private program folder: virtual sources described in files,
// settings in an isolated configuration folder, free ports, message boxes answered and
// recorded.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/MessageBox.h"
#include "server/window/TForm1.h"
#include "tests/support/TestSupport.h"

namespace tarvix::test {

class WindowFixture : public ::testing::Test {
 protected:
  WindowFixture();
  ~WindowFixture() override;

  // Writes "<fileName>.tvs" for a virtual source of that product name.
  void addSource(const std::string& fileName, const std::string& productName);
  // The stored settings of the server (the key created when written).
  void setSetting(const std::string& name, const std::string& value);
  std::optional<std::string> setting(const std::string& name);
  // The Run value; nullopt when missing.
  void setRunValue(const std::string& value);
  std::optional<std::string> runValue();

  std::string programPath() const { return m_programDir.filePath("TarvixServer").toStdString(); }
  std::string programFolder() const { return m_programDir.path().toStdString(); }

  // The window as the program builds it, over this folder and free ports. Its close wait
  // is recorded in m_closeWaits rather than slept, unless m_sleepOnClose.
  std::unique_ptr<server::TForm1> create();

  IsolatedConfig m_config;
  std::filesystem::path m_oldCwd;
  QTemporaryDir m_programDir;
  std::string m_sources;
  ui::RecordedMessageBoxes m_boxes;
  std::vector<std::chrono::milliseconds> m_closeWaits;
  bool m_sleepOnClose = false;
};

}  // namespace tarvix::test
