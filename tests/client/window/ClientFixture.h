#pragma once

// The client's windows as the program creates them, in a private program folder:
// virtual sources described in files, settings in an isolated configuration folder,
// message boxes answered and recorded, a short reply time-out, the discovery dialog
// asking and listening on loopback, and a real server's network thread on loopback where
// a test needs one.

#include <gtest/gtest.h>

#include <QObject>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "client/window/ClientWindows.h"
#include "platform/ui/MessageBox.h"
#include "server/core/MainThreadHandoff.h"
#include "server/core/ScanState.h"
#include "server/net/NetThread.h"
#include "tests/support/TestSupport.h"

class QWidget;

namespace tarvix::test {

// Runs work once the dialog is shown (a modal dialog's exec() has started); gives up
// after 10 s. work must close the dialog.
void WhenShown(QWidget* dialog, std::function<void()> work);

// A server's network thread in this process, serving on a free loopback port.
class LoopbackServer {
 public:
  explicit LoopbackServer(const std::string& description, char decimalSeparator = '.',
                          const std::string& productName = "Flatbed");
  ~LoopbackServer();
  std::uint16_t port() const { return m_net->tcpPort(); }

 private:
  class NoWindow : public server::MainThreadWork {
    void addLog(const std::string&) override {}
    void startScanTrigger() override {}
    void stopImageDrop() override {}
  };
  QObject m_context;
  NoWindow m_work;
  server::MainThreadHandoff m_handoff;
  server::GuardedScanState m_state;
  std::unique_ptr<server::net> m_net;
};

class ClientFixture : public ::testing::Test {
 protected:
  ClientFixture();
  ~ClientFixture() override;

  // Writes "<fileName>.tvs" for a virtual source of that product name.
  void addSource(const std::string& fileName, const std::string& productName,
                 const std::string& page = "8.5 11");
  void setSetting(const std::string& name, const std::string& value);
  std::optional<std::string> setting(const std::string& name);
  void writeLanguages(const std::string& contents);

  // The windows as the program creates them.
  std::unique_ptr<client::TScanF> create();

  // A port on loopback that nobody listens on.
  static std::uint16_t ClosedPort();
  static std::uint16_t ClosedUdpPort();

  IsolatedConfig m_config;
  QTemporaryDir m_programDir;
  std::string m_sources;
  ui::RecordedMessageBoxes m_boxes;
  client::TScanFOptions m_options;
  // Never the broadcast from this machine's own namespace: requests go to a closed port on
  // loopback, the answers are awaited on a free port.
  client::DiscoveryEndpoints m_discovery{"127.0.0.1", ClosedUdpPort(), 0};
};

}  // namespace tarvix::test
