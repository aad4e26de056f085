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
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/window/ClientWindows.h"
#include "platform/image/Bitmap.h"
#include "platform/jpeg/JpegImage.h"
#include "platform/twain/TwainManager.h"
#include "platform/ui/MessageBox.h"
#include "server/core/MainThreadHandoff.h"
#include "server/core/ScanState.h"
#include "server/net/NetThread.h"
#include "server/scan/ServerScanning.h"
#include "tests/support/Dialogs.h"
#include "tests/support/TestSupport.h"

class QPrinter;
class QTableWidget;
class QWidget;

namespace tarvix::test {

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

// A server that scans: its network thread and its TWAIN side in this process, serving on a
// free loopback port from a working folder of its own (the process's current folder while
// it lives). Its one virtual source scans the generated test chart of a page of 8.5 x 11.69
// inches at 50, 75 or 100 dots per inch; the scan trigger fires at once.
class ScanningServer {
 public:
  explicit ScanningServer(const std::string& description = "Front desk");
  ~ScanningServer();
  std::uint16_t port() const { return m_net->tcpPort(); }

 private:
  class Work : public server::MainThreadWork {
   public:
    explicit Work(ScanningServer& server) : m_server(server) {}
    void addLog(const std::string&) override {}
    void startScanTrigger() override { m_server.m_scanning->startScanTrigger(); }
    void stopImageDrop() override { m_server.m_scanning->stopImageDrop(); }

   private:
    ScanningServer& m_server;
  };

  QTemporaryDir m_dir;
  std::filesystem::path m_oldFolder;
  QObject m_context;
  Work m_work{*this};
  server::MainThreadHandoff m_handoff;
  server::GuardedScanState m_state;
  std::unique_ptr<twain::TTwainManager> m_twain;
  std::unique_ptr<server::ServerScanning> m_scanning;
  std::unique_ptr<server::net> m_net;
};

// Runs the event loop until pred() holds, firing the main window's poll timer Timer2 at
// once whenever it is armed (it waits 4000 ms in earnest). At most `timeout`.
bool DriveRun(client::TScanF& form, const std::function<bool()>& pred,
              std::chrono::milliseconds timeout = std::chrono::seconds(30));

// One step of the progress animation: waits until every animation thread waits for the
// clock, ticks it and lets the main thread take the steps.
void AnimationStep(client::TScanF& form);

// What the local source delivered, taken before the window handles it: each transfer
// file's bytes as the file event found them, and each native transfer's bitmap.
struct Deliveries {
  std::vector<std::vector<std::uint8_t>> files;
  std::vector<std::string> fileNames;
  std::vector<image::Bitmap> bitmaps;
};
void RecordDeliveries(twain::TTwainManager& manager, Deliveries& deliveries);

// The texts of a list's rows, top to bottom.
std::vector<std::string> Rows(const QTableWidget* grid);
// The bytes of the file at path.
std::vector<std::uint8_t> FileBytes(const std::string& path);
// The header of the JPEG file at path.
jpeg::JpegInfo InfoOf(const std::string& path);

// A local run is over: no job is waiting, the animation has been told to stop and the
// chosen source has ended its acquisition.
bool LocalRunOver(client::TScanF& form);

class ClientFixture : public ::testing::Test {
 protected:
  ClientFixture();
  ~ClientFixture() override;

  // Writes "<fileName>.tvs" for a virtual source of that product name.
  void addSource(const std::string& fileName, const std::string& productName,
                 const std::string& page = "8.5 11");
  // Writes "<fileName>.tvs" as given (its "name = " line among the rest).
  void writeSource(const std::string& fileName, const std::string& description);
  // The next window starts on the local source of that product name.
  void useLocalSource(const std::string& productName);
  void setSetting(const std::string& name, const std::string& value);
  std::optional<std::string> setting(const std::string& name);
  void writeLanguages(const std::string& contents);

  // The windows as the program creates them.
  std::unique_ptr<client::TScanF> create();
  // The next window asks the server on loopback at port for its parameters at start-up.
  void useServer(std::uint16_t port);

  // A port on loopback that nobody listens on.
  static std::uint16_t ClosedPort();
  static std::uint16_t ClosedUdpPort();
  // The pages printed so far into the test's PDF printer (600 dpi, A4).
  int printedPages() const;
  std::string printed() const { return m_tempDir.filePath("printed.pdf").toStdString(); }
  // A file in the test's own folder for pictures.
  std::string picture(const std::string& name) const {
    return m_pictureDir.filePath(QString::fromStdString(name)).toStdString();
  }
  // The temporary folder the client writes "tempc.jpg" and "pv.jpg" to.
  std::string temp(const std::string& name) const {
    return m_tempDir.filePath(QString::fromStdString(name)).toStdString();
  }

  IsolatedConfig m_config;
  QTemporaryDir m_tempDir;
  ScopedEnv m_tempVariable{"temp", m_tempDir.path().toLocal8Bit().constData()};
  QTemporaryDir m_pictureDir;
  QTemporaryDir m_programDir;
  std::string m_sources;
  ui::RecordedMessageBoxes m_boxes;
  client::TScanFOptions m_options;
  // Never the broadcast from this machine's own namespace: requests go to a closed port on
  // loopback, the answers are awaited on a free port.
  client::DiscoveryEndpoints m_discovery{"127.0.0.1", ClosedUdpPort(), 0};
};

}  // namespace tarvix::test
